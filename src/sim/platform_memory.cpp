// The simulated platform's memory: zero-filled blocks that it counts, and allocations that
// fail on demand.
#include "sim/simulated_platform.h"

#include <cstdlib>

namespace cdareader::sim {

size_t SimulatedPlatform::LiveAllocations() const {
  std::lock_guard<std::mutex> lock(memoryLock_);
  return live_.size();
}

void* SimulatedPlatform::Allocate(size_t bytes) {
  std::lock_guard<std::mutex> lock(memoryLock_);
  // Failed attempts are counted too, so allocationFails can pick the request to fail by its
  // number, from 0, or by its size. It runs under memoryLock_ and must not call back into
  // Allocate, Free or LiveAllocations.
  const uint64_t index = allocationCount++;
  if (allocationFails && allocationFails(bytes, index)) return nullptr;
  // A request for zero bytes takes one, so that it still yields a block of its own.
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) live_[block] = bytes;
  return block;
}

void SimulatedPlatform::Free(void* block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(memoryLock_);
    auto it = live_.find(block);
    // A pointer that is not live is counted and left alone, as passing it to std::free would be
    // undefined.
    if (it == live_.end()) {
      ++badFrees;
      return;
    }
    live_.erase(it);
    trace.push_back(TraceEntry{TraceEntry::Kind::Free, "", block});
  }
  std::free(block);
}

}  // namespace cdareader::sim
