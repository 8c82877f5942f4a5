// Overlap matching and realignment: pure buffer logic over the overlap state.
#pragma once

#include <cstdint>

namespace cdareader {

// The state that passes from one read command to the next: overlapBuffer holds
// retainedSectors sectors, the audio that immediately follows the last byte delivered.
struct OverlapState {
  uint8_t* overlapBuffer = nullptr;
  uint8_t* shiftBuffer = nullptr;  // scratch for a backward realignment
  int32_t matchLength = 12;        // bytes that must agree for a match
  uint32_t overlapSectors = 0;
  uint32_t retainedSectors = 0;
};

}  // namespace cdareader
