/*
 * Builds the process's one simulated drive and its disc from CDAR_SHIM_* environment variables.
 * The first call of TheDrive() runs Configure, which reads the settings through small parsers;
 * later calls return the same object, so a variable changed afterwards has no effect on it. An
 * unset or empty variable selects a default, while a value a parser refuses ends the process in
 * BadSetting, which is why the parsers have no error result. NextReadLost then advances random
 * state held in the drive, which AnswerSgIo guards with the drive's lock.
 */
#include "shim_drive.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cdar_shim {
namespace {

using cdareader::sim::GeneratedDiscSpec;
using cdareader::sim::VirtualDisc;
namespace sim = cdareader::sim;

// The read errors follow their own sequence, apart from the jitter's (cdar's salt, so that a
// native rip of the same image with the same seed meets the same errors).
constexpr uint64_t kFailureSeedSalt = 0x9E3779B97F4A7C15ull;
// A separate salt keeps the draws for lost commands from repeating those for read errors, though
// both come from CDAR_SHIM_SEED.
constexpr uint64_t kHostErrorSeedSalt = 0xC2B2AE3D27D4EB4Full;

uint64_t Number(const char* name, uint64_t fallback, uint64_t max) {
  const std::string text = Setting(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the result, so "-1" would become UINT64_MAX and pass
  // where max is that large; the first character is tested for this.
  if (*end != '\0' || text[0] == '-' || value > max)
    BadSetting(std::string(name) + "=" + text + ": not a number from 0 to " + std::to_string(max));
  return value;
}

int32_t SignedNumber(const char* name, int32_t limit) {
  const std::string text = Setting(name);
  if (text.empty()) return 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < -limit || value > limit)
    BadSetting(std::string(name) + "=" + text + ": not a number within +-" + std::to_string(limit));
  return static_cast<int32_t>(value);
}

double Rate(const char* name) {
  const std::string text = Setting(name);
  if (text.empty()) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Written as a negated range so that "nan", which strtod parses, is refused too: its comparisons
  // are all false.
  if (*end != '\0' || !(value >= 0.0 && value <= 1.0))
    BadSetting(std::string(name) + "=" + text + ": not a fraction from 0 to 1");
  return value;
}

std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  size_t begin = 0;
  // The <= keeps an empty item after a trailing comma: "1,2," has size 4, begin reaches 4 and ""
  // is added, which the callers then refuse. After the last item begin is size + 1 and the loop
  // ends.
  while (begin <= text.size()) {
    const size_t comma = std::min(text.find(',', begin), text.size());
    items.push_back(text.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

uint32_t ItemNumber(const char* name, const std::string& item, uint32_t max) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(item.c_str(), &end, 10);
  if (item.empty() || *end != '\0' || value == 0 || value > max)
    BadSetting(std::string(name) + ": \"" + item + "\" is not a number from 1 to " +
               std::to_string(max));
  return static_cast<uint32_t>(value);
}

std::shared_ptr<VirtualDisc> LoadDisc() {
  const std::string cue = Setting("CDAR_SHIM_CUE");
  const std::string tracks = Setting("CDAR_SHIM_TRACKS");
  // Equal emptiness means both are set or neither is; either way the disc would be ambiguous or
  // absent.
  if (cue.empty() == tracks.empty())
    BadSetting("set one of CDAR_SHIM_CUE (an image) and CDAR_SHIM_TRACKS (a generated disc)");
  if (!cue.empty()) {
    std::string error;
    std::shared_ptr<VirtualDisc> disc = VirtualDisc::FromCue(cue, error);
    if (disc == nullptr) BadSetting("CDAR_SHIM_CUE: " + error);
    return disc;
  }
  GeneratedDiscSpec spec;
  // Each item is one track's length in sectors, at most 450000, which is 100 minutes at 75 sectors
  // a second.
  for (const std::string& item : Items(tracks))
    spec.trackSectors.push_back(ItemNumber("CDAR_SHIM_TRACKS", item, 100 * 60 * 75));
  if (spec.trackSectors.size() > 99) BadSetting("CDAR_SHIM_TRACKS: more than 99 tracks");
  // Sized before the data list is read, because that list indexes it: track numbers run from 1 to
  // the track count, so "1,3" sets elements 0 and 2.
  spec.dataTracks.assign(spec.trackSectors.size(), false);
  const std::string data = Setting("CDAR_SHIM_DATA");
  if (!data.empty())
    for (const std::string& item : Items(data))
      spec.dataTracks[ItemNumber("CDAR_SHIM_DATA", item, uint32_t(spec.trackSectors.size())) - 1] =
          true;
  spec.dataInSecondSession = Number("CDAR_SHIM_SECOND_SESSION", 0, 1) == 1;
  spec.seed = Number("CDAR_SHIM_DISC_SEED", 1, UINT64_MAX);
  return VirtualDisc::Generate(spec);
}

uint32_t ReadForms() {
  const std::string text = Setting("CDAR_SHIM_READS");
  if (text.empty()) return sim::kReadCd;
  struct Form {
    const char* name;
    uint32_t bit;
  } const forms[] = {{"readcd", sim::kReadCd},
                     {"read10", sim::kRead10},
                     {"d4short", sim::kVendorD4Short},
                     {"d4long", sim::kVendorD4Long},
                     {"d8", sim::kVendorD8}};
  uint32_t bits = 0;
  // The forms add up, so "readcd,d8" accepts both; a list replaces the READ CD default rather than
  // extending it.
  for (const std::string& item : Items(text)) {
    uint32_t bit = 0;
    for (const Form& f : forms)
      if (item == f.name) bit = f.bit;
    if (bit == 0)
      BadSetting("CDAR_SHIM_READS: \"" + item +
                 "\" is none of readcd, read10, d4short, d4long, d8");
    bits |= bit;
  }
  return bits;
}

void Configure(ShimDrive& shim) {
  sim::SimulatedDrive& drive = shim.drive;
  drive.disc = LoadDisc();
  const uint64_t seed = Number("CDAR_SHIM_SEED", 1, UINT64_MAX);
  drive.faults.constantOffset = SignedNumber("CDAR_SHIM_OFFSET", 1 << 20);
  drive.faults.jitterBytes = static_cast<uint32_t>(Number("CDAR_SHIM_JITTER", 0, 1 << 20));
  drive.faults.jitterSeed = seed;
  // Rate gives 0 for an unset variable, so the test is needed to keep the simulator's own default
  // jitter rate.
  if (!Setting("CDAR_SHIM_JITTER_RATE").empty())
    drive.faults.jitterRate = Rate("CDAR_SHIM_JITTER_RATE");
  drive.faults.readFailureRate = Rate("CDAR_SHIM_READ_ERRORS");
  drive.faults.failureSeed = seed ^ kFailureSeedSalt;
  drive.faults.tocNotReadyTimes = static_cast<uint32_t>(Number("CDAR_SHIM_TOC_NOT_READY", 0, 1000));
  drive.faults.tocInvalidOpcode = Number("CDAR_SHIM_TOC_REFUSED", 0, 1) == 1;
  const std::string vendor = Setting("CDAR_SHIM_VENDOR");
  const std::string product = Setting("CDAR_SHIM_PRODUCT");
  if (!vendor.empty()) drive.identity.vendor = vendor;
  if (!product.empty()) drive.identity.product = product;
  drive.cdDaSupported = Number("CDAR_SHIM_CDDA", 1, 1) == 1;
  drive.acceptedReads = ReadForms();
  const std::string sense = Setting("CDAR_SHIM_SENSE");
  if (sense == "descriptor")
    shim.senseFormat = SenseFormat::Descriptor;
  else if (!sense.empty() && sense != "fixed")
    BadSetting("CDAR_SHIM_SENSE=" + sense + ": neither fixed nor descriptor");
  shim.hostErrorRate = Rate("CDAR_SHIM_HOST_ERRORS");
  shim.privileged = Number("CDAR_SHIM_PRIVILEGED", 1, 1) == 1;
  shim.hostErrorRandom.seed(seed ^ kHostErrorSeedSalt);
}

}  // namespace

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Does not return: callers go on to use the value they have just refused.
void BadSetting(const std::string& message) {
  std::fprintf(stderr, "cdar shim: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

bool ShimDrive::NextReadLost() {
  if (hostErrorRate <= 0.0) return false;
  // Keeps 53 bits, as many as a double holds exactly, so the draw is at least 0 and below 1, and a
  // rate of 1 loses every read.
  const double draw = double(hostErrorRandom() >> 11) / double(1ull << 53);
  return draw < hostErrorRate;
}

ShimDrive& TheDrive() {
  // The static's initializer runs once even with several threads calling. The object is never
  // deleted, so calls made during process exit still find it.
  static ShimDrive* shim = [] {
    auto* made = new ShimDrive();
    Configure(*made);
    return made;
  }();
  return *shim;
}

}  // namespace cdar_shim
