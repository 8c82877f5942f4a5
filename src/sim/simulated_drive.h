// A CD drive that decodes the command blocks the engine sends and answers like a real one:
// INQUIRY, MODE SENSE(10) of the capabilities page, READ TOC (the table of contents, the
// session information and the CD-Text), READ SUB-CHANNEL (the disc's catalogue number and the
// tracks' ISRCs), SET CD SPEED and whichever of the five audio read forms it is set to accept.
// Everything else gets CHECK CONDITION with ILLEGAL REQUEST sense. Faults are seeded settings of
// the drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/drive_timing.h"
#include "sim/recent_log.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {

// The five audio read forms, as bits of SimulatedDrive::acceptedReads.
enum ReadForm : uint32_t {
  kReadCd = 1u << 0,         // READ CD, 0xBE
  kRead10 = 1u << 1,         // READ(10), 0x28
  kVendorD4Short = 1u << 2,  // 0xD4, 10 bytes
  kVendorD4Long = 1u << 3,   // 0xD4, 12 bytes
  kVendorD8 = 1u << 4,       // 0xD8, 12 bytes
  kAllReadForms = 0x1F,
};

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr size_t kFixedSenseBytes = 18;

struct CommandResult {
  uint8_t status = kStatusGood;
  uint8_t sense[kFixedSenseBytes] = {};  // fixed format; all zero with good status
  uint32_t transferred = 0;              // data-in bytes written
};

// What the drive reports of itself in INQUIRY.
struct DriveIdentity {
  std::string vendor = "CDAREADR";         // 8 bytes, space padded
  std::string product = "VIRTUAL CD-ROM";  // 16 bytes, space padded
  std::string revision = "1.00";           // 4 bytes
  uint8_t deviceType = 5;                  // CD-ROM
  uint8_t ansiVersion = 0;                 // 0 for ATAPI drives, 2 for SCSI-2
};

struct DriveFaults {
  // Where each read command really starts: bytes before the requested sector (positive,
  // early) or after it (negative, late): constantOffset plus a seeded random error within
  // +-jitterBytes.
  int32_t constantOffset = 0;
  uint32_t jitterBytes = 0;
  uint64_t jitterSeed = 1;
  // The fraction of read commands that jitter; the others start at the constant offset.
  double jitterRate = 1.0;
  // jitterBytes counts 4-byte stereo samples: every error is a whole number of samples.
  bool jitterInSamples = false;
  // The errors (in bytes, added to constantOffset) of the next read commands, one each in
  // order, before any random one: a drive whose reads start exactly where a test says.
  std::vector<int32_t> scriptedStartErrors;

  // The drive keeps the first cacheSectors sectors of its last read and answers a read that
  // lies within them from there, with the bytes it delivered then. 0: no cache.
  uint32_t cacheSectors = 0;
  // The fraction of read commands whose bytes come back silently wrong: one byte changed, no
  // error reported.
  double corruptionRate = 0.0;
  uint64_t corruptionSeed = 1;

  // Read commands that fail with a medium error.
  bool failAllReads = false;
  uint32_t failFirstReads = 0;
  double readFailureRate = 0.0;  // fraction of read commands, seeded
  uint64_t failureSeed = 1;
  uint32_t failReadsAboveSectors = 0;  // 0: no limit; above it ILLEGAL REQUEST
  // Sectors of the lead-out the drive reads (as silence) after the disc's last sector, as
  // drives that can overread do; reads beyond are out of range.
  uint32_t leadOutReadable = 100;
  // Sectors before LBA 0 (track 1's first pregap, which holds silence) the drive reads; most
  // drives read none.
  uint32_t leadInReadable = 0;

  // READ TOC answers NOT READY to the next this many commands, or is refused as an invalid
  // operation code.
  uint32_t tocNotReadyTimes = 0;
  bool tocInvalidOpcode = false;
  // READ TOC format 1 (session information) is refused as an invalid field, as by drives
  // that know only the table of contents.
  bool sessionInfoRefused = false;
  // The share (0 to 1) of the CD-Text packs READ TOC format 5 delivers damaged, their CRC
  // failing, as drives deliver them, seeded.
  double cdTextDamage = 0.0;
  uint64_t cdTextDamageSeed = 1;
  // Replaces the READ TOC reply with these bytes (for malformed tables of contents).
  std::optional<std::vector<uint8_t>> tocReply;
  // Replaces the MODE SENSE(10) reply with these bytes.
  std::optional<std::vector<uint8_t>> modeSenseReply;

  bool setSpeedRefused = false;
  // READ SUB-CHANNEL is refused as an invalid operation code.
  bool subChannelRefused = false;
  bool inquiryFails = false;
  bool modeSenseFails = false;
};

class SimulatedDrive {
 public:
  SimulatedDrive() = default;
  explicit SimulatedDrive(std::shared_ptr<VirtualDisc> disc) : disc(std::move(disc)) {}

  // Runs one command block. data has room for dataLength bytes; for data-in the drive writes
  // at most that many.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, uint32_t dataLength);

  DriveIdentity identity;
  uint32_t acceptedReads = kReadCd;
  bool cdDaSupported = true;  // capabilities page byte 5 bit 0
  // Read speeds in kB/s (of 1000 bytes; 1x is 176.4): at most 48x, 4x until SET CD SPEED
  // raises it. The time model reads at the current speed.
  uint16_t maxReadSpeed = 8467;
  uint16_t currentReadSpeed = 706;
  // Length of the block descriptor the drive sends when DBD is clear; ignoresDbd sends it
  // even when DBD is set. fourByteHeader delivers the reply behind the 4-byte header of
  // MODE SENSE(6), as older NT systems did.
  uint8_t blockDescriptorBytes = 0;
  bool ignoresDbd = false;
  bool fourByteHeader = false;

  DriveFaults faults;
  // What each command costs in the drive's own time (see drive_timing.h).
  DriveTiming timing;
  std::shared_ptr<VirtualDisc> disc;  // null: no disc in the drive

  // Called before every command with its block. A result it returns is the drive's answer
  // (data written by the hook included); none lets the drive answer as usual. Lets a test
  // hold a command in flight or answer with sense data of its own.
  std::function<std::optional<CommandResult>(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                             uint32_t dataLength)>
      onCommand;

  // Counters.
  uint32_t readCommands = 0;
  uint32_t tocCommands = 0;
  uint32_t lastReadForm = 0;  // the ReadForm bit of the last read command
  uint32_t cacheHits = 0;     // reads answered from the cache
  uint32_t corruptedReads = 0;
  // The start error of each read command and the read speed of each SET CD SPEED received,
  // in order: the most recent ones, and the count of all.
  RecentLog<int32_t> startErrors;
  RecentLog<uint16_t> speedsSet;
  // The drive's own time: what every command so far took on a drive of these settings, in
  // microseconds, and where it went (in nanoseconds). Idle moves it on by time that passes
  // between commands (the simulated platform's sleeps call it).
  uint64_t simulatedMicroseconds() const { return clock_.Nanoseconds() / 1000; }
  const DriveTimeSpent& timeSpent() const { return clock_.spent(); }
  void Idle(std::chrono::microseconds duration) {
    if (duration.count() > 0) clock_.Idle(static_cast<uint64_t>(duration.count()) * 1000);
  }

  void SetRecordLimit(size_t entries) {
    startErrors.SetLimit(entries);
    speedsSet.SetLimit(entries);
  }

 private:
  CommandResult Inquiry(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult ModeSense(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult ReadToc(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult SessionInformation(bool msf, uint32_t allocation, uint8_t* data,
                                   uint32_t dataLength);
  CommandResult CdTextReplyOf(uint32_t allocation, uint8_t* data, uint32_t dataLength);
  CommandResult SetSpeed(const uint8_t* cdb);
  CommandResult ReadSubChannel(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult Read(uint32_t form, uint32_t lba, uint32_t count, uint8_t* data,
                     uint32_t dataLength);
  int32_t NextStartError();
  bool NextReadFails();

  std::mt19937_64 jitterRandom_{1};
  std::mt19937_64 failureRandom_{1};
  std::mt19937_64 corruptionRandom_{1};
  bool seeded_ = false;
  // The cache: the bytes the last read delivered for its first sectors.
  uint32_t cacheLba_ = 0;
  uint32_t cacheCount_ = 0;
  int32_t cacheError_ = 0;
  size_t scriptedReads_ = 0;  // entries of faults.scriptedStartErrors used
  std::vector<uint8_t> cache_;
  DriveClock clock_;
};

CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq = 0);

}  // namespace cdareader::sim
