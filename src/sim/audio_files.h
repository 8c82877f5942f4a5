// The files a CUE sheet names: found relative to the sheet (as written, else by a match of
// their name in another case), checked to be regular files before anything opens them,
// measured (a WAVE file's chunks are parsed), and read as disc bytes: BINARY as it is,
// MOTOROLA with each 16-bit sample byte-swapped, WAVE from its data chunk on (or decoded,
// where a WAVE file holds FLAC).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "sim/cue_sheet.h"
#include "sim/flac_image.h"

namespace cdareader::sim {

// What stands at a path that is not a regular file, for messages ("a directory", "a FIFO",
// "a device"); empty for a regular file.
std::string NotAFile(const std::filesystem::file_status& status);

// Finds the file a sheet names. A relative name is taken from the sheet's folder; a name
// that does not exist as written may match one file of another case, component by
// component, and then note says which file was used. what names the file in messages
// ("BINARY file"). Returns false with error (without file and line) when no regular file is
// found; never opens a directory, FIFO or device.
bool FindSheetFile(const std::string& cuePath, const std::string& name, const std::string& what,
                   std::filesystem::path& path, std::string& note, std::string& error);

struct ImageFile {
  std::filesystem::path path;
  ImageFileType type = ImageFileType::Binary;
  uint64_t dataOffset = 0;  // of the first audio byte: 0, or past a WAVE file's header
  uint64_t sectors = 0;     // whole 2352-byte sectors of audio
  bool flac = false;        // a WAVE FILE that holds FLAC, decoded as it is read
};

// The name of a FILE type as a sheet writes it: "BINARY", "MOTOROLA", "WAVE".
const char* FileTypeName(ImageFileType type);

// Measures a file found by FindSheetFile: where its audio starts and how many sectors it
// holds. A WAVE file must hold 16-bit stereo PCM at 44,100 Hz; every file whole sectors.
bool MeasureImageFile(const std::filesystem::path& path, ImageFileType type, ImageFile& file,
                      std::string& error);

// Reads one measured file's audio as the disc holds it (16-bit little-endian samples).
class ImageFileReader {
 public:
  explicit ImageFileReader(const ImageFile& file);
  bool IsOpen() const { return flac_ ? flac_->IsOpen() : stream_.is_open(); }
  // Copies count bytes of the audio from byte offset on. False (the missing bytes zeroed)
  // when the file no longer holds them.
  bool Read(uint64_t offset, uint8_t* out, size_t count);

 private:
  ImageFile file_;
  std::ifstream stream_;
  std::vector<uint8_t> swapped_;  // MOTOROLA: the sample-aligned bytes read
  std::unique_ptr<FlacImageDecoder> flac_;
};

}  // namespace cdareader::sim
