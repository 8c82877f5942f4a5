// One caller at a time per object: the slots that read or change the object's state enter
// this guard, and a thread that finds another thread inside is turned away (STATUS_BUSY). The
// thread inside may enter again, as the calibration does when it positions through the
// object's own interface.
#pragma once

#include <atomic>
#include <thread>

namespace cdareader {

class SlotGuard {
 public:
  // True when the calling thread may go on: no other thread is inside.
  bool Enter() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id none;
    if (owner_.compare_exchange_strong(none, self)) {
      depth_ = 1;
      return true;
    }
    if (none != self) return false;
    ++depth_;
    return true;
  }
  void Leave() {
    if (--depth_ == 0) owner_.store(std::thread::id());
  }

 private:
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // touched only by the owner
};

// Enters a guard for a scope.
class SlotEntry {
 public:
  explicit SlotEntry(SlotGuard& guard) : guard_(guard), entered_(guard.Enter()) {}
  ~SlotEntry() {
    if (entered_) guard_.Leave();
  }
  SlotEntry(const SlotEntry&) = delete;
  SlotEntry& operator=(const SlotEntry&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  SlotGuard& guard_;
  bool entered_;
};

}  // namespace cdareader
