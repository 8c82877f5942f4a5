// The read path of an engine object: the host's reads (ReadAudio), the sizes of each read
// command (SetReadSize, SetTransferSize), the read offset, the read mode, the report of what
// reading a range took, and the calibration that raises the overlap by trial reads when a
// disc is opened (calibration.cpp).
//
// The host's reads form one stream per range. Each request is a sequence of steps, each a
// function of its own: plan where the read goes (stream_position.h), read it within the audio
// (drive_reads.h), place it (the arithmetic place, which a stream's first read has proven by
// the vote of independent reads, anchor.h, and every later read by finding the retained tail
// of the read before at one place only, overlap.h), deliver it and retain its tail, and count.
// Reads that verify others come from the disc: the drive's cache is probed once per disc and
// emptied where it could answer (cache_probe.h). In secure mode every sector is confirmed
// besides (secure_read.h). A range that starts where the stream read before it ended goes on
// with that stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/disc.h"
#include "extract/anchor.h"
#include "extract/cache_probe.h"
#include "extract/drive_reads.h"
#include "extract/overlap.h"
#include "extract/secure_read.h"
#include "extract/stream_position.h"
#include "platform/platform.h"

namespace cdareader {

constexpr uint32_t kDefaultSectorsPerRead = 27;
// Sectors of one read command, both overlaps included, unless SetTransferSize raised it: the
// most that fits the 64 KB every transport carries.
constexpr uint32_t kCommandCeiling = 27;
// The most SetTransferSize grants per command. ASPI managers carry 64 KB per request; the
// pass-through requests (NT's, and SG_IO on Linux) carry 1 MB on SATA adapters. Drives and
// adapters that take less refuse the command, and the read path halves its size until they
// take it (see ReadAudio).
constexpr uint32_t kMaxAspiTransferSectors = kCommandCeiling;
constexpr uint32_t kMaxPassThroughTransferSectors = CDAR_MAX_TRANSFER_SECTORS;
static_assert(kMaxPassThroughTransferSectors == 1024 * 1024 / 2352);
constexpr int kReadAttempts = 3;   // per read command, in a row, without delay
constexpr int kVerifyReReads = 4;  // re-reads of a read whose overlap is not found
constexpr int32_t kMaxReadOffsetSamples = 5880;

class ReadPath final : public StreamSource {
 public:
  ReadPath(DriveCommands& commands, Disc& disc, Platform& platform)
      : commands_(commands),
        disc_(disc),
        platform_(platform),
        reads_(commands, disc, platform, report_),
        secure_(*this, reads_, platform) {
    report_ = EmptyReport();
  }
  ~ReadPath() { ReleaseBuffers(); }
  ReadPath(const ReadPath&) = delete;
  ReadPath& operator=(const ReadPath&) = delete;

  // The slots of the interfaces that read, size and report (see the public header).
  int32_t ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead);
  int32_t SetReadSize(uint32_t total, uint32_t overlap);
  int32_t SetTransferSize(uint32_t sectors, uint32_t* granted);
  int32_t SetReadOffset(int32_t samples);
  int32_t SetReadMode(uint32_t mode, uint32_t retries);
  int32_t GetReadReport(CdarReadReport* report) const;
  int32_t GetC2Map(uint8_t* map, uint32_t bytes, uint32_t* sectors) const;

  // Reads count new sectors of the range into destination. count comes back as the sectors
  // delivered: 0 at the end of the range and after a failure; unchanged when the object is
  // busy (STATUS_BUSY).
  int32_t ReadCorrected(uint8_t* destination, uint32_t& count);

  // The overlap within 0 to 13 sectors, with the new sectors per read fitted so that a
  // command stays within 27 sectors. E_INVALIDARG outside the limit.
  int32_t SetOverlap(int16_t overlap);

  // Trial-reads the last audio track, then the first track, positioning through the object's
  // own interface, raising the overlap while trials fail. A track too short for the trials
  // gives way to the nearest range of the disc's audio that has room; a disc with room
  // nowhere is opened without trials. total: the sectors of one read command, both overlaps
  // included. S_OK or STATUS_CALIBRATION_FAILED.
  int32_t Calibrate(ICdAudioReader& self, uint32_t total);

  // One trial: a priming request and up to three measuring ones of n new sectors, the data
  // thrown away. False when a read failed, memory ran out or the range ended before the third
  // request; busy is set, and nothing read, when the object was busy.
  bool TrialRead(uint32_t newSectors, bool& busy);

  // After the disc positioned a new range: the stream read before it goes on when the range
  // starts where that stream ended (with the same offset); otherwise the next read starts a
  // fresh stream. The report starts over either way.
  void Positioned();
  // A new disc: no stream goes on, and what was learned of the drive is forgotten.
  void ResetStream();
  // Frees the overlap buffers and the work buffers; run by the engine object's teardown.
  void ReleaseBuffers();
  // Initialize's reset of the read sizes and mode, without touching the buffers.
  void ResetSizes() {
    overlap_.overlapSectors = 0;
    sectorsPerRead_ = kDefaultSectorsPerRead;
    commandCeiling_ = kCommandCeiling;
    mode_ = nextMode_ = CDAR_READ_BURST;
    retries_ = nextRetries_ = CDAR_DEFAULT_RETRIES;
  }
  // The sectors a read command may hold, both overlaps included: kCommandCeiling, or what
  // SetTransferSize granted.
  uint32_t commandCeiling() const { return commandCeiling_; }

  const OverlapState& overlap() const { return overlap_; }
  const uint8_t* workBuffer() const { return work_; }
  const uint8_t* scratchBuffer() const { return scratch_; }
  uint32_t overlapSectors() const { return overlap_.overlapSectors; }
  uint32_t sectorsPerRead() const { return sectorsPerRead_; }
  bool firstReadPending() const { return firstReadPending_; }
  const CdarReadReport& report() const { return report_; }

  // StreamSource: the stream's next sectors for secure mode's first reads.
  bool ReadStream(uint8_t* destination, uint32_t n, uint8_t* c2, uint32_t& handed) override;
  const AudioRun& Run() const override { return run_; }
  const CacheModel& Cache() override;
  Scratch ScratchSpace() override;
  uint32_t CommandSectors() const override { return commandCeiling_; }
  uint32_t StreamOverlap() const override { return overlap_.overlapSectors; }
  int64_t StreamByteOf(uint32_t sector) const override { return position_.ByteOf(sector); }
  void ProbeOnce() override;

  // Set while a read or a trial read runs: a second one is turned away.
  std::atomic<bool> busy{false};

 private:
  // Where a trial request reads: count sectors from the range position, n of them delivered.
  struct Request {
    uint32_t n;
    uint32_t count;
  };
  // The fill of the retained bytes: silence at their start and at their end that no read
  // returned (before the disc's first sector, after its audio).
  struct RetainedFill {
    uint32_t head = 0;
    uint32_t tail = 0;
  };
  // What the drive is known to do on this disc.
  struct DriveRecord {
    bool probed = false;
    CacheModel cache;
    JitterRecord jitter = JitterRecord::Unknown;
  };

  // The report of a range nothing has been read of, with what is known of the drive.
  CdarReadReport EmptyReport() const;

 public:
  // What reading has found of the drive on this disc: its cache, jitter and C2 pointers.
  void DescribeDrive(CdarDriveInfo& info) const;

 private:
  // Sets busy and returns true, or returns false when it was already set: one atomic step.
  bool EnterRead() { return !busy.exchange(true); }
  void LeaveRead() { busy.store(false); }

  bool HaveOverlapBuffer();
  uint8_t* WorkBuffer(size_t sectors, bool c2);
  void ReleaseOverlapBuffers();
  bool GrowOverlapBuffer(uint32_t sectors);
  bool HaveScratch();

  // The trial reads' request step, as the calibration has always read: the request of n new
  // sectors at the range position cut to the range's end (and n with it), read with up to
  // three attempts, then aligned and retained.
  Request Plan(uint32_t n, bool first) const;
  bool Run(uint8_t* work, const Request& request, bool first);
  // The range of the disc's audio the calibration's phase reads for a track: the track when it
  // has room for a trial of n new sectors, else the nearest audio run that has; false when
  // none has.
  bool TrialRange(ICdAudioReader& self, uint32_t track, uint32_t n);

  // The host's request steps.
  // The audio the range lies in, where reads may go.
  void UpdateRun();
  // Delivers the sectors a large command read beyond the host's last request.
  uint32_t DeliverAhead(uint8_t* destination, uint32_t n, uint8_t* c2);
  // Delivers the range's last sectors from the retained overlap, without a command.
  uint32_t DeliverRetained(uint8_t* destination, uint32_t n);
  // A stream's first read: read, probe the drive's cache once per disc, place by arithmetic
  // and prove the place by the vote of a group. at: where the stream's byte lies in work.
  bool ReadFirst(uint8_t* work, Span& span, int64_t expected, int64_t& at, uint8_t* c2,
                 int64_t deliverBytes);
  // A later read: read and place by the retained tail, read again (past the cache) while it
  // is found nowhere, and count a join it cannot verify.
  bool ReadJoined(uint8_t* work, Span& span, int64_t expected, int64_t& at, uint8_t* c2,
                  int64_t deliverBytes);
  // Of the first bytes stream bytes of a read placed at at, those that lie in the audio of the
  // run and yet were not returned by the drive (a drive that began early at the run's end),
  // but for the first before bytes, which the retained tail holds.
  int64_t MissedAudio(const Span& span, int64_t at, int64_t bytes, int64_t before) const;
  // Reads the span again, places it on the read in work and takes it when it misses less.
  bool ReadAgainPlaced(uint8_t* work, Span& span, int64_t& at, uint8_t* c2, int64_t deliverBytes);
  // A stream whose place is not proven (its start was in silence, or a join in silence on a
  // drive that jitters) proves it by a vote at this read; a place found wrong is corrected
  // and the stretch since counted as a restart.
  void ProvePlace(uint8_t* work, const Span& span, int64_t& at, bool joined);
  // Notes bytes delivered for the proof of the stream's place.
  void NoteDelivered(const uint8_t* bytes, size_t count);
  // The drive's record after a read was seen to begin elsewhere than asked.
  void SeenToJitter();
  // Copies the stream's bytes [from, from + bytes) of a read placed at at (where the stream's
  // byte 0 lies in work) to out: the bytes before work from the retained tail, those past it
  // or in its fill as silence. Returns the silence bytes that were not read.
  uint32_t CopyPlaced(uint8_t* out, const uint8_t* work, const Span& span, int64_t at, int64_t from,
                      int64_t bytes) const;
  // Retains the ov sectors that follow the n delivered ones.
  void RetainAfter(const uint8_t* work, const Span& span, int64_t at, uint32_t n);
  // A restart of the stream at lba, counted in the report.
  void CountRestart(uint32_t lba);
  // The C2 bits of the sectors delivered, for GetC2Map.
  void KeepC2(const uint8_t* c2, uint32_t sectors, bool append);

  DriveCommands& commands_;
  Disc& disc_;
  Platform& platform_;
  CdarReadReport report_ = {};
  DriveReads reads_;
  SecureReader secure_;
  OverlapState overlap_;
  RetainedFill retainedFill_;
  StreamPosition position_;
  AudioRun run_;
  DriveRecord drive_;
  uint8_t* work_ = nullptr;  // the host's reads' work buffer, of workSectors_ sectors
  size_t workSectors_ = 0;
  uint8_t* workC2_ = nullptr;   // its C2 bits, when the stream reads them
  uint8_t* scratch_ = nullptr;  // the probe's, the defeats' and the anchoring's reads
  // Sectors of the stream read ahead by a large command, from the host's next sector on, at
  // work_'s byte aheadAt_; the retained tail follows them.
  uint32_t aheadSectors_ = 0;
  int64_t aheadAt_ = 0;
  Span aheadSpan_;  // the read they came with
  // The stream: the sector it began at, and the next it reads.
  uint32_t streamStart_ = 0;
  uint32_t streamAt_ = 0;
  uint32_t sectorsPerRead_ = kDefaultSectorsPerRead;  // new sectors per read command
  uint32_t commandCeiling_ = kCommandCeiling;
  // After a read the disc failed (MEDIUM ERROR), commands of at most shortCommand_ sectors (0:
  // the size in force): each failure makes them smaller, each read that succeeds twice as
  // large, so that the stream gets through a damaged stretch in pieces.
  uint32_t shortCommand_ = 0;
  bool firstReadPending_ = true;
  // Whether the stream's place is proven (anchor.h).
  PlaceProof proof_;
  // The read mode: the one in force for the range, and the one SetReadMode set for the next.
  uint32_t mode_ = CDAR_READ_BURST;
  uint32_t nextMode_ = CDAR_READ_BURST;
  uint32_t retries_ = CDAR_DEFAULT_RETRIES;
  uint32_t nextRetries_ = CDAR_DEFAULT_RETRIES;
  uint32_t secureRetries_ = 0;  // those the secure reading under way began with
  // The C2 bits of the last ReadAudio's sectors.
  uint8_t* c2Map_ = nullptr;
  uint32_t c2MapSectors_ = 0;
  uint32_t c2MapRoom_ = 0;
  bool c2MapWhole_ = true;  // every sector this ReadAudio delivered came with its bits
};

}  // namespace cdareader
