#include "progress.h"

#include <cstdio>

namespace cdar {
namespace {

constexpr double kAudioBytesPerSecond = 44100.0 * 4;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr double kShortestMeasurableSeconds = 0.05;

}  // namespace

std::string ProgressLine(uint32_t track, uint64_t doneBytes, uint64_t totalBytes,
                         double elapsedSeconds) {
  const unsigned percent =
      totalBytes == 0 ? 100u : static_cast<unsigned>(doneBytes * 100 / totalBytes);
  char speed[16] = "--";
  char left[24] = "--";
  const double audioSeconds = double(doneBytes) / kAudioBytesPerSecond;
  if (elapsedSeconds >= kShortestMeasurableSeconds && doneBytes > 0) {
    const double factor = audioSeconds / elapsedSeconds;
    std::snprintf(speed, sizeof speed, "%.1fx", factor);
    const double remaining =
        double(totalBytes > doneBytes ? totalBytes - doneBytes : 0) / kAudioBytesPerSecond / factor;
    const unsigned seconds = static_cast<unsigned>(remaining + 0.5);
    std::snprintf(left, sizeof left, "%u:%02u", seconds / 60, seconds % 60);
  }
  char line[96];
  std::snprintf(line, sizeof line, "track %02u  %3u%%  %6s  %s left", track, percent, speed, left);
  return line;
}

void Progress::Begin(uint32_t track, uint64_t totalBytes) {
  track_ = track;
  totalBytes_ = totalBytes;
  start_ = Clock::now();
  lastDraw_ = start_ - kRedrawInterval;
  Advance(0);
}

void Progress::Advance(uint64_t doneBytes) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const std::string line = ProgressLine(track_, doneBytes, totalBytes_,
                                        std::chrono::duration<double>(now - start_).count());
  // Spaces cover what a longer line drew before.
  const size_t pad = drawnWidth_ > line.size() ? drawnWidth_ - line.size() : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  drawnWidth_ = line.size();
}

void Progress::End() {
  if (!enabled_ || drawnWidth_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(stderr);
  drawnWidth_ = 0;
}

}  // namespace cdar
