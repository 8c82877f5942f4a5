/*
 * Turns a file name from a CUE sheet into disc bytes in three steps. FindSheetFile settles the
 * path, MeasureImageFile works out where the audio starts and how many sectors it fills, and
 * ImageFileReader copies bytes out of the measured file. The order matters: measuring opens the
 * path without checking its kind again, and the reader takes its offset, byte order and choice of
 * decoder from the ImageFile. ReadAt serves both the WAVE parser and the reads of undecoded files.
 * The first two steps report failure as false with a message for the user.
 */
#include "sim/audio_files.h"

#include <algorithm>
#include <cstring>

namespace cdareader::sim {
namespace {

namespace fs = std::filesystem;

// 588 stereo samples of 4 bytes each.
constexpr uint64_t kSectorBytes = 2352;

// Changes ASCII letters only, whatever the locale; other bytes pass unchanged, so names that
// differ in the case of an accented letter do not match.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// The bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Reads count bytes at offset; false when the file holds fewer.
bool ReadAt(std::ifstream& in, uint64_t offset, uint8_t* out, size_t count) {
  // A short read leaves the stream's end and fail bits set, and the next read would fail until
  // they are cleared.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
  return in.gcount() == static_cast<std::streamsize>(count);
}

const char* FormatName(uint32_t tag) {
  switch (tag) {
    case 0x0002:
      return " (ADPCM)";
    case 0x0003:
      return " (IEEE float)";
    case 0x0006:
      return " (A-law)";
    case 0x0007:
      return " (mu-law)";
    case 0x0055:
      return " (MPEG layer 3)";
    default:
      return "";
  }
}

// The data chunk of a RIFF WAVE file: its offset and size, after a fmt chunk of 16-bit
// stereo PCM at 44,100 Hz. Chunks may come in any order and number before it.
bool ParseWave(std::ifstream& in, uint64_t fileBytes, const std::string& name, uint64_t& offset,
               uint64_t& size, std::string& error) {
  // A file of no length (as /proc's are) is not read: it might never end.
  uint8_t header[12];
  if (fileBytes < sizeof header || !ReadAt(in, 0, header, sizeof header) ||
      std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
    error = "WAVE file " + name + " is not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  uint64_t at = 12;
  while (true) {
    uint8_t chunk[8];
    // The offset grows by 8 or more each round, so a file without a data chunk ends the loop here.
    if (at + 8 > fileBytes || !ReadAt(in, at, chunk, sizeof chunk)) {
      error = "WAVE file " + name + " has no data chunk";
      return false;
    }
    const uint64_t chunkSize = Le32(chunk + 4);
    const uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Zeroed, since a plain fmt chunk may fill just 16 of the 40 bytes.
      uint8_t format[40] = {};
      if (chunkSize < 16 ||
          !ReadAt(in, body, format, static_cast<size_t>(std::min<uint64_t>(chunkSize, 40)))) {
        error = "WAVE file " + name + " has a fmt chunk too short to describe its audio";
        return false;
      }
      uint32_t tag = Le16(format);
      const uint32_t channels = Le16(format + 2), rate = Le32(format + 4);
      const uint32_t blockAlign = Le16(format + 12), bits = Le16(format + 14);
      // WAVE_FORMAT_EXTENSIBLE names the format in the first two bytes of its GUID.
      static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      // The extensible tag is replaced by the one inside the GUID only when the rest of the GUID
      // matches and the valid bits at offset 18 equal the sample size; otherwise 0xFFFE stays and
      // is refused below as not PCM.
      if (tag == 0xFFFE && chunkSize >= 40 && std::memcmp(format + 26, kGuidTail, 14) == 0 &&
          Le16(format + 18) == bits)
        tag = Le16(format + 24);
      if (tag != 1) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", tag);
        error =
            "WAVE file " + name + " holds audio of format " + text + FormatName(tag) + ", not PCM";
        return false;
      }
      if (channels != 2 || rate != 44100 || bits != 16) {
        error = "WAVE file " + name + " holds " + std::to_string(bits) + "-bit PCM, " +
                std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " at " +
                std::to_string(rate) + " Hz; a CD holds 16-bit stereo at 44,100 Hz";
        return false;
      }
      if (blockAlign != 4) {
        error = "WAVE file " + name + " has a fmt chunk with a block of " +
                std::to_string(blockAlign) + " bytes, not the 4 of 16-bit stereo";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "WAVE file " + name + " has no fmt chunk before its data";
        return false;
      }
      // The check at the top of the loop keeps body within the file, so the subtraction in the
      // message cannot wrap.
      if (body + chunkSize > fileBytes) {
        error = "WAVE file " + name + " is cut short: its data chunk has " +
                std::to_string(chunkSize) + " bytes, the file " + std::to_string(fileBytes - body) +
                " after the header";
        return false;
      }
      offset = body;
      size = chunkSize;
      return true;
    }
    // A 5-byte chunk at 12 has its body at 20, and the next chunk starts at 26.
    at = body + chunkSize + (chunkSize & 1);  // chunks are padded to an even size
  }
}

}  // namespace

std::string NotAFile(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::regular:
      return "";
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

const char* FileTypeName(ImageFileType type) {
  switch (type) {
    case ImageFileType::Motorola:
      return "MOTOROLA";
    case ImageFileType::Wave:
      return "WAVE";
    default:
      return "BINARY";
  }
}

bool FindSheetFile(const std::string& cuePath, const std::string& name, const std::string& what,
                   fs::path& path, std::string& note, std::string& error) {
  const fs::path written = Utf8Path(name);
  const fs::path folder = Utf8Path(cuePath).parent_path();
  path = written.is_absolute() ? written : folder / written;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    // Sheets written on systems that ignore case often name their files in another case.
    fs::path found = written.is_absolute() ? written.root_path() : folder;
    bool matched = true;
    for (const fs::path& part : written.relative_path()) {
      const fs::path exact = found / part;
      // A component that exists as written wins without a listing, whatever its neighbours are
      // called. For Music/Track.WAV where the disk has music/track.wav, the first round moves
      // found to music and the second to music/track.wav.
      if (fs::exists(fs::status(exact, ec))) {
        found = exact;
        continue;
      }
      std::vector<fs::path> matches;
      const std::string wanted = Lower(PathText(part));
      // found is empty when the sheet's path has no folder, so the current directory is listed. A
      // folder that cannot be opened sets ec and gives no matches, which ends as a missing file.
      for (fs::directory_iterator it(found.empty() ? fs::path(".") : found, ec), end;
           !ec && it != end; it.increment(ec)) {
        if (Lower(PathText(it->path().filename())) == wanted)
          matches.push_back(it->path().filename());
      }
      if (matches.size() > 1) {
        // Directory order is unspecified; sorting keeps the message the same from run to run.
        std::sort(matches.begin(), matches.end());
        error = what + " " + Printable(PathText(path)) + " is missing, and " +
                Printable(PathText(matches[0])) + " and " + Printable(PathText(matches[1])) +
                " both match it but for case";
        return false;
      }
      if (matches.empty()) {
        matched = false;
        break;
      }
      found /= matches[0];
    }
    if (!matched) {
      error = what + " " + Printable(PathText(path)) + " is missing";
      return false;
    }
    note = what + " \"" + Printable(name) + "\" is not there as written; using " +
           Printable(PathText(found));
    path = found;
    status = fs::status(path, ec);
  }
  const std::string notAFile = NotAFile(status);
  if (!notAFile.empty()) {
    error = what + " " + Printable(PathText(path)) + " is " + notAFile + ", not a file";
    return false;
  }
  return true;
}

bool MeasureImageFile(const fs::path& path, ImageFileType type, ImageFile& file,
                      std::string& error) {
  const std::string name = Printable(PathText(path));
  const std::string what = std::string(FileTypeName(type)) + " file " + name;
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    error = "cannot open " + what;
    return false;
  }
  file.path = path;
  file.type = type;
  uint64_t audioBytes = bytes;
  file.dataOffset = 0;
  file.flac = false;
  // Tested before ParseWave, which would refuse a FLAC stream for lacking the RIFF header.
  if (type == ImageFileType::Wave && IsFlacFile(path)) {
    // Rippers name their FLAC files as WAVE in a sheet.
    uint64_t samples = 0;
    if (!MeasureFlacFile(path, name, samples, error)) return false;
    file.flac = true;
    // Each stereo sample decodes to 4 bytes, so 588 samples make one sector.
    audioBytes = samples * 4;
  } else if (type == ImageFileType::Wave &&
             !ParseWave(in, bytes, name, file.dataOffset, audioBytes, error))
    return false;
  // 1,000,000 bytes fill 425 sectors with 400 bytes left over and are refused; sectors is set only
  // past this point.
  if (audioBytes % kSectorBytes != 0) {
    error = what + " holds " + std::to_string(audioBytes) +
            (type == ImageFileType::Wave ? " bytes of audio" : " bytes") +
            ", not a whole number of 2352-byte sectors";
    return false;
  }
  file.sectors = audioBytes / kSectorBytes;
  return true;
}

// Opens one source only, the decoder or the stream, and Read chooses by whether flac_ is set. A
// failed open of the stream is not reported here; the caller asks IsOpen.
ImageFileReader::ImageFileReader(const ImageFile& file) : file_(file) {
  if (file.flac)
    flac_ = std::make_unique<FlacImageDecoder>(file.path);
  else
    stream_.open(file.path, std::ios::binary);
}

bool ImageFileReader::Read(uint64_t offset, uint8_t* out, size_t count) {
  if (count == 0) return true;
  if (flac_) return flac_->Read(offset, out, count);
  if (file_.type != ImageFileType::Motorola) {
    if (ReadAt(stream_, file_.dataOffset + offset, out, count)) return true;
    // gcount still holds what the short read delivered; the rest of out is zeroed.
    const size_t got = static_cast<size_t>(std::max<std::streamsize>(stream_.gcount(), 0));
    std::memset(out + got, 0, count - got);
    return false;
  }
  // Samples are swapped in pairs of bytes aligned on the file's own samples.
  const uint64_t first = offset & ~uint64_t{1};
  // Both ends are rounded out to whole samples: offset 5 and count 2 give first 4 and span 4, and
  // after the swap the copy starts at index 1.
  const size_t span = static_cast<size_t>((offset + count + 1 - first) & ~uint64_t{1});
  swapped_.resize(span);
  const bool whole = ReadAt(stream_, file_.dataOffset + first, swapped_.data(), span);
  if (!whole) {
    const size_t got = static_cast<size_t>(std::max<std::streamsize>(stream_.gcount(), 0));
    std::memset(swapped_.data() + got, 0, span - got);
  }
  for (size_t i = 0; i + 1 < span; i += 2) std::swap(swapped_[i], swapped_[i + 1]);
  std::memcpy(out, swapped_.data() + (offset - first), count);
  return whole;
}

}  // namespace cdareader::sim
