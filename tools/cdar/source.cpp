#include "source.h"

#include <cstdio>

#include "engine/cd_audio_reader.h"
#include "system.h"

namespace cdar {
namespace {

using cdareader::sim::SimulatedDrive;
using cdareader::sim::SimulatedPlatform;

constexpr char kSimulatedLetter = 'D';
// The drive's read errors follow their own sequence, apart from the jitter's.
constexpr uint64_t kFailureSeedSalt = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kCorruptionSeedSalt = 0xC2B2AE3D27D4EB4Full;
constexpr size_t kRecordWindow = 16;
constexpr uint64_t kCdTextDamageSeedSalt = 0x165667B19E3779F9ull;
constexpr uint64_t kQDamageSeedSalt = 0x27D4EB2F165667C5ull;
constexpr uint64_t kDamageSeedSalt = 0x27D4EB2F165667C5ull;
constexpr uint64_t kC2SeedSalt = 0x85EBCA77C2B2AE63ull;

struct StatusName {
  int32_t status;
  const char* name;
  const char* words;
};

const StatusName kStatusNames[] = {
    {S_OK, "S_OK", "success"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {E_NOINTERFACE, "E_NOINTERFACE", "interface not supported"},
    {E_POINTER, "E_POINTER", "invalid pointer"},
    {STATUS_NO_CD_DRIVE, "STATUS_NO_CD_DRIVE", "no CD drive found"},
    {STATUS_BUSY, "STATUS_BUSY", "a read is already running"},
    {STATUS_BAD_ARGUMENT, "STATUS_BAD_ARGUMENT", "bad argument: no such CD drive or track"},
    {STATUS_DISC_NOT_READY, "STATUS_DISC_NOT_READY", "disc not ready"},
    {STATUS_CALIBRATION_FAILED, "STATUS_CALIBRATION_FAILED", "overlap calibration failed"},
};

// The name of the read form of the drive's last read command.
const char* ReadFormName(uint32_t form) {
  using namespace cdareader::sim;
  switch (form) {
    case kReadCd:
      return "READ CD (0xBE)";
    case kRead10:
      return "READ(10) (0x28)";
    case kVendorD4Short:
      return "vendor READ CD-DA, 10 bytes (0xD4)";
    case kVendorD4Long:
      return "vendor READ CD-DA, 12 bytes (0xD4)";
    case kVendorD8:
      return "vendor READ CD-DA (0xD8)";
    default:
      return "no read command";
  }
}

}  // namespace

std::string DescribeStatus(int32_t status) {
  // HRESULT failures read best in hexadecimal, the engine's own codes in decimal.
  char code[16];
  if (status < 0)
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  else
    std::snprintf(code, sizeof code, "%d", static_cast<int>(status));
  for (const StatusName& s : kStatusNames)
    if (s.status == status) return std::string(s.words) + " (" + s.name + ", " + code + ")";
  return std::string("unknown status ") + code;
}

Source::~Source() {
  if (reader2_ != nullptr) reader2_->Release();
  if (reader_ != nullptr) reader_->Release();
}

bool Source::Initialize(std::string& error) {
  if (reader_ == nullptr) {
    error = "cannot create the reader: out of memory";
    return false;
  }
  void* second = nullptr;
  const int32_t asked = reader_->QueryInterface(&IID_ICdAudioReader2, &second);
  if (asked != S_OK || second == nullptr) {
    error = "the library offers no ICdAudioReader2: " + DescribeStatus(asked);
    return false;
  }
  reader2_ = static_cast<ICdAudioReader2*>(second);
  const int32_t status = reader_->Initialize(0, letter_);
  if (status == S_OK) return true;
  error = std::string("Initialize failed on drive ") + letter_ + ": " + DescribeStatus(status);
  return false;
}

std::unique_ptr<Source> Source::OpenDrive(char letter, std::string& error) {
  std::unique_ptr<Source> source(new Source());
  source->letter_ = letter != 0 ? letter : FirstCdDrive();
  if (source->letter_ == 0) {
    error = "no CD drive found";
    return nullptr;
  }
  source->reader_ = CreateInstance();
  if (!source->Initialize(error)) {
    const std::string hint = DriveAccessHint(source->letter_);
    if (!hint.empty()) error += "\ncdar: " + hint;
    return nullptr;
  }
  return source;
}

std::unique_ptr<Source> Source::OpenDevice(const std::string& path, std::string& error) {
  char letter = 0;
  if (!DriveLetterOfDevice(path, letter, error)) return nullptr;
  return OpenDrive(letter, error);
}

std::unique_ptr<Source> Source::OpenSimulated(std::shared_ptr<cdareader::sim::VirtualDisc> disc,
                                              const SimulatedDriveOptions& sim,
                                              uint32_t defaultJitter, std::string& error) {
  std::unique_ptr<Source> source(new Source());
  source->simulated_ = true;
  source->letter_ = kSimulatedLetter;
  source->platform_ = std::make_unique<SimulatedPlatform>();
  SimulatedPlatform& platform = *source->platform_;
  // cdar reads the drive's counters and its last command only: a short window of records
  // keeps a rip's memory small.
  platform.SetRecordLimit(kRecordWindow);
  SimulatedDrive& drive = platform.AddDrive(kSimulatedLetter, std::move(disc));
  if (sim.transport == cdareader::TransportKind::Aspi) {
    // Windows 98 with an ASPI manager, the drive at adapter 0, target 0.
    platform.version.platformId = 1;
    platform.version.major = 4;
    platform.version.servicePack = " A ";
    platform.aspiManager = cdareader::sim::AspiManagerKind::Complete;
    platform.PlaceOnBus(kSimulatedLetter, 0, 0, 0);
  } else {
    // Windows 2000: SCSI pass-through.
    platform.version.platformId = 2;
    platform.version.major = 5;
  }
  const uint64_t seed = sim.seed.value_or(1);
  drive.faults.jitterBytes = sim.jitterBytes.value_or(defaultJitter);
  drive.faults.jitterRate = sim.jitterRate;
  drive.faults.jitterInSamples = sim.jitterInSamples;
  drive.faults.constantOffset = sim.offsetBytes;
  drive.faults.jitterSeed = seed;
  drive.faults.readFailureRate = sim.readErrorRate;
  drive.faults.failureSeed = seed ^ kFailureSeedSalt;
  drive.faults.cache = sim.cache;
  drive.faults.corruptionRate = sim.corruptionRate;
  drive.faults.corruptionSeed = seed ^ kCorruptionSeedSalt;
  drive.faults.damage = sim.damage;
  drive.faults.damageSeed = seed ^ kDamageSeedSalt;
  drive.faults.c2 = sim.c2;
  drive.faults.c2MissShare = sim.c2MissShare;
  drive.faults.c2Seed = seed ^ kC2SeedSalt;
  drive.faults.cdTextDamage = sim.cdTextDamage;
  drive.faults.cdTextDamageSeed = seed ^ kCdTextDamageSeedSalt;
  drive.faults.qDamageRate = sim.qDamage;
  drive.faults.qDamageSeed = seed ^ kQDamageSeedSalt;
  drive.faults.formattedQRefused = sim.formattedQRefused;
  drive.faults.rawPwRefused = sim.rawPwRefused;
  if (!sim.vendor.empty()) {
    // Without the CD-DA bit of the capabilities page the vendor table picks the read form,
    // and the drive takes whichever it picks.
    drive.identity.vendor = sim.vendor;
    drive.identity.product = sim.product;
    drive.cdDaSupported = false;
    drive.acceptedReads = cdareader::sim::kAllReadForms;
  }
  cdareader::CdAudioReader* object = cdareader::CdAudioReader::Create(platform);
  source->reader_ = object != nullptr ? object->Interface() : nullptr;
  if (!source->Initialize(error)) {
    if (!sim.vendor.empty())
      error += "\ncdar: the simulated drive reports no CD-DA capability, so its vendor \"" +
               sim.vendor + "\" has to choose the read command";
    return nullptr;
  }
  return source;
}

std::unique_ptr<Source> Source::OpenImage(const std::string& cuePath,
                                          const SimulatedDriveOptions& sim, std::string& error) {
  std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::FromCue(cuePath, error);
  if (disc == nullptr) return nullptr;
  // How the sheet was read where it was not as written: a file found in another case.
  for (const std::string& note : disc->notes())
    std::fprintf(stderr, "cdar: note: %s\n", note.c_str());
  return OpenSimulated(std::move(disc), sim, 0, error);
}

std::unique_ptr<Source> OpenSource(const Options& options, std::string& error) {
  if (!options.imagePath.empty()) return Source::OpenImage(options.imagePath, options.sim, error);
  if (!options.drivePath.empty()) return Source::OpenDevice(options.drivePath, error);
  return Source::OpenDrive(options.driveLetter, error);
}

std::string Source::DriveReport(uint64_t audioSectors) const {
  if (!simulated_) return "";
  const SimulatedDrive& drive = *platform_->Drive(letter_);
  const uint64_t failed = drive.readCommands - drive.startErrors.total();
  std::string report = "simulated drive: " + std::to_string(drive.readCommands) +
                       " read commands, " + std::to_string(failed) + " failed";
  const cdareader::sim::DriveCache& cache = drive.faults.cache;
  if (cache.kind != cdareader::sim::CacheKind::None || cache.readAhead > 0)
    report += ", " + std::to_string(drive.cacheHits) + " answered from its cache";
  if (drive.faults.corruptionRate > 0)
    report += ", " + std::to_string(drive.corruptedSectors) + " sectors delivered corrupted";
  if (!drive.faults.damage.empty())
    report += ", " + std::to_string(drive.damagedSectors) + " damaged sectors delivered wrong, " +
              std::to_string(drive.mediumErrors) + " medium errors";
  // Sectors read ahead come back wrong as any others, and reach the host from the cache.
  if (drive.cachedWrongSectors > 0)
    report += ", " + std::to_string(drive.cachedWrongSectors) + " wrong sectors from its cache";
  if (drive.faults.c2 == cdareader::sim::C2Mode::Absent) {
    report += ", no C2 pointers";
  } else if (drive.faults.c2 == cdareader::sim::C2Mode::Partial) {
    char share[96];
    std::snprintf(share, sizeof share, ", C2 pointers that leave %g of the wrong sectors unflagged",
                  drive.faults.c2MissShare);
    report += share;
  }
  if (drive.c2FlaggedSectors > 0)
    report += ", " + std::to_string(drive.c2FlaggedSectors) + " sectors flagged by C2";
  report += "; " + ReadCommandText();
  // The drive's own clock: the time a drive of its speed, seeks and command costs would have
  // taken, against one pass over the audio at its top speed.
  char time[160];
  const double seconds = double(drive.simulatedMicroseconds()) / 1e6;
  const double ideal =
      double(cdareader::sim::TransferNanoseconds(audioSectors, drive.maxReadSpeed)) / 1e9;
  const double speed = double(drive.maxReadSpeed) / 176.4;  // kB/s of 1x
  if (audioSectors > 0 && ideal > 0)
    std::snprintf(time, sizeof time,
                  "\nsimulated drive time: %.2f s, %.2fx the %.2f s of one pass over the audio "
                  "at %.0fx",
                  seconds, seconds / ideal, ideal, speed);
  else
    std::snprintf(time, sizeof time, "\nsimulated drive time: %.2f s", seconds);
  return report + time;
}

std::string Source::ReadCommandText() const {
  const SimulatedDrive& drive = *platform_->Drive(letter_);
  const bool aspi = !platform_->commands.empty() &&
                    platform_->commands.back().transport == cdareader::TransportKind::Aspi;
  return std::string(ReadFormName(drive.lastReadForm)) + " over " +
         (aspi ? "ASPI" : "SCSI pass-through");
}

std::string Source::DriveDescription() const {
  std::string text = std::string(1, letter_) + ":";
  if (!simulated_) {
    const std::string model = DriveModel(letter_);
    return text + " " + (model.empty() ? "(vendor and model not known)" : model);
  }
  const cdareader::sim::DriveIdentity& id = platform_->Drive(letter_)->identity;
  return text + " " + id.vendor + " " + id.product + " " + id.revision + " (simulated; " +
         ReadCommandText() + ")";
}

}  // namespace cdar
