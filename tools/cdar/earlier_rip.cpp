/*
 * Reads the log of an earlier rip and judges whether a track file it names can stand as finished.
 * ReadEarlierRip takes the log only when it holds the same table of contents, and gathers the
 * file, CRC32 and result of each track from it. FinishedTrackFile then holds one such record
 * against the file on disk: a FLAC file by its sample count, others by the length and CRC32 of
 * their audio. Anything missing or unreadable means not finished.
 */
#include "earlier_rip.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "checksums.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSectorBytes = 2352;

constexpr size_t kMostLogBytes = 16 << 20;  // a log of 99 tracks is far smaller

std::string ReadWhole(const fs::path& path, size_t most, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = false;
  if (!in) return "";
  std::string text;
  char buffer[65536];
  // The last read is usually short and fails, yet has delivered bytes; gcount keeps that tail from
  // being lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // ok is still false here, so a log that is too long is treated like one that cannot be read.
    if (text.size() > most) return "";
  }
  ok = true;
  return text;
}

// Takes exactly eight digits in either case: 0000001F gives 31. Other text gives nothing rather
// than 0, which is itself a possible CRC32.
std::optional<uint32_t> Hex32(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The CRC32 of a file's bytes from offset on, count of them; false when it is shorter.
bool FileCrc(const fs::path& path, uint64_t offset, uint64_t count, uint32_t& crc) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return false;
  std::vector<uint8_t> buffer(1 << 20);
  crc = 0;
  while (count > 0) {
    // Reads at most 1 MiB at a time, so a long track does not have to fit in memory.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want)))
      return false;
    crc = Crc32Update(crc, buffer.data(), want);
    count -= want;
  }
  return true;
}

// Where a WAVE file's data chunk starts and how long it is.
bool WaveData(const fs::path& path, uint64_t& offset, uint64_t& bytes) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[12];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  uint64_t at = 12;
  // The limit ends the search in a file made up of many small chunks.
  for (int chunks = 0; chunks < 64; ++chunks) {
    uint8_t chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return false;
    const uint32_t size = Le32(chunk + 4);
    at += 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      offset = at;
      // The length is the header's claim; if the file ends sooner, FileCrc fails on the short
      // read.
      bytes = size;
      return true;
    }
    // Chunks are padded to an even length that size does not count: 5 bytes starting at 20 put the
    // next header at 26.
    at += size + (size & 1);
    if (!in.seekg(static_cast<std::streamoff>(at))) return false;
  }
  return false;
}

// The total samples of a FLAC file's STREAMINFO (36 bits), or nothing.
std::optional<uint64_t> FlacSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // 4 bytes of marker, 4 of block header and 34 of STREAMINFO. The mask below drops the last-block
  // bit, leaving the block type, which is 0 for STREAMINFO.
  uint8_t head[42];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "fLaC", 4) != 0 ||
      (head[4] & 0x7F) != 0)
    return std::nullopt;
  // STREAMINFO from byte 8: the sample count is the low 4 bits of byte 13 and bytes 14-17.
  const uint8_t* info = head + 8;
  return (uint64_t{info[13]} & 0x0F) << 32 | uint64_t{info[14]} << 24 | uint64_t{info[15]} << 16 |
         uint64_t{info[16]} << 8 | info[17];
}

}  // namespace

EarlierRip ReadEarlierRip(const fs::path& path, const std::string& toc) {
  EarlierRip rip;
  bool ok = false;
  std::string text = ReadWhole(path, kMostLogBytes, ok);
  // An empty toc would match any log with that heading, so it is refused first.
  if (!ok || toc.empty() || text.find("\ntable of contents\n" + toc) == std::string::npos)
    return rip;
  rip.found = true;
  // The last record of each track counts: a later rip's section comes after an earlier one's.
  std::istringstream lines(text);
  std::string line;
  EarlierTrack* current = nullptr;
  while (std::getline(lines, line)) {
    unsigned number = 0;
    char rest = 0;
    // Exactly two characters follow "track ". The %c catches anything after the number, so "track
    // 07" counts and "track 7x" does not.
    if (line.rfind("track ", 0) == 0 && line.size() == 8 &&
        std::sscanf(line.c_str(), "track %2u%c", &number, &rest) == 1) {
      // Starts from an empty record, so a field the later section lacks does not keep its older
      // value.
      current = &(rip.tracks[number] = EarlierTrack{});
      continue;
    }
    if (current == nullptr || line.rfind("  ", 0) != 0) {
      // An unindented line ends the track's record, so that indented lines of another section are
      // not taken for it. Blank lines do not end it.
      if (!line.empty() && line[0] != ' ') current = nullptr;
      continue;
    }
    if (line.rfind("  file: ", 0) == 0) {
      current->file = line.substr(8);
      if (current->file == "none") current->file.clear();
    } else if (line.rfind("  copy CRC32: ", 0) == 0) {
      current->copyCrc = Hex32(line.substr(14));
    } else if (line.rfind("  result: ", 0) == 0) {
      current->result = line.substr(10);
    }
  }
  rip.text = std::move(text);
  return rip;
}

bool FinishedTrackFile(const fs::path& file, OutputFormat format, uint32_t sectors,
                       const EarlierTrack& earlier, std::string& why) {
  // Either "ok" alone or "ok" with a note in brackets; a result that is missing or merely begins
  // with those letters is refused.
  if (earlier.result != "ok" && earlier.result.rfind("ok (", 0) != 0) {
    why = "the earlier rip says: " + (earlier.result.empty() ? "nothing" : earlier.result);
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    why = "its file is gone";
    return false;
  }
  // Widened before multiplying: above 1,826,091 sectors the product no longer fits in 32 bits.
  const uint64_t bytes = uint64_t{sectors} * kSectorBytes;
  // The copy CRC32 is compared with plain audio bytes, which a FLAC file holds only in compressed
  // form, so here the sample count decides alone.
  if (format == OutputFormat::Flac) {
    const std::optional<uint64_t> samples = FlacSamples(file);
    if (!samples || *samples != uint64_t{sectors} * kSamplesPerSector) {
      why = "its FLAC file does not hold the whole track";
      return false;
    }
    return true;
  }
  uint64_t offset = 0, length = 0;
  if (format == OutputFormat::Wav) {
    if (!WaveData(file, offset, length)) {
      why = "its file is no WAVE file";
      return false;
    }
  } else {
    // Without a header the whole file is audio, from offset 0. If the size cannot be had,
    // file_size gives the largest value, which fails the length test.
    length = fs::file_size(file, ec);
  }
  uint32_t crc = 0;
  // The cheap tests come first, so a file of the wrong length is not read through, and copyCrc is
  // known to be set before it is used.
  if (length != bytes || !earlier.copyCrc || !FileCrc(file, offset, length, crc) ||
      crc != *earlier.copyCrc) {
    why = "its file's audio is not what the earlier rip wrote";
    return false;
  }
  return true;
}

}  // namespace cdar
