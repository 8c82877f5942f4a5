// The time a track takes to extract, for its speed in the rip log: by the simulated drive's
// clock where the source has one (its time is that of a real drive of its speed, seeks and
// command costs, not the host's), else by the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "rip_log.h"
#include "source.h"

namespace cdar {

class ExtractionTimer {
 public:
  explicit ExtractionTimer(const Source& source)
      : source_(source),
        driveStart_(source.DriveClockMicroseconds()),
        wallStart_(std::chrono::steady_clock::now()) {}

  // The time since the timer started, against sectors of audio.
  ExtractionTime Stop(uint64_t sectors) const {
    ExtractionTime time;
    time.audioSeconds = double(sectors) / 75.0;
    const std::optional<uint64_t> driveNow = source_.DriveClockMicroseconds();
    if (driveStart_ && driveNow) {
      time.driveClock = true;
      time.seconds = double(*driveNow - *driveStart_) / 1e6;
    } else {
      time.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    }
    return time;
  }

 private:
  const Source& source_;
  std::optional<uint64_t> driveStart_;
  std::chrono::steady_clock::time_point wallStart_;
};

}  // namespace cdar
