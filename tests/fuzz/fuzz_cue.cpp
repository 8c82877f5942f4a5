// The CUE parser over arbitrary sheets, next to BINARY files of whole and of broken sizes.
#include <cassert>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/virtual_disc.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("cdar_fuzz_cue_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "d.bin", std::ios::binary) << std::string(20 * 2352, '\x11');
    std::ofstream(path / "odd.bin", std::ios::binary) << std::string(2352 + 5, '\x22');
    std::ofstream(path / "empty.bin", std::ios::binary);
    return path.string();
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using cdareader::sim::VirtualDisc;
  const std::string sheet(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto disc = VirtualDisc::FromCueText(sheet, Folder() + "/f.cue", error);
  if (disc == nullptr) {
    assert(!error.empty());
    return 0;
  }
  // A parsed disc is consistent: tracks in order and inside the disc, bytes readable.
  assert(!disc->tracks().empty());
  uint32_t previous = 0;
  for (size_t i = 0; i < disc->tracks().size(); ++i) {
    assert(disc->tracks()[i].start >= previous);
    assert(disc->tracks()[i].start < disc->leadOut());
    previous = disc->tracks()[i].start;
    assert(disc->TrackSpan(i) <= disc->leadOut());
  }
  uint8_t bytes[4096];
  disc->ReadBytes(int64_t{disc->leadOut()} * 2352 - 3000, bytes, sizeof bytes);
  disc->ReadBytes(-100, bytes, sizeof bytes);
  return 0;
}
