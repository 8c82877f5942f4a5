// A CD drive that decodes the command blocks the engine sends and answers like a real one:
// INQUIRY, MODE SENSE(10) of the capabilities page, READ TOC (the table of contents, the
// session information and the CD-Text), READ SUB-CHANNEL (the disc's catalogue number and the
// tracks' ISRCs), SET CD SPEED and whichever of the five audio read forms it is set to accept,
// READ CD also with the C2 error pointers of each sector. Everything else gets CHECK CONDITION
// with ILLEGAL REQUEST sense. Faults are seeded settings of the drive (drive_faults.h); its
// cache holds sectors as it delivered them (sector_cache.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/drive_faults.h"
#include "sim/drive_timing.h"
#include "sim/q_subchannel.h"
#include "sim/recent_log.h"
#include "sim/sector_cache.h"
#include "sim/sector_faults.h"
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
  // Reads whose first sector was in the cache (those continued from the disc included).
  uint32_t cacheHits = 0;
  // Reads that went to the disc for some of their sectors: those whose first sector was not
  // cached and cache hits continued from the disc, those failing on a damaged sector included.
  uint32_t physicalReads = 0;
  uint64_t discSectors = 0;       // sectors read from the disc, requested and read ahead
  uint64_t readAheadSectors = 0;  // of those, read ahead into the cache
  // Reads from the disc that delivered a corrupted sector, and the corrupted sectors they
  // delivered; damaged sectors that reads from the disc delivered wrong; sectors delivered from the
  // cache that hold wrong bytes (corruption or damage of the read that filled the slot).
  uint32_t corruptedReads = 0;
  uint64_t corruptedSectors = 0;
  uint64_t damagedSectors = 0;
  uint64_t cachedWrongSectors = 0;
  // Read commands answered with MEDIUM ERROR: failing reads, damaged sectors, an image file
  // that no longer holds the sectors.
  uint32_t mediumErrors = 0;
  // Sectors delivered with some C2 bit set, by reads that asked for the C2 bits.
  uint64_t c2FlaggedSectors = 0;
  // Q frames delivered (beside sectors, or as the current position), and of them damaged.
  uint64_t qFrames = 0;
  uint64_t damagedQFrames = 0;
  // The start error of each read command that succeeded (that of its first sector: a cache
  // hit's is the one that sector was read with) and the read speed of each SET CD SPEED
  // received, in order: the most recent ones, and the count of all.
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

  // The sector slots the cache holds, each as it was delivered; ClearCache empties it, as a
  // drive's cache is empty when a disc has just been loaded.
  const SectorCache& cacheContents() const { return cache_; }
  void ClearCache() { cache_.Clear(); }

 private:
  CommandResult Inquiry(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult ModeSense(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult ReadToc(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  CommandResult SessionInformation(bool msf, uint32_t allocation, uint8_t* data,
                                   uint32_t dataLength);
  CommandResult CdTextReplyOf(uint32_t allocation, uint8_t* data, uint32_t dataLength);
  CommandResult SetSpeed(const uint8_t* cdb);
  CommandResult ReadSubChannel(const uint8_t* cdb, uint8_t* data, uint32_t dataLength);
  // A read of count sectors from lba, each followed by errorBytes of C2 bits (0, kC2Bytes or
  // kC2BlockBytes) and subBytes of sub-channel (0, kFormattedQBytes or kRawPwBytes).
  CommandResult Read(uint32_t form, uint32_t lba, uint32_t count, uint32_t errorBytes,
                     uint8_t* data, uint32_t dataLength, uint32_t subBytes = 0);
  // The Q frame of a sector as this read delivers it: damaged at the fault's rate.
  QFrame DeliveredQ(int64_t lba);
  // Reads count sector slots from lba on the disc at a start error into out, with the wrong
  // bytes and C2 bits of their faults. False when an image file no longer holds them.
  bool ReadSectors(int64_t lba, uint32_t count, int32_t error, DeliveredSector* out);
  void ApplySectorFaults(int64_t lba, DeliveredSector& sector);
  // The first of count sectors from lba whose damage fails this read, if one does.
  const DamageStretch* DamageAt(int64_t lba);
  std::optional<int64_t> FailingDamagedSector(int64_t lba, uint32_t count);
  // The read-ahead after a read from the disc at a start error that ended before sector end.
  void ReadAhead(int64_t end, int32_t error, uint32_t speed);
  // Copies the sectors into the reply, each followed by its error field and its sub-channel,
  // cut to dataLength.
  CommandResult Deliver(int64_t first, uint32_t count, uint32_t errorBytes, uint32_t subBytes,
                        uint8_t* data, uint32_t dataLength);
  int32_t NextStartError();
  bool NextReadFails();

  std::mt19937_64 jitterRandom_{1};
  std::mt19937_64 failureRandom_{1};
  std::mt19937_64 corruptionRandom_{1};
  std::mt19937_64 damageRandom_{1};
  std::mt19937_64 c2Random_{1};
  std::mt19937_64 qRandom_{1};
  // The last sector a read delivered: READ SUB-CHANNEL's current position.
  int64_t lastDelivered_ = 0;
  bool seeded_ = false;
  size_t scriptedReads_ = 0;  // entries of faults.scriptedStartErrors used
  SectorCache cache_;
  // The sectors of the read in progress, and the disc's bytes of a read from the disc.
  std::vector<DeliveredSector> sectors_;
  std::vector<DeliveredSector> ahead_;
  std::vector<uint8_t> discBytes_;
  // The damage the disc's image marks, in the drive's own form, for the disc it was made of.
  std::vector<DamageStretch> discDamage_;
  const VirtualDisc* damageOf_ = nullptr;
  DriveClock clock_;
};

CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq = 0);

}  // namespace cdareader::sim
