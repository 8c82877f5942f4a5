// The progress of a rip on standard error, one line for the disc: the track (n of N), the
// pass (test, copy, secure re-read, verify pass N), how far the pass is and the disc's time
// left, like "track 3 of 12, copy: 45 % — disc 4:12 left". On a terminal the line is redrawn
// in place with a carriage return and cleared when a pass ends, so that the table's lines on
// standard output stand alone; elsewhere a plain line is written when a track's pass starts
// (and when secure reading first re-reads in it), with no carriage returns; --quiet draws
// nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cdar {

// What one drawing of the line says.
struct ProgressView {
  uint32_t track = 0;
  size_t position = 0;  // 1-based place of the track in the rip; 0 when the rip has no plan
  size_t count = 0;     // the rip's tracks
  std::string pass;     // "test", "copy", "secure re-read", "verify pass 3"
  std::optional<unsigned> percent;        // of the pass; none in a plain line
  std::optional<double> discSecondsLeft;  // none until it can be measured
};

// The line's text: "track 3 of 12, copy: 45 % — disc 4:12 left"; a track whose number is not
// its place in the rip, "track 5 (3 of 4), ..."; "disc -:-- left" while the time is not known.
std::string ProgressText(const ProgressView& view);

// The time left of the work left at the rate of the work done so far (sectors a second of the
// run); none until a measurable time has passed and something was read.
std::optional<double> SecondsLeft(uint64_t doneSectors, uint64_t leftSectors,
                                  double elapsedSeconds);

class Progress {
 public:
  enum class Mode {
    Off,      // --quiet
    Lines,    // standard error is no terminal: a plain line per pass
    InPlace,  // a terminal: one line redrawn in place
  };

  // out: where the lines go (standard error).
  explicit Progress(Mode mode, std::FILE* out = stderr) : mode_(mode), out_(out) {}
  ~Progress() { End(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The rip's tracks in order, with the passes each is expected to take: the work the time
  // left counts. A pass beyond a track's plan adds to it; a track left for a later one gives
  // up what it did not use.
  struct PlannedTrack {
    uint32_t number = 0;
    uint32_t sectors = 0;
    uint32_t passes = 1;
  };
  void Plan(const std::vector<PlannedTrack>& tracks);

  // A pass over a track begins: written, or a test pass that writes nothing.
  void Begin(uint32_t track, uint32_t sectors, bool written);
  // doneSectors of the pass are read; reReading: secure reading read sectors again in them.
  // Redraws at most ten times a second.
  void Advance(uint32_t doneSectors, bool reReading);
  // The pass ends: the in-place line is cleared.
  void End();

 private:
  using Clock = std::chrono::steady_clock;

  ProgressView View(bool withPercent) const;
  void Draw(const std::string& line);

  Mode mode_;
  std::FILE* out_;
  std::vector<PlannedTrack> plan_;  // passes: those not yet begun
  size_t current_ = 0;              // index in plan_ of the track being read
  bool planned_ = false;
  uint32_t track_ = 0;
  uint32_t passSectors_ = 0;
  uint32_t passDone_ = 0;
  uint32_t passes_ = 0;  // of the current track, this one included
  bool firstPassTest_ = false;
  bool written_ = true;
  bool reReading_ = false;    // since the last drawing
  bool reReadSaid_ = false;   // the plain line of this pass's re-reads is written
  uint64_t doneSectors_ = 0;  // of passes that ended
  bool started_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  size_t drawnWidth_ = 0;
};

// Off with --quiet; in place when standard error is a terminal; plain lines elsewhere.
Progress::Mode ProgressMode(bool quiet);

}  // namespace cdar
