// The read path of an engine object: the host's reads (ReadAudio), the sizes of each read
// command (SetReadSize, the overlap and the new sectors per read), the read-offset
// correction, the report of what reading a range took, and the calibration that raises the
// overlap by trial reads when a disc is opened.
//
// The host's reads form one stream per range: its first read is anchored by repeating it
// until reads agree where they start; every later read is aligned on the tail retained from
// the read before, and re-read when that tail is not found in it; the last read of a range
// reaches past the range's end where the disc has audio there, so that its end is aligned
// too. A range that starts where the stream read before it ended continues that stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/disc.h"
#include "extract/overlap.h"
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
constexpr int kReadAttempts = 3;     // per read command, in a row, without delay
constexpr int kVerifyReReads = 4;    // re-reads of a read whose overlap is not found
constexpr int kAnchorReads = 12;     // reads of a stream's first request at most
constexpr int kAnchorAgreement = 3;  // of them, this many must agree to anchor it
constexpr int32_t kMaxReadOffsetSamples = 5880;

class ReadPath {
 public:
  ReadPath(DriveCommands& commands, Disc& disc, Platform& platform)
      : commands_(commands), disc_(disc), platform_(platform) {}
  ~ReadPath() { ReleaseBuffers(); }
  ReadPath(const ReadPath&) = delete;
  ReadPath& operator=(const ReadPath&) = delete;

  // The slots of the interfaces that read, size and report (see the public header).
  int32_t ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead);
  int32_t SetReadSize(uint32_t total, uint32_t overlap);
  int32_t SetTransferSize(uint32_t sectors, uint32_t* granted);
  int32_t SetReadOffset(int32_t samples);
  int32_t GetReadReport(CdarReadReport* report) const;

  // Reads count new sectors of the range into destination. count comes back as the sectors
  // delivered: 0 at the end of the range and after a failure; unchanged when the object is
  // busy (STATUS_BUSY).
  int32_t ReadCorrected(uint8_t* destination, uint32_t& count);

  // The overlap within 0 to 13 sectors, with the new sectors per read fitted so that a
  // command stays within 27 sectors. E_INVALIDARG outside the limit.
  int32_t SetOverlap(int16_t overlap);

  // Trial-reads the last audio track, then the first track, positioning through the object's
  // own interface, raising the overlap while trials fail. total: the sectors of one read
  // command, both overlaps included. S_OK or STATUS_CALIBRATION_FAILED.
  int32_t Calibrate(ICdAudioReader& self, uint32_t total);

  // One trial: a priming request and up to three measuring ones of n new sectors, the data
  // thrown away. False when a read failed, memory ran out or the range ended before the third
  // request; busy is set, and nothing read, when the object was busy.
  bool TrialRead(uint32_t newSectors, bool& busy);

  // After the disc positioned a new range: the stream read before it goes on when the range
  // starts where that stream ended (with the same offset); otherwise the next read starts a
  // fresh stream. The report starts over either way.
  void Positioned();
  // A new disc: no stream goes on.
  void ResetStream();
  // Frees the overlap buffers and the work buffer; run by the engine object's teardown.
  void ReleaseBuffers();
  // Initialize's reset of the read sizes, without touching the buffers.
  void ResetSizes() {
    overlap_.overlapSectors = 0;
    sectorsPerRead_ = kDefaultSectorsPerRead;
    commandCeiling_ = kCommandCeiling;
  }
  // The sectors a read command may hold, both overlaps included: kCommandCeiling, or what
  // SetTransferSize granted.
  uint32_t commandCeiling() const { return commandCeiling_; }

  const OverlapState& overlap() const { return overlap_; }
  const uint8_t* workBuffer() const { return work_; }
  uint32_t overlapSectors() const { return overlap_.overlapSectors; }
  uint32_t sectorsPerRead() const { return sectorsPerRead_; }
  bool firstReadPending() const { return firstReadPending_; }
  const CdarReadReport& report() const { return report_; }

  // Set while a read or a trial read runs: a second one is turned away.
  std::atomic<bool> busy{false};

 private:
  // Where a trial request reads: count sectors from the range position, n of them delivered.
  struct Request {
    uint32_t n;
    uint32_t count;
  };
  // A host request read into work: count sectors from lba (which may lie before LBA 0), of
  // which the first head and the last tail bytes are silence standing for sectors that cannot
  // be read (before LBA 0, or past the audio the range lies in).
  struct Span {
    int64_t lba;
    uint32_t count;
    uint32_t head;
    uint32_t tail;
  };

  // The report of a range nothing has been read of.
  static CdarReadReport EmptyReport() {
    CdarReadReport report = {};
    report.size = sizeof report;
    report.firstUnverifiedLba = CDAR_NO_LBA;
    return report;
  }

  // Sets busy and returns true, or returns false when it was already set: one atomic step.
  bool EnterRead() { return !busy.exchange(true); }
  void LeaveRead() { busy.store(false); }

  bool HaveOverlapBuffer();
  void DropReadAhead();
  uint8_t* WorkBuffer(size_t sectors);
  void ReleaseOverlapBuffers();
  bool GrowOverlapBuffer(uint32_t sectors);

  // The trial reads' request step, as the calibration has always read: the request of n new
  // sectors at the range position cut to the range's end (and n with it), read with up to
  // three attempts, then aligned and retained.
  Request Plan(uint32_t n, bool first) const;
  bool Run(uint8_t* work, const Request& request, bool first);

  // The host's request steps. ReadSpan reads a span with up to three attempts per command;
  // ReadFirst anchors a stream's first request; ReadJoined aligns a later one on the retained
  // tail, re-reading it while the tail is not found. Each delivers n sectors at work's start.
  bool ReadSpan(uint8_t* work, Span& span);
  bool ReadFirst(uint8_t* work, Span& span, uint32_t n, uint32_t shiftBytes);
  bool ReadJoined(uint8_t* work, Span& span, uint32_t n);
  // Reads one sector far from lba, so that a drive's cache of the sectors around lba does not
  // answer their next read.
  void DefeatCache(int64_t lba);
  // Counts the silence of a span that lands in the delivered bytes, work[from .. from + bytes)
  // before work was moved, and notes the silence among the retained bytes.
  void CountFill(const Span& span, int64_t from, uint32_t n, int64_t retainedFrom);

  DriveCommands& commands_;
  Disc& disc_;
  Platform& platform_;
  OverlapState overlap_;
  uint8_t* work_ = nullptr;  // the host's reads' work buffer, of workSectors_ sectors
  size_t workSectors_ = 0;
  // Sectors of the stream read ahead by a large command, from the host's next sector on, at
  // work_'s sector aheadFrom_; the retained tail follows them.
  uint32_t aheadSectors_ = 0;
  uint32_t aheadFrom_ = 0;
  uint32_t sectorsPerRead_ = kDefaultSectorsPerRead;  // new sectors per read command
  uint32_t commandCeiling_ = kCommandCeiling;
  bool firstReadPending_ = true;
  int32_t readOffsetBytes_ = 0;    // as SetReadOffset set it, for the next stream
  int32_t streamOffsetBytes_ = 0;  // in force for the current stream
  bool streamLive_ = false;        // the host has read the stream; its tail may go on
  uint32_t streamNext_ = 0;        // the first sector the stream has not delivered
  bool anchored_ = false;
  uint32_t retainedSilence_ = 0;  // bytes at the end of the retained ones that were not read
  CdarReadReport report_ = EmptyReport();
};

}  // namespace cdareader
