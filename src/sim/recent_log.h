// A record of events that keeps the most recent ones and counts them all: the simulated
// platform and drive note every command, device open, sleep and wait, and a long rip sends
// hundreds of thousands of them, so each record holds a bounded window of the last entries
// (limit(), kDefaultRecentEntries unless set) and total(), every entry ever added. It reads
// like the vector it replaces: index 0 is the oldest entry still held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace cdareader::sim {

constexpr size_t kDefaultRecentEntries = 1024;

template <typename T>
class RecentLog {
 public:
  using value_type = T;
  using const_iterator = typename std::deque<T>::const_iterator;
  using iterator = const_iterator;  // entries are records of what happened: read only

  RecentLog() = default;
  explicit RecentLog(size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  void push_back(const T& entry) { Add(T(entry)); }
  void push_back(T&& entry) { Add(std::move(entry)); }

  // Entries held (at most limit()) and entries added since construction or the last clear.
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  uint64_t total() const { return total_; }
  // Entries added that the window no longer holds.
  uint64_t dropped() const { return total_ - entries_.size(); }

  // Forgets every entry and starts the count again.
  void clear() {
    entries_.clear();
    total_ = 0;
  }

  // The window's size; a smaller one drops the oldest entries held beyond it. At least 1.
  size_t limit() const { return limit_; }
  void SetLimit(size_t limit) {
    limit_ = limit == 0 ? 1 : limit;
    while (entries_.size() > limit_) entries_.pop_front();
  }

  const T& operator[](size_t index) const { return entries_[index]; }
  const T& front() const { return entries_.front(); }
  const T& back() const { return entries_.back(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Two logs are equal when they hold the same entries and counted the same total.
  bool operator==(const RecentLog& other) const {
    return total_ == other.total_ && entries_ == other.entries_;
  }
  // A log equals a vector when it holds exactly the vector's entries and nothing was dropped.
  bool operator==(const std::vector<T>& entries) const {
    return total_ == entries.size() &&
           std::equal(entries_.begin(), entries_.end(), entries.begin());
  }

 private:
  void Add(T&& entry) {
    if (entries_.size() == limit_) entries_.pop_front();
    entries_.push_back(std::move(entry));
    ++total_;
  }

  std::deque<T> entries_;
  uint64_t total_ = 0;
  size_t limit_ = kDefaultRecentEntries;
};

}  // namespace cdareader::sim
