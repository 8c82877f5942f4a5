// A generated disc written once as a CUE/BIN image for the benchmarks and read back through
// the image's file, so that what they time is the engine and the simulated drive reading an
// image, as `cdar rip --image` does, and not the generator of the audio. The image goes to
// $CDAR_BENCH_DIR, else /dev/shm (in memory), else the system's temporary folder, in a
// folder of its own that is removed at the end.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "sim/virtual_disc.h"

namespace cdareader::bench {

class BenchImage {
 public:
  BenchImage(const std::vector<uint32_t>& trackSectors, uint64_t seed) {
    namespace fs = std::filesystem;
    const char* chosen = std::getenv("CDAR_BENCH_DIR");
    std::error_code ec;
    fs::path base = chosen != nullptr                  ? fs::path(chosen)
                    : fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                       : fs::temp_directory_path();
    folder_ = base / ("cdar-bench-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    sim::GeneratedDiscSpec spec;
    spec.trackSectors = trackSectors;
    spec.seed = seed;
    const std::string cue = (folder_ / "disc.cue").string();
    std::string error;
    if (!sim::VirtualDisc::Generate(spec)->WriteImage(cue, (folder_ / "disc.bin").string(),
                                                      error) ||
        (disc = sim::VirtualDisc::FromCue(cue, error)) == nullptr) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      std::exit(1);
    }
  }
  ~BenchImage() {
    disc.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  BenchImage(const BenchImage&) = delete;
  BenchImage& operator=(const BenchImage&) = delete;

  std::shared_ptr<sim::VirtualDisc> disc;  // read from the image's file

 private:
  std::filesystem::path folder_;
};

}  // namespace cdareader::bench
