// The simulated platform's virtual clock, events, waits and sleeps: time passes only when a
// wait or a sleep makes it, and ASPI requests complete when it reaches their due time.
#include "sim/simulated_platform.h"

#include <algorithm>

#include "platform/system_constants.h"

namespace cdareader::sim {

Handle SimulatedPlatform::CreateEventA(bool manualReset, bool initialState) {
  if (failEventCreation) return nullptr;
  ++eventsCreated;
  const uintptr_t handle = NewHandle();
  events_[handle] = Event{manualReset, initialState};
  return reinterpret_cast<Handle>(handle);
}

// The due time of the pending request that falls due first, at or before until; none when
// no request falls due by then.
std::optional<std::chrono::milliseconds> SimulatedPlatform::NextDue(
    std::chrono::milliseconds until) const {
  std::optional<std::chrono::milliseconds> next;
  for (const PendingRequest& r : pending_)
    if (r.dueAt && *r.dueAt <= until && (!next || *r.dueAt < *next)) next = r.dueAt;
  return next;
}

void SimulatedPlatform::CompleteDue() {
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].dueAt && *pending_[i].dueAt <= now) {
      const PendingRequest request = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      ExecuteAspiCommand(request.block, request.data);
    } else {
      ++i;
    }
  }
}

void SimulatedPlatform::AdvanceClock(std::chrono::milliseconds duration) {
  const auto until = now + duration;
  // Complete requests in the order they fall due, each at its own time.
  while (const std::optional<std::chrono::milliseconds> next = NextDue(until)) {
    now = std::max(now, *next);
    CompleteDue();
  }
  now = until;
}

uint32_t SimulatedPlatform::WaitForSingleObject(Handle handle, std::chrono::milliseconds timeout) {
  waits.push_back(timeout);
  trace.push_back(TraceEntry{TraceEntry::Kind::Wait, std::to_string(timeout.count())});
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (events_.find(value) == events_.end()) return WAIT_FAILED;
  const auto deadline = now + timeout;
  for (;;) {
    auto it = events_.find(value);
    if (it != events_.end() && it->second.signalled) {
      if (!it->second.manualReset) it->second.signalled = false;
      return WAIT_OBJECT_0;
    }
    // The next request to fall due before the deadline, if any, may signal the event.
    const std::optional<std::chrono::milliseconds> next = NextDue(deadline);
    if (!next) break;
    now = std::max(now, *next);
    CompleteDue();
  }
  now = deadline;
  return WAIT_TIMEOUT;
}

void SimulatedPlatform::Sleep(std::chrono::milliseconds duration) {
  sleeps.push_back(duration);
  trace.push_back(TraceEntry{TraceEntry::Kind::Sleep, std::to_string(duration.count())});
  AdvanceClock(duration);
  // The drives' own clocks see the time pass too (their motors may stop meanwhile).
  for (auto& [letter, drive] : drives_) drive->Idle(duration);
}

// Time passes in the platform's sleeps and waits and while a drive works: the virtual clock
// plus what the drives' own clocks spent on commands (their idle time is the sleeps again).
uint64_t SimulatedPlatform::MonotonicMicroseconds() {
  uint64_t busyNanoseconds = 0;
  for (const auto& [letter, drive] : drives_)
    busyNanoseconds += drive->timeSpent().Total() - drive->timeSpent().idle;
  return static_cast<uint64_t>(now.count()) * 1000 + busyNanoseconds / 1000;
}

}  // namespace cdareader::sim
