// The CUE reader over arbitrary sheets and the files they name. The input is a sheet, and
// after its first NUL byte the files f0 to f3 the sheet may name: for each a length in
// sectors, a few bytes beyond whole sectors and a head of bytes from the input (a WAVE
// header, say). Beside them lie fixed files of whole and broken sizes and a folder. A disc
// that parses must be consistent, readable, and read back the same from its written image.
#include <unistd.h>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "sim/virtual_disc.h"

namespace {

namespace fs = std::filesystem;
using cdareader::sim::VirtualDisc;
using cdareader::sim::VirtualTrack;

constexpr size_t kSector = cdareader::sim::kSimSectorBytes;

// Made once, never destroyed, removed when the fuzzer exits.
const fs::path& Folder() {
  static const fs::path* folder = [] {
    const auto* path =
        new fs::path(fs::temp_directory_path() / ("cdar_fuzz_cue_" + std::to_string(::getpid())));
    fs::create_directories(*path / "dir");
    fs::create_directories(*path / "written");
    std::ofstream(*path / "d.bin", std::ios::binary) << std::string(20 * kSector, '\x11');
    std::ofstream(*path / "odd.bin", std::ios::binary) << std::string(kSector + 5, '\x22');
    std::ofstream(*path / "empty.bin", std::ios::binary);
    return path;
  }();
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ec;
                                      fs::remove_all(*folder, ec);
                                    }) == 0;
  (void)removedAtExit;
  return *folder;
}

// Writes the files f0 to f3 the input describes, and removes those it does not.
void WriteFiles(cdareader::fuzz::Input& input) {
  const size_t count = input.Byte() % 5;
  for (size_t f = 0; f < 4; ++f) {
    const fs::path path = Folder() / ("f" + std::to_string(f));
    if (f >= count) {
      std::error_code ec;
      fs::remove(path, ec);
      continue;
    }
    const size_t sectors = input.Byte() % 16;
    const size_t tail = input.Byte() % 8 == 0 ? input.Byte() % 7 : 0;
    std::string bytes;
    for (size_t head = input.Byte() % 64; head > 0 && input.Left() > 0; --head)
      bytes += static_cast<char>(input.Byte());
    for (size_t i = 0; i < sectors * kSector + tail; ++i)
      bytes += static_cast<char>((i * 7 + f * 31) % 251 + 1);
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

void CheckDisc(const VirtualDisc& disc) {
  const std::vector<VirtualTrack>& tracks = disc.tracks();
  assert(!tracks.empty());
  assert(disc.mcn().empty() || cdareader::sim::IsCatalogNumber(disc.mcn()));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const VirtualTrack& t = tracks[i];
    // Tracks in order, each with at least its INDEX 01 sector, inside the disc.
    assert(t.pregapStart <= t.start);
    assert(t.start < disc.leadOut());
    if (i > 0) {
      const VirtualTrack& before = tracks[i - 1];
      assert(t.number == before.number + 1);
      assert(t.session == before.session || t.session == before.session + 1);
      const uint32_t last = before.indexes.empty() ? before.start : before.indexes.back();
      assert(t.pregapStart > last);
      // A later session's first track starts the session gap after the one before.
      if (t.session != before.session) assert(t.start - last > cdareader::sim::kSessionGapSectors);
    } else {
      assert(t.pregapStart == 0 && t.session == 1);
    }
    uint32_t previous = t.start;
    for (uint32_t index : t.indexes) {
      assert(index > previous && index < disc.leadOut());
      previous = index;
    }
    assert(t.audio == ((t.control & cdareader::sim::kControlData) == 0));
    assert(t.isrc.empty() || cdareader::sim::IsIsrc(t.isrc));
    assert(disc.TrackSpan(i) <= disc.leadOut());
    // Every sector of a disc just read is readable.
    uint8_t sector[kSector];
    assert(disc.ReadBytes(int64_t{t.pregapStart} * kSector, sector, kSector));
    assert(disc.ReadBytes(int64_t{t.start} * kSector - 1, sector, kSector));
  }
  uint8_t bytes[4096];
  assert(disc.ReadBytes(int64_t{disc.leadOut()} * kSector - 3000, bytes, sizeof bytes));
  assert(disc.ReadBytes(-100, bytes, sizeof bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t sheetBytes = end != nullptr ? static_cast<size_t>(end - data) : size;
  const std::string sheet(reinterpret_cast<const char*>(data), sheetBytes);
  cdareader::fuzz::Input files(data + sheetBytes, size - sheetBytes);
  files.Byte();  // the NUL
  WriteFiles(files);

  const std::string cuePath = (Folder() / "f.cue").string();
  std::string error;
  auto disc = VirtualDisc::FromCueText(sheet, cuePath, error);
  if (disc == nullptr) {
    // Every message names the sheet and a line.
    assert(error.compare(0, cuePath.size() + 1, cuePath + ":") == 0);
    assert(error.size() > cuePath.size() + 1 && error[cuePath.size() + 1] >= '0' &&
           error[cuePath.size() + 1] <= '9');
    return 0;
  }
  CheckDisc(*disc);

  // The image of the disc reads back as the same disc, unless a sheet cannot say it.
  const fs::path written = Folder() / "written";
  if (!disc->WriteImage((written / "w.cue").string(), (written / "w.bin").string(), error)) {
    assert(!error.empty());
    return 0;
  }
  auto back = VirtualDisc::FromCue((written / "w.cue").string(), error);
  assert(back != nullptr);
  assert(back->tracks() == disc->tracks());
  assert(back->leadOut() == disc->leadOut());
  assert(back->mcn() == disc->mcn());
  assert(back->cdText() == disc->cdText());
  assert(back->cdTextFile() == disc->cdTextFile());
  return 0;
}
