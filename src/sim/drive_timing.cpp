/*
 * Charges a simulated drive's work to running totals whose sum is the clock, so each charge also
 * moves time on. A disc read is priced from the head position and end time the previous one left,
 * so reads must be reported in order.
 */
#include "sim/drive_timing.h"

#include <algorithm>
#include <cmath>

namespace cdareader::sim {
namespace {

constexpr uint64_t kNanosecondsPerMicrosecond = 1000;
constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr uint32_t kSectorBytes = 2352;

}  // namespace

uint64_t SeekNanoseconds(const DriveTiming& timing, uint64_t sectors) {
  if (sectors == 0) return 0;
  // A zero stroke becomes 1, which avoids dividing by zero and makes any seek cost the full
  // stroke. With the defaults, 3600 sectors give a reach of 0.1 and 14700 microseconds.
  const double stroke = timing.fullStrokeSectors == 0 ? 1.0 : double(timing.fullStrokeSectors);
  const double reach = std::min(1.0, std::sqrt(double(sectors) / stroke));
  const double base = double(timing.seekMicroseconds);
  const double full = std::max(base, double(timing.fullStrokeMicroseconds));
  return static_cast<uint64_t>(
      std::llround((base + (full - base) * reach) * double(kNanosecondsPerMicrosecond)));
}

uint64_t TransferNanoseconds(uint64_t sectors, uint32_t speedKilobytes) {
  const uint64_t bytesPerSecond =
      std::max<uint64_t>(uint64_t{speedKilobytes} * 1000, kSingleSpeedBytesPerSecond);
  // Multiplying first keeps precision; the product fits 64 bits up to about 7.8 million sectors.
  return sectors * kSectorBytes * kNanosecondsPerSecond / bytesPerSecond;
}

void DriveClock::Command(const DriveTiming& timing) {
  spent_.commands += uint64_t{timing.commandMicroseconds} * kNanosecondsPerMicrosecond;
}

// The motor stopped when the disc went unread for spinDownAfter; a short gap ahead of the
// head is read through when that is quicker than a seek, as drives do.
void DriveClock::ReadFromDisc(const DriveTiming& timing, int64_t lba, uint32_t count,
                              uint32_t speedKilobytes) {
  // Command and idle time both count towards the motor stopping.
  if (Nanoseconds() - lastDiscAccess_ >=
      timing.spinDownAfterMicroseconds * kNanosecondsPerMicrosecond) {
    spent_.spinUps += uint64_t{timing.spinUpMicroseconds} * kNanosecondsPerMicrosecond;
    ++spent_.spinUpCount;
  }
  if (lba != head_) {
    const uint64_t distance = static_cast<uint64_t>(lba > head_ ? lba - head_ : head_ - lba);
    uint64_t move = SeekNanoseconds(timing, distance);
    if (lba > head_) move = std::min(move, TransferNanoseconds(distance, speedKilobytes));
    spent_.seeks += move;
    ++spent_.seekCount;
  }
  spent_.media += TransferNanoseconds(count, speedKilobytes);
  head_ = lba + count;
  // Taken after all charges, so the read's own duration never counts as idle time.
  lastDiscAccess_ = Nanoseconds();
}

void DriveClock::Idle(uint64_t nanoseconds) { spent_.idle += nanoseconds; }

}  // namespace cdareader::sim
