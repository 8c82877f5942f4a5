#include "sim/virtual_disc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace cdareader::sim {
namespace {

constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kFramesPerMinute = 4500;
constexpr uint8_t kDataControl = 4;

uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

const std::array<int16_t, 4096>& SineTable() {
  static const std::array<int16_t, 4096> table = [] {
    std::array<int16_t, 4096> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * double(i) / 4096.0));
    return t;
  }();
  return table;
}

// One stereo frame (4 bytes) of generated audio.
void AudioFrame(uint64_t seed, uint64_t frame, uint8_t out[4]) {
  const uint64_t h = SplitMix64(seed ^ (frame * 0xD6E8FEB86659FD93ull));
  const auto& sine = SineTable();
  const int left = sine[(frame * 41) & 4095] + static_cast<int>(h & 4095) - 2048;
  const int right = sine[(frame * 61) & 4095] + static_cast<int>((h >> 12) & 4095) - 2048;
  out[0] = static_cast<uint8_t>(left);
  out[1] = static_cast<uint8_t>(left >> 8);
  out[2] = static_cast<uint8_t>(right);
  out[3] = static_cast<uint8_t>(right >> 8);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "mm:ss:ff" to frames; false when malformed or out of range.
bool ParseMsf(const std::string& text, uint32_t& frames) {
  unsigned m = 0, s = 0, f = 0;
  char c1 = 0, c2 = 0;
  std::istringstream in(text);
  if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':') return false;
  std::string rest;
  if (in >> rest) return false;
  if (s >= 60 || f >= kFramesPerSecond || m > 99) return false;
  frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
  return true;
}

std::string FormatMsf(uint32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / kFramesPerMinute,
                frames / kFramesPerSecond % 60, frames % kFramesPerSecond);
  return text;
}

// Splits a CUE line into words; a double-quoted word may hold spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') word += line[i++];
      if (i < line.size()) ++i;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

struct CueTrack {
  uint8_t number = 0;
  bool audio = true;
  uint8_t control = 0;
  uint8_t session = 1;
  uint32_t pregap = 0;  // PREGAP: silence not in the file
  bool hasIndex0 = false;
  uint32_t index0 = 0;  // file sectors
  bool hasIndex1 = false;
  uint32_t index1 = 0;
  int line = 0;
};

}  // namespace

void GenerateAudioBytes(uint64_t seed, uint64_t discByte, uint8_t* out, size_t count) {
  uint64_t frame = discByte / 4;
  size_t skip = static_cast<size_t>(discByte % 4);
  size_t done = 0;
  uint8_t bytes[4];
  while (done < count) {
    AudioFrame(seed, frame++, bytes);
    const size_t take = std::min<size_t>(4 - skip, count - done);
    std::memcpy(out + done, bytes + skip, take);
    done += take;
    skip = 0;
  }
}

std::shared_ptr<VirtualDisc> VirtualDisc::Generate(const GeneratedDiscSpec& spec) {
  auto disc = std::shared_ptr<VirtualDisc>(new VirtualDisc());
  disc->seed_ = spec.seed;
  uint32_t lba = 0;
  bool sessionTwo = false;
  for (size_t i = 0; i < spec.trackSectors.size(); ++i) {
    const bool data = i < spec.dataTracks.size() && spec.dataTracks[i];
    if (data && spec.dataInSecondSession && !sessionTwo && i > 0) {
      disc->extents_.push_back(
          Extent{lba, kSessionGapSectors, Extent::Source::Zero, 0, false, true});
      lba += kSessionGapSectors;
      sessionTwo = true;
    }
    VirtualTrack track;
    track.number = static_cast<uint8_t>(spec.firstTrackNumber + i);
    track.audio = !data;
    track.control = data ? kDataControl : 0;
    track.session = sessionTwo ? 2 : 1;
    track.start = lba;
    disc->tracks_.push_back(track);
    uint32_t sectors = spec.trackSectors[i];
    if (!data && spec.leadingSilenceSectors > 0 && sectors > 0) {
      const uint32_t silence = std::min(sectors, spec.leadingSilenceSectors);
      disc->extents_.push_back(Extent{lba, silence, Extent::Source::Zero, 0, false});
      lba += silence;
      sectors -= silence;
    }
    if (sectors > 0)
      disc->extents_.push_back(Extent{lba, sectors, Extent::Source::Generated, 0, data});
    lba += sectors;
  }
  disc->leadOut_ = lba;
  return disc;
}

std::shared_ptr<VirtualDisc> VirtualDisc::FromCue(const std::string& cuePath,
                                                  std::string& error) {
  std::ifstream file(cuePath, std::ios::binary);
  if (!file) {
    error = cuePath + ": cannot open the CUE sheet";
    return nullptr;
  }
  std::stringstream text;
  text << file.rdbuf();
  return FromCueText(text.str(), cuePath, error);
}

std::shared_ptr<VirtualDisc> VirtualDisc::FromCueText(const std::string& sheet,
                                                      const std::string& cuePath,
                                                      std::string& error) {
  std::istringstream in(sheet);
  auto fail = [&](int line, const std::string& message) {
    error = cuePath + ":" + std::to_string(line) + ": " + message;
    return nullptr;
  };

  std::string binName;
  int fileLine = 0;
  std::vector<CueTrack> cueTracks;
  uint8_t session = 1;
  std::string text;
  int lineNumber = 0;
  while (std::getline(in, text)) {
    ++lineNumber;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (lineNumber == 1 && text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
      text.erase(0, 3);
    const std::vector<std::string> words = Words(text);
    if (words.empty()) continue;
    const std::string keyword = Upper(words[0]);
    if (keyword == "REM") {
      if (words.size() >= 3 && Upper(words[1]) == "SESSION") {
        const int number = std::atoi(words[2].c_str());
        if (number < 1 || number > 99) return fail(lineNumber, "bad session number " + words[2]);
        session = static_cast<uint8_t>(number);
      }
    } else if (keyword == "FILE") {
      if (!binName.empty()) return fail(lineNumber, "only one FILE is supported");
      if (words.size() != 3) return fail(lineNumber, "FILE needs a name and a type");
      if (Upper(words[2]) != "BINARY")
        return fail(lineNumber, "FILE type " + words[2] + " is not supported (only BINARY)");
      binName = words[1];
      fileLine = lineNumber;
    } else if (keyword == "TRACK") {
      if (binName.empty()) return fail(lineNumber, "TRACK before FILE");
      if (words.size() != 3) return fail(lineNumber, "TRACK needs a number and a type");
      const int number = std::atoi(words[1].c_str());
      if (number < 1 || number > 99) return fail(lineNumber, "bad track number " + words[1]);
      if (!cueTracks.empty() && number != cueTracks.back().number + 1)
        return fail(lineNumber, "track numbers out of order: " + words[1] + " after " +
                                    std::to_string(cueTracks.back().number));
      if (!cueTracks.empty() && !cueTracks.back().hasIndex1)
        return fail(cueTracks.back().line,
                    "INDEX 01 missing for track " + std::to_string(cueTracks.back().number));
      CueTrack track;
      track.number = static_cast<uint8_t>(number);
      track.session = session;
      track.line = lineNumber;
      const std::string type = Upper(words[2]);
      if (type == "AUDIO") {
        track.audio = true;
      } else if (type == "MODE1/2352" || type == "MODE2/2352") {
        track.audio = false;
        track.control = kDataControl;
      } else {
        return fail(lineNumber, "track type " + words[2] + " is not supported");
      }
      cueTracks.push_back(track);
    } else if (keyword == "INDEX") {
      if (cueTracks.empty()) return fail(lineNumber, "INDEX outside a TRACK");
      if (words.size() != 3) return fail(lineNumber, "INDEX needs a number and a time");
      uint32_t frames = 0;
      if (!ParseMsf(words[2], frames)) return fail(lineNumber, "bad time " + words[2]);
      const int number = std::atoi(words[1].c_str());
      CueTrack& track = cueTracks.back();
      if (number == 0) {
        track.hasIndex0 = true;
        track.index0 = frames;
      } else if (number == 1) {
        if (track.hasIndex0 && frames < track.index0)
          return fail(lineNumber, "INDEX 01 before INDEX 00");
        track.hasIndex1 = true;
        track.index1 = frames;
      } else if (number < 0 || number > 99) {
        return fail(lineNumber, "bad index number " + words[1]);
      }
      // Further indexes mark points inside the track and change nothing here.
    } else if (keyword == "PREGAP") {
      if (cueTracks.empty()) return fail(lineNumber, "PREGAP outside a TRACK");
      if (words.size() != 2 || !ParseMsf(words[1], cueTracks.back().pregap))
        return fail(lineNumber, "bad PREGAP time");
    } else if (keyword == "FLAGS") {
      if (cueTracks.empty()) return fail(lineNumber, "FLAGS outside a TRACK");
      for (size_t w = 1; w < words.size(); ++w) {
        const std::string flag = Upper(words[w]);
        if (flag == "PRE") cueTracks.back().control |= 0x1;
        else if (flag == "DCP") cueTracks.back().control |= 0x2;
        else if (flag == "4CH") cueTracks.back().control |= 0x8;
        else if (flag != "SCMS") return fail(lineNumber, "unknown flag " + words[w]);
      }
    } else if (keyword == "CATALOG" || keyword == "PERFORMER" || keyword == "TITLE" ||
               keyword == "SONGWRITER" || keyword == "ISRC" || keyword == "CDTEXTFILE") {
      // Descriptive entries: nothing the drive reports.
    } else {
      return fail(lineNumber, "unknown keyword " + words[0]);
    }
  }
  if (cueTracks.empty()) return fail(lineNumber, "no TRACK in the CUE sheet");
  if (!cueTracks.back().hasIndex1)
    return fail(cueTracks.back().line,
                "INDEX 01 missing for track " + std::to_string(cueTracks.back().number));

  // The BINARY file is named relative to the CUE sheet.
  std::filesystem::path binPath(binName);
  if (binPath.is_relative()) binPath = std::filesystem::path(cuePath).parent_path() / binPath;
  std::error_code ec;
  const uintmax_t binBytes = std::filesystem::file_size(binPath, ec);
  if (ec) return fail(fileLine, "BINARY file " + binPath.string() + " is missing");
  if (binBytes % kSimSectorBytes != 0)
    return fail(fileLine, "BINARY file " + binPath.string() + " holds " +
                              std::to_string(binBytes) +
                              " bytes, not a whole number of 2352-byte sectors");
  const uint64_t fileSectors = binBytes / kSimSectorBytes;

  auto disc = std::shared_ptr<VirtualDisc>(new VirtualDisc());
  disc->filePath_ = binPath.string();
  disc->file_ = std::make_unique<std::ifstream>(binPath, std::ios::binary);
  if (!*disc->file_) return fail(fileLine, "cannot open BINARY file " + binPath.string());

  // Disc LBA = file sector + shift; the shift grows by each PREGAP and by the session gap.
  uint32_t shift = 0;
  uint32_t fileCursor = 0;  // next file sector not yet placed on the disc
  for (size_t i = 0; i < cueTracks.size(); ++i) {
    const CueTrack& ct = cueTracks[i];
    const uint32_t trackFileStart = ct.hasIndex0 ? ct.index0 : ct.index1;
    if (ct.index1 >= fileSectors)
      return fail(ct.line, "track " + std::to_string(ct.number) + " starts at " +
                               FormatMsf(ct.index1) + ", past the end of the BINARY file (" +
                               FormatMsf(static_cast<uint32_t>(fileSectors)) + ")");
    // Tracks follow one another in the file: each begins (at INDEX 00, or else INDEX 01)
    // after the previous track's INDEX 01.
    if (i > 0 && trackFileStart <= cueTracks[i - 1].index1)
      return fail(ct.line, "track " + std::to_string(ct.number) + " starts at " +
                               FormatMsf(trackFileStart) + ", not after track " +
                               std::to_string(cueTracks[i - 1].number) + " (" +
                               FormatMsf(cueTracks[i - 1].index1) + ")");
    // The file up to this track belongs to the previous one.
    if (trackFileStart > fileCursor) {
      disc->extents_.push_back(Extent{fileCursor + shift, trackFileStart - fileCursor,
                                      Extent::Source::File, fileCursor, false});
      fileCursor = trackFileStart;
    }
    if (i > 0 && ct.session != cueTracks[i - 1].session) {
      disc->extents_.push_back(Extent{fileCursor + shift, kSessionGapSectors,
                                      Extent::Source::Zero, 0, false, true});
      shift += kSessionGapSectors;
    }
    if (ct.pregap > 0) {
      disc->extents_.push_back(
          Extent{fileCursor + shift, ct.pregap, Extent::Source::Zero, 0, false});
      shift += ct.pregap;
    }
    VirtualTrack track;
    track.number = ct.number;
    track.audio = ct.audio;
    track.control = ct.control;
    track.session = ct.session;
    track.start = ct.index1 + shift;
    disc->tracks_.push_back(track);
  }
  if (fileSectors > fileCursor) {
    disc->extents_.push_back(Extent{fileCursor + shift,
                                    static_cast<uint32_t>(fileSectors - fileCursor),
                                    Extent::Source::File, fileCursor, false});
  }
  disc->leadOut_ = static_cast<uint32_t>(fileSectors) + shift;
  return disc;
}

const VirtualTrack* VirtualDisc::Track(uint32_t number) const {
  for (const VirtualTrack& track : tracks_)
    if (track.number == number) return &track;
  return nullptr;
}

uint32_t VirtualDisc::TrackSpan(size_t index) const {
  const uint32_t end = index + 1 < tracks_.size() ? tracks_[index + 1].start : leadOut_;
  return end - tracks_[index].start;
}

void VirtualDisc::ReadBytes(int64_t byteOffset, uint8_t* out, size_t count) const {
  const int64_t discBytes = int64_t{leadOut_} * kSimSectorBytes;
  size_t done = 0;
  // Before LBA 0 and from the lead-out on: zeros.
  while (done < count && byteOffset + int64_t(done) < 0) out[done++] = 0;
  while (done < count) {
    const int64_t position = byteOffset + int64_t(done);
    if (position >= discBytes) {
      std::memset(out + done, 0, count - done);
      return;
    }
    const uint32_t lba = static_cast<uint32_t>(position / kSimSectorBytes);
    auto it = std::upper_bound(extents_.begin(), extents_.end(), lba,
                               [](uint32_t value, const Extent& e) { return value < e.firstLba; });
    const Extent& extent = *(it - 1);
    const uint64_t extentStart = uint64_t{extent.firstLba} * kSimSectorBytes;
    const uint64_t extentEnd = extentStart + uint64_t{extent.sectors} * kSimSectorBytes;
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>(count - done, extentEnd - static_cast<uint64_t>(position)));
    ReadExtent(extent, static_cast<uint64_t>(position) - extentStart, out + done, take);
    done += take;
  }
}

void VirtualDisc::ReadExtent(const Extent& extent, uint64_t offsetInExtent, uint8_t* out,
                             size_t count) const {
  switch (extent.source) {
    case Extent::Source::Zero:
      std::memset(out, 0, count);
      return;
    case Extent::Source::File:
      file_->clear();
      file_->seekg(static_cast<std::streamoff>(extent.fileSector * kSimSectorBytes +
                                               offsetInExtent));
      file_->read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
      if (file_->gcount() < static_cast<std::streamsize>(count))
        std::memset(out + file_->gcount(), 0, count - static_cast<size_t>(file_->gcount()));
      return;
    case Extent::Source::Generated:
      Generated(extent, uint64_t{extent.firstLba} * kSimSectorBytes + offsetInExtent, out, count);
      return;
  }
}

void VirtualDisc::Generated(const Extent& extent, uint64_t discByte, uint8_t* out,
                            size_t count) const {
  if (!extent.dataTrack) {
    GenerateAudioBytes(seed_, discByte, out, count);
    return;
  }
  // Data sectors: sync pattern and a mode 1 header, then seeded bytes.
  size_t done = 0;
  uint8_t sector[kSimSectorBytes];
  while (done < count) {
    const uint64_t position = discByte + done;
    const uint32_t lba = static_cast<uint32_t>(position / kSimSectorBytes);
    const size_t within = static_cast<size_t>(position % kSimSectorBytes);
    GenerateAudioBytes(seed_ ^ 0x5A5A5A5A, uint64_t{lba} * kSimSectorBytes, sector,
                       kSimSectorBytes);
    std::memset(sector, 0xFF, 12);
    sector[0] = sector[11] = 0;
    const uint32_t msf = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    sector[12] = bcd(msf / kFramesPerMinute);
    sector[13] = bcd(msf / kFramesPerSecond % 60);
    sector[14] = bcd(msf % kFramesPerSecond);
    sector[15] = 1;
    const size_t take = std::min(kSimSectorBytes - within, count - done);
    std::memcpy(out + done, sector + within, take);
    done += take;
  }
}

bool VirtualDisc::WriteImage(const std::string& cuePath, const std::string& binPath,
                             std::string& error) const {
  std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
  if (!bin) {
    error = binPath + ": cannot write";
    return false;
  }
  // The session gap is not stored in the file; everything else is, PREGAPs as zeros.
  std::vector<uint8_t> chunk(kSimSectorBytes * 64);
  std::vector<uint32_t> fileStart(tracks_.size());
  uint32_t fileSectors = 0;
  for (const Extent& extent : extents_) {
    if (extent.sessionGap) continue;
    for (size_t t = 0; t < tracks_.size(); ++t) {
      if (tracks_[t].start >= extent.firstLba &&
          tracks_[t].start < extent.firstLba + extent.sectors)
        fileStart[t] = fileSectors + (tracks_[t].start - extent.firstLba);
    }
    for (uint32_t done = 0; done < extent.sectors;) {
      const uint32_t n = std::min<uint32_t>(64, extent.sectors - done);
      ReadBytes(int64_t{extent.firstLba + done} * kSimSectorBytes, chunk.data(),
                n * kSimSectorBytes);
      bin.write(reinterpret_cast<const char*>(chunk.data()), n * kSimSectorBytes);
      done += n;
    }
    fileSectors += extent.sectors;
  }
  if (!bin.flush()) {
    error = binPath + ": write failed";
    return false;
  }
  std::ofstream cue(cuePath, std::ios::trunc);
  if (!cue) {
    error = cuePath + ": cannot write";
    return false;
  }
  cue << "FILE \"" << std::filesystem::path(binPath).filename().string() << "\" BINARY\n";
  uint8_t session = 1;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const VirtualTrack& track = tracks_[t];
    if (track.session != session) {
      session = track.session;
      cue << "REM SESSION " << (session < 10 ? "0" : "") << int(session) << "\n";
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02u", track.number);
    cue << "  TRACK " << number << (track.audio ? " AUDIO\n" : " MODE1/2352\n");
    if (track.audio && (track.control & 0x2)) cue << "    FLAGS DCP\n";
    cue << "    INDEX 01 " << FormatMsf(fileStart[t]) << "\n";
  }
  if (!cue.flush()) {
    error = cuePath + ": write failed";
    return false;
  }
  return true;
}

}  // namespace cdareader::sim
