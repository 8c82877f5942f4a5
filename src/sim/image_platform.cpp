/*
 * Turns a settings string and a CUE path into a simulated platform with one drive.
 * ParseDriveSettings splits the string at semicolons and passes each value to a small parser that
 * checks its range and reports success as a bool; the first bad item ends the parse.
 * MakeImagePlatform runs that parse, loads the disc, and only then builds the platform, copies the
 * faults to the drive and picks the Windows family that matches the transport.
 */
#include "sim/image_platform.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

// AddDrive and PlaceOnBus must both get this letter, or the bus address would not belong to the
// image's drive.
constexpr char kImageLetter = 'D';
constexpr uint64_t kSectorBytes = 2352;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Keeps empty parts and returns at least one, so "a;;b" gives "a", "" and "b", and empty text
// gives one empty part. Cache relies on this when it reads parts[0] unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

bool Integer(const std::string& text, int64_t min, int64_t max, int64_t& value) {
  // 19 characters are enough for INT64_MAX. The test of *end below refuses trailing text such as
  // "12x", and value is left alone on failure.
  if (text.empty() || text.size() > 19) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

bool Rate(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // Written as a negated range test so that "nan", which strtod accepts, is refused too.
  if (*end != 0 || !(parsed >= 0.0 && parsed <= 1.0)) return false;
  value = parsed;
  return true;
}

// Sectors, or megabytes with a trailing M.
bool Sectors(const std::string& text, uint32_t& sectors) {
  const bool megabytes = !text.empty() && (text.back() == 'M' || text.back() == 'm');
  int64_t n = 0;
  if (!Integer(megabytes ? text.substr(0, text.size() - 1) : text, 1, megabytes ? 1024 : 1 << 22,
               n))
    return false;
  // Megabytes round down to whole sectors: 1M is 1048576 / 2352, so 445. The limit of 1024
  // megabytes gives 456522, which fits the 32-bit result.
  sectors = static_cast<uint32_t>(megabytes ? uint64_t(n) * 1024 * 1024 / kSectorBytes : n);
  return true;
}

bool Cache(const std::string& text, DriveCache& cache) {
  if (text == "none") {
    cache = {};
    return true;
  }
  const std::vector<std::string> parts = Split(text, ',');
  const size_t colon = parts[0].find(':');
  if (colon == std::string::npos || parts.size() > 2) return false;
  const std::string kind = parts[0].substr(0, colon);
  if (kind == "recent")
    cache.kind = CacheKind::Recent;
  else if (kind == "segment")
    cache.kind = CacheKind::Segment;
  else
    return false;
  if (!Sectors(parts[0].substr(colon + 1), cache.sectors)) return false;
  // Reset because an earlier cache item may have set it. "recent:2M,ahead:16" ends as Recent with
  // 891 sectors and a read-ahead of 16.
  cache.readAhead = 0;
  if (parts.size() == 2) {
    int64_t ahead = 0;
    if (parts[1].rfind("ahead:", 0) != 0 || !Integer(parts[1].substr(6), 0, 4096, ahead))
      return false;
    cache.readAhead = static_cast<uint32_t>(ahead);
  }
  return true;
}

bool Damage(const std::string& text, std::vector<DamageStretch>& damage) {
  damage.clear();
  for (const std::string& item : Split(text, ',')) {
    const size_t dash = item.find('-');
    const size_t colon = item.find(':');
    int64_t first = 0, last = 0;
    DamageStretch d;
    // The order of these tests matters: the positions are checked before substr uses them, and
    // first is parsed before it serves as the lower bound of last, so "20-10:1" is refused and
    // "10-10:1" is one sector. The first dash splits the range, so a negative start leaves an
    // empty number and fails, while a rate such as 1e-3 still parses.
    if (dash == std::string::npos || colon == std::string::npos || colon < dash ||
        !Integer(item.substr(0, dash), 0, INT32_MAX, first) ||
        !Integer(item.substr(dash + 1, colon - dash - 1), first, INT32_MAX, last) ||
        !Rate(item.substr(colon + 1), d.rate))
      return false;
    d.firstLba = static_cast<uint32_t>(first);
    d.lastLba = static_cast<uint32_t>(last);
    damage.push_back(d);
  }
  return true;
}

bool C2(const std::string& text, DriveFaults& faults) {
  if (text == "honest") {
    faults.c2 = C2Mode::Honest;
  } else if (text == "absent") {
    faults.c2 = C2Mode::Absent;
  } else if (text.rfind("partial:", 0) == 0 && Rate(text.substr(8), faults.c2MissShare)) {
    faults.c2 = C2Mode::Partial;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseDriveSettings(const char* text, DriveSettings& settings, std::string& error) {
  settings = DriveSettings{};
  DriveFaults& f = settings.faults;
  // With this default, jitter=N alone affects every read; jitter-rate lowers the share.
  f.jitterRate = 1.0;
  // Held back until the loop is done, so that seed=N works the same wherever it stands in the
  // string.
  uint64_t seed = 1;
  const std::string all = text == nullptr ? "" : text;
  for (const std::string& raw : Split(all, ';')) {
    const std::string item = Trim(raw);
    // Lets null or empty text, doubled semicolons and a trailing one pass as no setting.
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string key = Trim(item.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trim(item.substr(equals + 1));
    bool good = true;
    int64_t n = 0;
    if (key == "no-overread") {
      good = equals == std::string::npos;
      f.leadInReadable = f.leadOutReadable = 0;
    } else if (equals == std::string::npos) {
      good = false;
    } else if (key == "offset") {
      // The limit is 94080 bytes either way, which is 40 sectors of 2352 bytes.
      good = Integer(value, -4 * 5880 * 4, 4 * 5880 * 4, n);
      f.constantOffset = static_cast<int32_t>(n);
    } else if (key == "jitter") {
      good = Integer(value, 0, 1 << 20, n);
      f.jitterBytes = static_cast<uint32_t>(n);
    } else if (key == "jitter-rate") {
      good = Rate(value, f.jitterRate);
    } else if (key == "jitter-unit") {
      good = value == "bytes" || value == "samples";
      f.jitterInSamples = value == "samples";
    } else if (key == "seed") {
      good = Integer(value, 0, INT64_MAX, n);
      seed = static_cast<uint64_t>(n);
    } else if (key == "read-errors") {
      good = Rate(value, f.readFailureRate);
    } else if (key == "corrupt") {
      good = Rate(value, f.corruptionRate);
    } else if (key == "cache") {
      good = Cache(value, f.cache);
    } else if (key == "damage") {
      good = Damage(value, f.damage);
    } else if (key == "c2") {
      good = C2(value, f);
    } else if (key == "transport") {
      good = value == "aspi" || value == "pass-through";
      settings.aspi = value == "aspi";
    } else {
      error = "unknown drive setting \"" + key + "\"";
      return false;
    }
    // The branches may already have stored a value from a failed parse, so settings is meaningful
    // only when the function returns true.
    if (!good) {
      error = "bad drive setting \"" + item + "\"";
      return false;
    }
  }
  SeedFaults(f, seed);
  return true;
}

std::unique_ptr<SimulatedPlatform> MakeImagePlatform(const char* cuePath, const char* settings,
                                                     std::string& error) {
  DriveSettings parsed;
  // Settings come before the image, so when both are wrong the message is about the setting. Each
  // callee fills error itself.
  if (!ParseDriveSettings(settings, parsed, error)) return nullptr;
  std::shared_ptr<VirtualDisc> disc = VirtualDisc::FromCue(cuePath, error);
  if (disc == nullptr) return nullptr;
  auto platform = std::make_unique<SimulatedPlatform>();
  // A host reads a drive's counters rarely: short records keep its memory small.
  platform->SetRecordLimit(16);
  SimulatedDrive& drive = platform->AddDrive(kImageLetter, std::move(disc));
  // The reference points at the platform's own drive, so the faults take effect there and have to
  // be set before the platform is handed out.
  drive.faults = parsed.faults;
  if (parsed.aspi) {
    // The 95/98 family with an ASPI manager, the drive at adapter 0, target 0.
    platform->version.platformId = 1;
    platform->version.major = 4;
    platform->version.servicePack = " A ";
    platform->aspiManager = AspiManagerKind::Complete;
    platform->PlaceOnBus(kImageLetter, 0, 0, 0);
  } else {
    // The NT family: SCSI pass-through.
    platform->version.platformId = 2;
    platform->version.major = 5;
  }
  return platform;
}

}  // namespace cdareader::sim
