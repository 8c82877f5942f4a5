// FLAC files as a CUE sheet's audio (a FILE of type WAVE that holds FLAC, as rippers name
// them): measured from their STREAMINFO and decoded on demand with libFLAC, seeking where a
// read does not follow the one before. Builds without libFLAC refuse them with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace cdareader::sim {

// True when the file starts as a FLAC stream ("fLaC").
bool IsFlacFile(const std::filesystem::path& path);

// The samples (per channel) of a FLAC file of 16-bit stereo audio at 44,100 Hz; false with a
// message for any other audio, a damaged file, or a build without libFLAC.
bool MeasureFlacFile(const std::filesystem::path& path, const std::string& name, uint64_t& samples,
                     std::string& error);

class FlacImageDecoder {
 public:
  explicit FlacImageDecoder(const std::filesystem::path& path);
  ~FlacImageDecoder();
  FlacImageDecoder(const FlacImageDecoder&) = delete;
  FlacImageDecoder& operator=(const FlacImageDecoder&) = delete;

  bool IsOpen() const;
  // Copies count bytes of the decoded audio (16-bit little-endian, left first) from byte
  // offset on; false (the rest zeroed) when the file does not decode that far.
  bool Read(uint64_t offset, uint8_t* out, size_t count);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cdareader::sim
