/*
 * Names the output files and writes each under a temporary name until it is complete. A TrackFile
 * goes through Open, any number of Write calls and one Commit; raw and WAV bytes go through out_,
 * while FLAC is left to flac_, which opens the temporary path itself. open_ is true as long as a
 * temporary file exists that the destructor has to remove. Failures of the C file calls reach
 * WriteError through errno, which is therefore cleared before those calls.
 */
#include "track_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "system.h"

namespace cdar {
namespace {

constexpr uint16_t kChannels = 2;
constexpr uint32_t kSampleRate = 44100;
constexpr uint16_t kBitsPerSample = 16;
// 2 channels of 16 bits make 4 bytes for one moment of sound, and 44100 * 4 = 176400 bytes per
// second in the header.
constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFormatChunkBytes = 16;
// RIFF sizes are 32 bits; the RIFF size counts the header after its own field, 36 bytes.
constexpr uint64_t kLargestDataBytes = 0xFFFFFFFFull - 36;

void PutLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// RIFF numbers are little-endian; shifting gives the same bytes on any machine: 44100 (0xAC44)
// becomes 44 AC 00 00.
void PutLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t dataBytes) {
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The sum would wrap in 32 bits above kLargestDataBytes, so Commit checks the length before it
  // asks for a header.
  PutLe32(&h[4], 36 + dataBytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe32(&h[16], kFormatChunkBytes);
  PutLe16(&h[20], kFormatPcm);
  PutLe16(&h[22], kChannels);
  PutLe32(&h[24], kSampleRate);
  PutLe32(&h[28], kSampleRate * kBlockAlign);  // bytes per second
  PutLe16(&h[32], kBlockAlign);
  PutLe16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], dataBytes);
  return h;
}

// Works byte by byte, which leaves UTF-8 intact, since the bytes of a multibyte character are all
// 0x80 or above and match nothing refused. " AC/DC: Live. " becomes "AC_DC_ Live".
std::string FileNameTitle(const std::string& title, size_t maxBytes) {
  std::string name;
  for (char c : title) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    const bool refused =
        byte < 0x20 || byte == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos;
    name += refused ? '_' : c;
  }
  auto trim = [&name]() {
    const size_t first = name.find_first_not_of(" .");
    // A name of nothing but spaces and dots ends up empty; substr would throw on npos.
    if (first == std::string::npos) {
      name.clear();
      return;
    }
    name = name.substr(first, name.find_last_not_of(" .") - first + 1);
  };
  trim();
  if (name.size() > maxBytes) {
    // name[cut] is the first byte to be dropped. With maxBytes 4, "abcé" has 5 bytes and the cut
    // falls inside the é, so it moves back to 3 and leaves "abc".
    size_t cut = maxBytes;
    // Back to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    // The cut may have bared a space or a dot at the end.
    trim();
  }
  return name;
}

// Track 7 as WAV with the title "Intro" gives "07 - Intro.wav"; with the title "..." nothing is
// left after trimming, and it gives "track07.wav".
std::string TrackFileName(uint32_t track, OutputFormat format, const std::string& title) {
  const char* extension = format == OutputFormat::Wav    ? "wav"
                          : format == OutputFormat::Flac ? "flac"
                                                         : "raw";
  char number[8];
  std::snprintf(number, sizeof number, "%02u", track);
  const std::string named = FileNameTitle(title, kMostTitleBytes);
  if (named.empty()) return std::string("track") + number + "." + extension;
  return std::string(number) + " - " + named + "." + extension;
}

std::filesystem::path TrackFilePath(const std::filesystem::path& dir, uint32_t track,
                                    OutputFormat format, const std::string& title) {
  return dir / Utf8Path(TrackFileName(track, format, title));
}

// An early check only: a file that appears afterwards is still caught by CommitFile when replace
// is false.
bool CheckTargets(const std::vector<std::filesystem::path>& targets, bool force,
                  std::string& error) {
  if (force) return true;
  for (const std::filesystem::path& target : targets) {
    if (PathTaken(target)) {
      error = PathText(target) + " exists; use --force to overwrite it";
      return false;
    }
  }
  return true;
}

bool MakeFolder(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The result of create_directories is not used, as it is false for a folder that already exists;
  // the error code and this test decide.
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = "cannot make the folder " + PathText(dir) + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

TrackFile::TrackFile(std::filesystem::path target, OutputFormat format, FlacSettings flac,
                     bool replace)
    : target_(std::move(target)),
      format_(format),
      replace_(replace),
      flacSettings_(std::move(flac)) {}

TrackFile::~TrackFile() {
  if (!open_) return;
  // Closed before the removal, because Windows does not normally delete a file that is still open.
  if (out_ != nullptr) std::fclose(out_);
  flac_.Abandon();
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
}

// Must be called right after the failure, while errno still belongs to it; EIO stands in when the
// call set none.
std::string TrackFile::WriteError() const {
  return "cannot write " + PathText(temporary_) + ": " + ErrorText(errno != 0 ? errno : EIO);
}

bool TrackFile::Open(std::string& error) {
  if (!CreateUniqueFile(target_, temporary_, error)) return false;
  open_ = true;  // whatever Open leaves behind is removed with the object
  if (format_ == OutputFormat::Flac) return flac_.Open(temporary_, flacSettings_, error);
  errno = 0;
  out_ = OpenForWriting(temporary_);
  if (out_ == nullptr) {
    error = WriteError();
    return false;
  }
  if (format_ == OutputFormat::Wav) {
    const auto header = WavHeader(0);  // the sizes are filled in by Commit
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), out_) != header.size()) {
      error = WriteError();
      return false;
    }
  }
  return true;
}

bool TrackFile::Write(const uint8_t* data, size_t count, std::string& error) {
  if (format_ == OutputFormat::Flac) return flac_.Write(data, count, error);
  errno = 0;
  if (std::fwrite(data, 1, count, out_) != count) {
    error = WriteError();
    return false;
  }
  // Counts samples only, without the header, as both sizes in the WAV header are derived from it.
  dataBytes_ += count;
  return true;
}

bool TrackFile::Commit(std::string& error) {
  if (format_ == OutputFormat::Flac) {
    if (!flac_.Finish(error)) return false;
  } else {
    if (format_ == OutputFormat::Wav) {
      // Tested before the cast to 32 bits, which would silently drop the high part of a larger
      // count.
      if (dataBytes_ > kLargestDataBytes) {
        error = "the track is too long for a WAV file";
        return false;
      }
      const auto header = WavHeader(static_cast<uint32_t>(dataBytes_));
      errno = 0;
      // The new header has the same 44 bytes as the placeholder, so the samples after it stay as
      // they are. 2352 bytes of samples give the sizes 2388 and 2352.
      if (std::fseek(out_, 0, SEEK_SET) != 0 ||
          std::fwrite(header.data(), 1, header.size(), out_) != header.size()) {
        error = WriteError();
        return false;
      }
    }
    errno = 0;
    // Bytes still buffered may meet a full disk only here. The error is saved at once because
    // fclose can change errno.
    const bool flushed = std::fflush(out_) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(out_) == 0;
    // The stream is gone even when fclose fails, so the destructor must not close it again.
    out_ = nullptr;
    if (!flushed || !closed) {
      errno = flushed ? errno : flushError;
      error = WriteError();
      return false;
    }
  }
  // Renamed only after closing; on failure open_ stays true and the destructor removes the
  // temporary file.
  if (!CommitFile(temporary_, target_, replace_, error)) return false;
  open_ = false;
  return true;
}

}  // namespace cdar
