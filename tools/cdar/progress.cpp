/*
 * Turns counts of sectors read into a status line and an estimate of the disc's time left. Plan
 * sets the expected work; each pass then runs Begin, Advance as sectors arrive, and End, which
 * moves the pass's sectors into the total the rate is measured from. View gathers that state,
 * ProgressText words it and Draw writes it. The counts are kept in every mode; the mode decides
 * only what is drawn.
 */
#include "progress.h"

#include <algorithm>

#include "system.h"

namespace cdar {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr double kShortestMeasurableSeconds = 0.05;

// A Windows console shows standard error's bytes in its own code page, where UTF-8's dash
// would come out as three odd characters.
#ifdef _WIN32
constexpr char kDash[] = " - ";
#else
constexpr char kDash[] = " \u2014 ";
#endif

std::string Duration(double seconds) {
  const auto whole = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  // Rounding comes before this choice, so 3599.6 seconds become 3600 and print as 1:00:00, not
  // 60:00.
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
  return text;
}

// The columns a line takes: its bytes but UTF-8's continuation bytes.
size_t Columns(const std::string& line) {
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

Progress::Mode ProgressMode(bool quiet) {
  if (quiet) return Progress::Mode::Off;
  return StandardErrorIsTerminal() ? Progress::Mode::InPlace : Progress::Mode::Lines;
}

std::string ProgressText(const ProgressView& view) {
  std::string text = "track " + std::to_string(view.track);
  if (view.position > 0 && view.position != view.track)
    text += " (" + std::to_string(view.position) + " of " + std::to_string(view.count) + ")";
  else if (view.position > 0)
    text += " of " + std::to_string(view.count);
  text += ", " + view.pass;
  if (view.percent) text += ": " + std::to_string(*view.percent) + " %";
  text += kDash;
  text += "disc " + (view.discSecondsLeft ? Duration(*view.discSecondsLeft) : "-:--") + " left";
  return text;
}

std::optional<double> SecondsLeft(uint64_t doneSectors, uint64_t leftSectors,
                                  double elapsedSeconds) {
  if (elapsedSeconds < kShortestMeasurableSeconds || doneSectors == 0) return std::nullopt;
  // 3000 sectors in 10 seconds with 9000 left give 30 seconds.
  return double(leftSectors) * elapsedSeconds / double(doneSectors);
}

void Progress::Plan(const std::vector<PlannedTrack>& tracks) {
  plan_ = tracks;
  current_ = 0;
  planned_ = true;
}

void Progress::Begin(uint32_t track, uint32_t sectors, bool written) {
  // The clock starts with the first pass, so setup time does not lower the rate.
  if (!started_) {
    started_ = true;
    start_ = Clock::now();
  }
  // track_ starts at 0, which is also a track number; the passes_ test makes a first pass over
  // track 0 count as new.
  if (track != track_ || passes_ == 0) {
    passes_ = 0;
    firstPassTest_ = !written;
  }
  track_ = track;
  ++passes_;
  passSectors_ = sectors;
  passDone_ = 0;
  written_ = written;
  reReading_ = false;
  reReadSaid_ = false;
  // The tracks skipped on the way (not read, or needing fewer passes) give up their plan.
  size_t at = current_;
  while (at < plan_.size() && plan_[at].number != track) ++at;
  // A track not found from current_ onwards leaves the plan as it is.
  if (at < plan_.size()) {
    for (size_t i = current_; i < at; ++i) plan_[i].passes = 0;
    current_ = at;
    if (plan_[at].passes > 0) --plan_[at].passes;
  }
  if (mode_ == Mode::Lines) {
    Draw(ProgressText(View(false)) + "\n");
  } else if (mode_ == Mode::InPlace) {
    // Backdated by a full interval so that Advance draws the new pass at once.
    lastDraw_ = Clock::now() - kRedrawInterval;
    Advance(0, false);
  }
}

ProgressView Progress::View(bool withPercent) const {
  ProgressView view;
  view.track = track_;
  if (planned_ && current_ < plan_.size() && plan_[current_].number == track_) {
    view.position = current_ + 1;
    view.count = plan_.size();
  }
  if (reReading_)
    view.pass = "secure re-read";
  else if (!written_)
    view.pass = "test";
  else if (passes_ == 1 || (passes_ == 2 && firstPassTest_))
    view.pass = "copy";
  else
    view.pass = "verify pass " + std::to_string(passes_);
  if (withPercent)
    view.percent = passSectors_ == 0 ? 100u : unsigned(uint64_t{passDone_} * 100 / passSectors_);
  // Advance caps passDone_ at passSectors_, so this cannot wrap. With 5000 of 20000 sectors done
  // and one more pass planned for the track, 15000 + 20000 are left.
  uint64_t left = passSectors_ - passDone_;
  for (size_t i = current_; planned_ && i < plan_.size(); ++i)
    left += uint64_t{plan_[i].sectors} * plan_[i].passes;
  const double elapsed =
      started_ ? std::chrono::duration<double>(Clock::now() - start_).count() : 0;
  view.discSecondsLeft = SecondsLeft(doneSectors_ + passDone_, left, elapsed);
  return view;
}

void Progress::Advance(uint32_t doneSectors, bool reReading) {
  passDone_ = std::min(doneSectors, passSectors_);
  // Held until the next drawing, so a re-read between two redraws still shows.
  reReading_ = reReading_ || reReading;
  if (mode_ == Mode::Lines) {
    if (reReading && !reReadSaid_) {
      reReadSaid_ = true;
      Draw(ProgressText(View(false)) + "\n");
    }
    reReading_ = false;
    return;
  }
  if (mode_ != Mode::InPlace) return;
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const std::string line = ProgressText(View(true));
  reReading_ = false;
  // Spaces cover what a longer line drew before.
  const size_t width = Columns(line);
  // After a line of 50 columns, one of 47 gets 3 spaces.
  const size_t pad = drawnWidth_ > width ? drawnWidth_ - width : 0;
  Draw("\r" + line + std::string(pad, ' '));
  drawnWidth_ = width;
}

void Progress::End() {
  // Zeroing both counts lets End run again, as the destructor does, without adding the pass twice.
  if (passSectors_ > 0 || passDone_ > 0) {
    doneSectors_ += passDone_;
    passDone_ = 0;
    passSectors_ = 0;
  }
  if (mode_ != Mode::InPlace || drawnWidth_ == 0) return;
  Draw("\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
}

void Progress::Draw(const std::string& line) {
  std::fputs(line.c_str(), out_);
  // The in-place line has no newline, so a buffered stream could hold it back.
  std::fflush(out_);
}

}  // namespace cdar
