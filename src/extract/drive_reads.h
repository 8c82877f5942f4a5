// The audio reads of the host's read path, through one function: a span of sectors read with
// up to three attempts, cut to the audio the range lies in (a read offset may reach before the
// disc's first sector or past its audio, where no command asks: those bytes are silence), with
// or without the drive's C2 error pointers, timed, counted in the read report and kept in a
// short history of what the drive has read, which tells whether its cache may still hold a
// sector (cache_probe.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/sector.h"
#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/disc.h"
#include "extract/c2_bits.h"
#include "extract/overlap.h"
#include "platform/platform.h"

namespace cdareader {

// A read of count sectors from lba (which may lie before LBA 0 or past the audio). After the
// read, the first head and the last tail bytes of the span are silence that was not read.
struct Span {
  int64_t lba = 0;
  uint32_t count = 0;
  uint32_t head = 0;
  uint32_t tail = 0;
};

// Where known bytes lie in a read of span, looked for only in what the drive returned: the
// read's fill is silence no drive delivered, and would differ from known bytes at its edge.
// expected and the place found are indexes in the whole read.
inline Placement PlaceInRead(const uint8_t* known, int64_t knownBytes, const uint8_t* work,
                             const Span& span, int64_t expected, int64_t window) {
  const int64_t head = span.head;
  const int64_t returned = int64_t{span.count} * kSectorBytes - span.head - span.tail;
  Placement placed =
      PlaceKnownBytes(known, knownBytes, work + head, returned, expected - head, window);
  placed.at = placed.kind == PlaceKind::Unique ? placed.at + head : expected;
  return placed;
}

// The sectors of the disc that reads may reach: [first, end).
struct AudioRun {
  int64_t first = 0;
  int64_t end = 0;
  int64_t sectors() const { return end - first; }
};

// What the drive has been asked to read lately, oldest first, and a running count of sectors
// read: enough to tell, for a cache of a known kind and size, whether a sector read before may
// still be held.
struct ReadHistory {
  static constexpr int kEntries = 64;
  struct Entry {
    int64_t lba = 0;
    uint32_t count = 0;
    uint64_t endTotal = 0;  // sectors read in all when this read ended
  };
  Entry entries[kEntries] = {};
  int size = 0;
  int next = 0;  // where the next entry goes
  uint64_t total = 0;

  void Add(int64_t lba, uint32_t count);
  // The i-th most recent entry (0: the last read).
  const Entry& Recent(int i) const { return entries[(next - 1 - i + 2 * kEntries) % kEntries]; }
  void Clear() { *this = ReadHistory(); }
};

// Why a read is made: a verifying read must come from the disc.
enum class ReadPurpose : uint8_t { Stream, ReRead, Verify, CacheDefeat, Probe, Anchor };

class DriveReads {
 public:
  DriveReads(DriveCommands& commands, Disc& disc, Platform& platform, CdarReadReport& report)
      : commands_(commands), disc_(disc), platform_(platform), report_(report) {}

  // Reads the part of span that lies in run into its place in work (span.count x 2352
  // bytes), the rest silence, with up to attempts commands; c2, when not null, receives
  // kC2BytesPerSector per sector of the span (zero where nothing was read). A request for 0
  // sectors is sent as it is. False when every attempt failed.
  bool Read(uint8_t* work, Span& span, const AudioRun& run, int attempts, ReadPurpose purpose,
            uint8_t* c2 = nullptr);
  // The time the last command took, in microseconds of the platform's clock.
  uint64_t lastMicroseconds() const { return lastMicroseconds_; }
  // The last Read failed with MEDIUM ERROR: the disc could not be read there, whatever the
  // command's size.
  bool mediumFailure() const { return mediumFailure_; }
  // The sector the drive named as the one it failed at, within the read; -1 when it named
  // none.
  int64_t failingLba() const { return failingLba_; }

  // The drive answers READ CD with C2 error pointers: its capabilities say so and it has not
  // refused them on this disc.
  bool C2Available() const { return commands_.c2Supported && !c2Refused_; }
  void NewDisc() {
    history.Clear();
    c2Refused_ = false;
  }

  char letter() const { return disc_.driveLetter(); }
  Platform& platform() { return platform_; }
  CdarReadReport& report() { return report_; }

  ReadHistory history;

 private:
  bool Send(uint8_t* work, int64_t lba, uint32_t count, uint8_t* c2);

  DriveCommands& commands_;
  Disc& disc_;
  Platform& platform_;
  CdarReadReport& report_;
  uint64_t lastMicroseconds_ = 0;
  bool c2Refused_ = false;
  bool mediumFailure_ = false;
  int64_t failingLba_ = -1;
};

}  // namespace cdareader
