// The time a simulated drive takes: a clock of its own, in nanoseconds, that every command
// moves on by what a real drive of its settings would spend on it. It never sleeps and never
// touches the platform's clock (the ASPI completions run on that); it adds up what a rip would
// cost on real hardware, deterministically, so that benchmarks can compare read strategies.
//
// The model, with its defaults (those of a current 48x drive, see DriveTiming):
// - every command costs a fixed overhead (the command phase, the drive's firmware, the status);
// - a read answered from the drive's cache costs nothing more; sectors it reads ahead into the
//   cache cost their transfer as the read from the disc before them ends;
// - a read from the disc first spins the motor up when it has been idle a while, then moves
//   the head: nothing when the read starts where the last one ended, a seek that grows with
//   the square root of the distance otherwise (or, for a short gap ahead, the time to read
//   through it, when that is less), then transfers its sectors at the read speed in force
//   (the drive's current read speed, which SET CD SPEED sets, within its maximum). The speed
//   is the same over the whole disc, as on a drive reading at constant linear velocity.
#pragma once

#include <cstdint>

namespace cdareader::sim {

// Bytes per second of 1x, as drives count read speeds (kB/s of 1000 bytes): 75 sectors.
constexpr uint32_t kSingleSpeedBytesPerSecond = 75 * 2352;

struct DriveTiming {
  // The command phase, firmware and status of any command: ATAPI drives take 0.1 to 1 ms.
  uint32_t commandMicroseconds = 300;
  // The shortest seek (the head's settling and, on average, half a turn of the disc) and a
  // full stroke, from the disc's first sector to sector fullStrokeSectors (80 minutes); a
  // seek of d sectors takes seek + (fullStroke - seek) * sqrt(d / fullStrokeSectors).
  uint32_t seekMicroseconds = 3000;
  uint32_t fullStrokeMicroseconds = 120000;
  uint32_t fullStrokeSectors = 360000;
  // The motor stops after this much idle time (no read from the disc) and takes spinUp to
  // come back to speed at the next read from the disc.
  uint64_t spinDownAfterMicroseconds = 10000000;
  uint32_t spinUpMicroseconds = 1500000;
};

// Where a drive's time went, in nanoseconds.
struct DriveTimeSpent {
  uint64_t commands = 0;  // the fixed overhead of every command
  uint64_t seeks = 0;     // moving the head (and reading through short gaps ahead)
  uint64_t media = 0;     // transferring sectors from the disc
  uint64_t spinUps = 0;   // bringing the motor back to speed
  uint64_t idle = 0;      // time the host spent between commands (Idle)
  uint32_t seekCount = 0;
  uint32_t spinUpCount = 0;

  uint64_t Total() const { return commands + seeks + media + spinUps + idle; }
};

// Nanoseconds of a seek over a distance in sectors (0: none).
uint64_t SeekNanoseconds(const DriveTiming& timing, uint64_t sectors);
// Nanoseconds to transfer sectors at a read speed in kB/s (below 1x counts as 1x).
uint64_t TransferNanoseconds(uint64_t sectors, uint32_t speedKilobytes);

// A drive's clock: the head's position, the motor's state and the time spent.
class DriveClock {
 public:
  // Any command: its fixed overhead.
  void Command(const DriveTiming& timing);
  // A read of count sectors from lba on the disc at a read speed in kB/s: spin-up, seek and
  // transfer as the model says; the head ends after the last sector read.
  void ReadFromDisc(const DriveTiming& timing, int64_t lba, uint32_t count,
                    uint32_t speedKilobytes);
  // Time passing with no command, as while a host works or sleeps.
  void Idle(uint64_t nanoseconds);

  const DriveTimeSpent& spent() const { return spent_; }
  uint64_t Nanoseconds() const { return spent_.Total(); }

 private:
  DriveTimeSpent spent_;
  int64_t head_ = 0;             // the sector after the last one read from the disc
  uint64_t lastDiscAccess_ = 0;  // the clock when that read ended; the motor then ran
};

}  // namespace cdareader::sim
