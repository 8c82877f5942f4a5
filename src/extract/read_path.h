// The read path of an engine object: the host's reads (ReadAudio), the sizes of each read
// command (SetReadSize, the overlap and the new sectors per read), and the calibration that
// raises the overlap by trial reads when a disc is opened. The host's reads and the trial
// reads share one request step: read the new sectors plus overlap at the range's position,
// with up to three attempts, then align on the retained tail of the previous read.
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
constexpr int kReadAttempts = 3;  // per read command, in a row, without delay

class ReadPath {
 public:
  ReadPath(DriveCommands& commands, Disc& disc, Platform& platform)
      : commands_(commands), disc_(disc), platform_(platform) {}
  ~ReadPath() { ReleaseBuffers(); }
  ReadPath(const ReadPath&) = delete;
  ReadPath& operator=(const ReadPath&) = delete;

  // The slots of the interface that read and size (see the public header).
  int32_t ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead);
  int32_t SetReadSize(uint32_t total, uint32_t overlap);

  // Reads count new sectors plus overlap at the range position, aligns them and copies them
  // to destination. count comes back as the sectors delivered: 0 at the end of the range and
  // after a failure; unchanged when the object is busy (STATUS_BUSY).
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

  // After positioning: the next read primes the overlap afresh.
  void ArmFirstRead() {
    firstReadPending_ = true;
    overlap_.retainedSectors = 0;
  }
  // Frees the overlap buffers; run by the engine object's teardown.
  void ReleaseBuffers();
  // Initialize's reset of the read sizes, without touching the buffers.
  void ResetSizes() {
    overlap_.overlapSectors = 0;
    sectorsPerRead_ = kDefaultSectorsPerRead;
  }

  const OverlapState& overlap() const { return overlap_; }
  uint32_t overlapSectors() const { return overlap_.overlapSectors; }
  uint32_t sectorsPerRead() const { return sectorsPerRead_; }
  bool firstReadPending() const { return firstReadPending_; }

  // Set while a read or a trial read runs: a second one is turned away.
  std::atomic<bool> busy{false};

 private:
  // Where a request reads: count sectors from the range position, n of them delivered.
  struct Request {
    uint32_t n;
    uint32_t count;
  };

  // Sets busy and returns true, or returns false when it was already set: one atomic step.
  bool EnterRead() { return !busy.exchange(true); }
  void LeaveRead() { busy.store(false); }

  bool HaveOverlapBuffer();
  void ReleaseOverlapBuffers();
  // The request of n new sectors at the range position, cut to the range's end (and n with
  // it). The position must lie inside the range.
  Request Plan(uint32_t n, bool first) const;
  // The request step: reads it into work (count sectors) with up to three attempts, then
  // aligns and retains. False when every attempt failed or shiftBuffer could not be had.
  bool Run(uint8_t* work, const Request& request, bool first);

  DriveCommands& commands_;
  Disc& disc_;
  Platform& platform_;
  OverlapState overlap_;
  uint32_t sectorsPerRead_ = kDefaultSectorsPerRead;  // new sectors per read command
  bool firstReadPending_ = true;
};

}  // namespace cdareader
