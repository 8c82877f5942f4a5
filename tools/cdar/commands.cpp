#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "ripping.h"
#include "source.h"
#include "system.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

std::string Tracks(size_t count) {
  return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

}  // namespace

void PrintError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "cdar: %s\n", message.c_str());
}

int RunGenerate(const Options& options) {
  const fs::path cue(options.cuePath);
  fs::path bin = cue;
  bin.replace_extension(".bin");
  if (bin == cue) {
    PrintError("the CUE sheet " + cue.string() + " would be its own BINARY file; name it .cue");
    return kExitFailure;
  }
  std::string error;
  if (!CheckTargets({cue, bin}, options.force, error)) {
    PrintError(error);
    return kExitFailure;
  }
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = options.trackSectors;
  spec.dataTracks.assign(spec.trackSectors.size(), false);
  for (uint32_t t : options.dataTracks) spec.dataTracks[t - 1] = true;
  spec.seed = options.generateSeed;
  spec.dataInSecondSession = options.secondSession;
  const std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::Generate(spec);
  if (!disc->WriteImage(cue.string(), bin.string(), error)) {
    // A half-written image would parse as a shorter disc.
    std::error_code ec;
    fs::remove(bin, ec);
    fs::remove(cue, ec);
    PrintError(error);
    return kExitFailure;
  }
  uint64_t sectors = 0;
  for (uint32_t s : spec.trackSectors) sectors += s;
  std::printf("wrote %s and %s: %s (%zu data), %llu sectors, %s\n", cue.string().c_str(),
              bin.string().c_str(), Tracks(spec.trackSectors.size()).c_str(),
              options.dataTracks.size(), static_cast<unsigned long long>(sectors),
              FormatMsf(sectors).c_str());
  return kExitSuccess;
}

}  // namespace cdar
