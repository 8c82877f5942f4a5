/*
 * Opens the drive that cdar reads from and describes it in words. OpenSource picks one of the
 * opening functions; the real and the simulated path each create a reader, then meet in
 * Source::Initialize, which fetches the second interface and starts the drive. A failed opening
 * returns null with the reason in error, and the half-built Source releases what it had already
 * obtained. The reporting methods draw on two places: the library's drive record, and for a
 * simulated drive the counters kept in platform_.
 */
#include "source.h"

#include <cstdio>

#include "engine/cd_audio_reader.h"
#include "system.h"

namespace cdar {
namespace {

using cdareader::sim::SimulatedDrive;
using cdareader::sim::SimulatedPlatform;

// Both the drive added to the platform and letter_ use this letter, so platform_->Drive(letter_)
// finds the drive again later.
constexpr char kSimulatedLetter = 'D';
// The drive's read errors follow their own sequence, apart from the jitter's.
constexpr size_t kRecordWindow = 16;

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

// The library's own words for a status (GetStatusText), from an object made for the asking:
// it touches no drive until it is initialized.
std::string DescribeStatus(int32_t status) {
  // The bare number stays as the answer when no object can be made, the second interface is
  // missing or GetStatusText fails.
  std::string text = "status " + std::to_string(status);
  ICdAudioReader* reader = CreateInstance();
  void* second = nullptr;
  // QueryInterface hands out a reference of its own, so r and reader are each released once.
  if (reader != nullptr && reader->QueryInterface(&IID_ICdAudioReader2, &second) == S_OK) {
    auto* r = static_cast<ICdAudioReader2*>(second);
    char words[160];
    uint32_t length = sizeof words;
    if (r->GetStatusText(status, words, &length) == S_OK) text = words;
    r->Release();
  }
  if (reader != nullptr) reader->Release();
  return text;
}

// Two references are held, one from creation and one from QueryInterface, and either may be null
// after a failed opening. Members are destroyed after this body, so platform_ still exists while a
// simulated reader is released.
Source::~Source() {
  if (reader2_ != nullptr) reader2_->Release();
  if (reader_ != nullptr) reader_->Release();
}

// Expects reader_ and letter_ to be set; a null reader_ is reported here, so callers need not
// check what creation returned. On failure the pointers stay in place for the destructor.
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
  // Stored before the drive is initialized, because the failure branch below needs it to ask for
  // the table of contents.
  reader2_ = static_cast<ICdAudioReader2*>(second);
  const int32_t status = reader_->Initialize(0, letter_);
  if (status == S_OK) return true;
  // A disc of data alone is refused as not ready; its table of contents was read and says so.
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  if (status == STATUS_DISC_NOT_READY && reader2_->GetDiscToc(&toc) == S_OK && toc.trackCount > 0) {
    bool audio = false;
    for (uint32_t i = 0; i < toc.trackCount; ++i)
      audio = audio || (toc.tracks[i].control & CDAR_CONTROL_DATA) == 0;
    // One track with the data bit clear is enough to pass this by, and the general message with
    // the status follows. Without any, the user learns that the disc, not the drive, is the
    // obstacle.
    if (!audio) {
      error = std::string("no audio track: the disc in drive ") + letter_ + " holds " +
              std::to_string(toc.trackCount) +
              (toc.trackCount == 1 ? " data track" : " data tracks") + " only";
      return false;
    }
  }
  error = std::string("Initialize failed on drive ") + letter_ + ": " + DescribeStatus(status);
  return false;
}

std::unique_ptr<Source> Source::OpenDrive(char letter, std::string& error) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<Source> source(new Source());
  source->letter_ = letter != 0 ? letter : FirstCdDrive();
  if (source->letter_ == 0) {
    error = "no CD drive found";
    return nullptr;
  }
  source->reader_ = CreateInstance();
  if (!source->Initialize(error)) {
    // Asked only after a failure: DriveAccessHint tries the device itself, and an empty answer
    // means it found nothing to add. The hint goes on a line of its own with the program's prefix.
    const std::string hint = DriveAccessHint(source->letter_);
    if (!hint.empty()) error += "\ncdar: " + hint;
    return nullptr;
  }
  return source;
}

// DriveLetterOfDevice fills error itself when it fails. On Windows it refuses every path, so this
// way of opening works only elsewhere.
std::unique_ptr<Source> Source::OpenDevice(const std::string& path, std::string& error) {
  char letter = 0;
  if (!DriveLetterOfDevice(path, letter, error)) return nullptr;
  return OpenDrive(letter, error);
}

std::unique_ptr<Source> Source::OpenSimulated(std::shared_ptr<cdareader::sim::VirtualDisc> disc,
                                              const SimulatedDriveOptions& sim,
                                              uint32_t defaultJitter, std::string& error) {
  // The order matters below: platform first, then the drive and its faults, and last the reader,
  // which is created on that platform and initialized at once. A setting made after that would
  // come too late for the commands Initialize sends.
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
  // Without a seed the fixed number 1 is used, not a random one, so the default does not change
  // from run to run.
  SeedFaults(drive.faults, sim.seed.value_or(1));
  // value_or looks at whether the option was given, not at its value: an explicit 0 turns jitter
  // off even where defaultJitter is larger.
  drive.faults.jitterBytes = sim.jitterBytes.value_or(defaultJitter);
  drive.faults.jitterRate = sim.jitterRate;
  drive.faults.jitterInSamples = sim.jitterInSamples;
  drive.faults.constantOffset = sim.offsetBytes;
  drive.faults.readFailureRate = sim.readErrorRate;
  drive.faults.cache = sim.cache;
  drive.faults.corruptionRate = sim.corruptionRate;
  drive.faults.damage = sim.damage;
  drive.faults.c2 = sim.c2;
  drive.faults.c2MissShare = sim.c2MissShare;
  // Without this option both limits keep the values the drive was created with.
  if (sim.noOverread) {
    drive.faults.leadInReadable = 0;
    drive.faults.leadOutReadable = 0;
  }
  drive.faults.cdTextDamage = sim.cdTextDamage;
  drive.faults.qDamageRate = sim.qDamage;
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
  // Create may yield null; reader_ then becomes null too and Initialize turns that into its
  // out-of-memory message.
  cdareader::CdAudioReader* object = cdareader::CdAudioReader::Create(platform);
  source->reader_ = object != nullptr ? object->Interface() : nullptr;
  if (!source->Initialize(error)) {
    // Added to any failure with a chosen vendor, since the read command then depends on that name
    // and an unsuitable one is a likely cause.
    if (!sim.vendor.empty())
      error += "\ncdar: the simulated drive reports no CD-DA capability, so its vendor \"" +
               sim.vendor + "\" has to choose the read command";
    return nullptr;
  }
  return source;
}

// An image is read with no jitter unless the options ask for it, hence the default of 0 passed on.
std::unique_ptr<Source> Source::OpenImage(const std::string& cuePath,
                                          const SimulatedDriveOptions& sim, std::string& error) {
  std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::FromCue(cuePath, error);
  if (disc == nullptr) return nullptr;
  // How the sheet was read where it was not as written: a file found in another case.
  for (const std::string& note : disc->notes())
    std::fprintf(stderr, "cdar: note: %s\n", note.c_str());
  // The disc is given away here, so its notes have to be printed before this call.
  return OpenSimulated(std::move(disc), sim, 0, error);
}

// The first one given wins: an image, then a device path, then the letter, where 0 leaves the
// choice to FirstCdDrive.
std::unique_ptr<Source> OpenSource(const Options& options, std::string& error) {
  if (!options.imagePath.empty()) return Source::OpenImage(options.imagePath, options.sim, error);
  if (!options.drivePath.empty()) return Source::OpenDevice(options.drivePath, error);
  return Source::OpenDrive(options.driveLetter, error);
}

// Most clauses appear only when the matching fault or cache is set, so a plain simulated drive
// gets a short line. The clauses on wrong sectors from the cache and on C2 flags go by their
// counters instead.
std::string Source::DriveReport(uint64_t audioSectors) const {
  if (!simulated_) return "";
  const SimulatedDrive& drive = *platform_->Drive(letter_);
  // Commands with no entry in startErrors count as failed: 212 commands and a total of 209 give 3.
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
  // Any other mode adds no words about the pointers themselves.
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
  // 1x is 75 sectors of 2352 bytes a second, or 176.4 kB/s, so a top speed of 7056 kB/s is shown
  // as 40x.
  const double speed = double(drive.maxReadSpeed) / 176.4;  // kB/s of 1x
  // The ratio needs a time above zero to divide by; with no audio or no such time, the clock's
  // reading stands alone.
  if (audioSectors > 0 && ideal > 0)
    std::snprintf(time, sizeof time,
                  "\nsimulated drive time: %.2f s, %.2fx the %.2f s of one pass over the audio "
                  "at %.0fx",
                  seconds, seconds / ideal, ideal, speed);
  else
    std::snprintf(time, sizeof time, "\nsimulated drive time: %.2f s", seconds);
  return report + time;
}

// Needs platform_, so it may be called only on a simulated source; both callers check simulated_
// first. The transport is that of the newest command on record, which the short record window
// still holds, and with no record it reads as SCSI pass-through.
std::string Source::ReadCommandText() const {
  const SimulatedDrive& drive = *platform_->Drive(letter_);
  const bool aspi = !platform_->commands.empty() &&
                    platform_->commands.back().transport == cdareader::TransportKind::Aspi;
  return std::string(ReadFormName(drive.lastReadForm)) + " over " +
         (aspi ? "ASPI" : "SCSI pass-through");
}

std::optional<uint64_t> Source::DriveClockMicroseconds() const {
  if (!simulated_) return std::nullopt;
  return platform_->Drive(letter_)->simulatedMicroseconds();
}

// info is cleared first, so the caller's old contents are lost even when the result is false. The
// size is set after the clearing and before the library sees the structure.
bool Source::DriveInfo(CdarDriveInfo& info) const {
  info = {};
  info.size = sizeof info;
  return reader2_ != nullptr && reader2_->GetDriveInfo(&info) == S_OK;
}

std::string DriveAbilities(const CdarDriveInfo& info) {
  std::string text;
  switch (info.readCommand) {
    case CDAR_READ_FORM_READ_CD:
      text = "READ CD (0xBE)";
      break;
    case CDAR_READ_FORM_READ10:
      text = "READ(10) (0x28)";
      break;
    case CDAR_READ_FORM_D4_10:
      text = "vendor READ CD-DA, 10 bytes (0xD4)";
      break;
    case CDAR_READ_FORM_D4_12:
      text = "vendor READ CD-DA, 12 bytes (0xD4)";
      break;
    case CDAR_READ_FORM_D8:
      text = "vendor READ CD-DA (0xD8)";
      break;
    default:
      text = "no read command chosen";
  }
  // Collected before joining, so that the first ability follows "; " and the others ", ".
  // DriveDescription searches for that first "; " to cut the text, so the separators must not
  // change on one side alone.
  std::vector<std::string> can;
  if (info.capabilities & CDAR_DRIVE_NO_CAPABILITIES) can.push_back("no capabilities page");
  if (info.capabilities & CDAR_DRIVE_C2) can.push_back("C2 pointers");
  if (info.capabilities & CDAR_DRIVE_ACCURATE) can.push_back("accurate stream");
  if (info.capabilities & CDAR_DRIVE_CD_TEXT) can.push_back("CD-Text");
  // A cache kind outside the three named here adds nothing, which leaves the cache unmentioned
  // rather than denied.
  if (info.cacheKind == CDAR_CACHE_RECENT || info.cacheKind == CDAR_CACHE_SEGMENT)
    can.push_back("a cache of up to " + std::to_string(info.cacheSectors) + " sectors" +
                  (info.readAheadSectors > 0
                       ? ", reading " + std::to_string(info.readAheadSectors) + " ahead"
                       : std::string()));
  else if (info.cacheKind == CDAR_CACHE_NONE)
    can.push_back("no audio cache");
  for (size_t i = 0; i < can.size(); ++i) text += (i == 0 ? "; " : ", ") + can[i];
  return text;
}

std::string Source::DriveDescription() const {
  std::string text = std::string(1, letter_) + ":";
  CdarDriveInfo info;
  if (DriveInfo(info)) {
    text += " " + std::string(info.vendor) + " " + info.product + " " + info.revision;
    const std::string abilities = DriveAbilities(info);
    if (!simulated_) return text + " (" + abilities + ")";
    // The simulated drive's transport names its read command with the one it last used.
    const size_t rest = abilities.find("; ");
    // For "READ CD (0xBE); C2 pointers, CD-Text" the part from "; " on is kept and ReadCommandText
    // replaces what stands before it. With no abilities listed there is no "; " and nothing is
    // appended.
    return text + " (simulated; " + ReadCommandText() +
           (rest == std::string::npos ? std::string() : abilities.substr(rest)) + ")";
  }
  // Reached when the library gives no drive record. DriveModel then asks the system, and its empty
  // answer, the only one it has on Windows, becomes the words in brackets.
  const std::string model = DriveModel(letter_);
  return text + " " + (model.empty() ? "(vendor and model not known)" : model);
}

}  // namespace cdar
