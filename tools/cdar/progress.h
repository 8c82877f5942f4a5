// The progress line of a track being read, on standard error: percent done, speed as a
// multiple of real time (audio seconds delivered per second of wall time) and the time left.
// It is redrawn in place with a carriage return and cleared when the track ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cdar {

// The text of the line, like "track 02   45%   8.1x   0:12 left". Speed and time left
// show as "--" until a measurable time has passed.
std::string ProgressLine(uint32_t track, uint64_t doneBytes, uint64_t totalBytes,
                         double elapsedSeconds);

class Progress {
 public:
  // A disabled progress draws nothing (--quiet, or standard error is no terminal).
  explicit Progress(bool enabled) : enabled_(enabled) {}

  void Begin(uint32_t track, uint64_t totalBytes);
  // Redraws at most ten times a second.
  void Advance(uint64_t doneBytes);
  void End();

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  uint32_t track_ = 0;
  uint64_t totalBytes_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  size_t drawnWidth_ = 0;
};

}  // namespace cdar
