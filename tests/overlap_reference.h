// Overlap matching and realignment written out byte by byte, one loop per step, with none
// of the shortcuts of src/extract/overlap.cpp. The tests check the fast operations against
// it and the benchmark measures them against it.
#pragma once

#include <cstdint>

#include "extract/overlap.h"
#include "platform/platform.h"

namespace cdareader::reference {

constexpr int32_t kSector = 2352;

// Distance d = 0, 1, 2, ... below the retained length: the forward test, then the backward
// test; each test is made only where its bytes lie inside work and the retained bytes.
inline OverlapMatch FindOverlapMatch(const OverlapState& state, const uint8_t* work,
                                     uint32_t count) {
  const int32_t match = state.matchLength;
  const int32_t retained = static_cast<int32_t>(state.retainedSectors) * kSector;
  const int32_t length = static_cast<int32_t>(count) * kSector;
  const uint8_t* overlap = state.overlapBuffer;
  for (int32_t d = 0; d < retained; ++d) {
    if (d <= length - match) {
      int32_t k = 0;
      while (k < match && overlap[k] == work[d + k]) ++k;
      if (k == match) return {true, d};
    }
    if (d >= 1 && d <= retained - match && length >= match) {
      int32_t k = 0;
      while (k < match && overlap[d + k] == work[k]) ++k;
      if (k == match) return {true, -d};
    }
  }
  return {false, 0};
}

// Rewrites work[0 .. delivered) as the stream that continues the delivered audio and refills
// the overlap with what follows. Stream byte s is work[s - offset], and for a late read the
// first -offset stream bytes are overlap[0 .. -offset), saved in shiftBuffer.
inline void Realign(OverlapState& state, uint8_t* work, int32_t offset, uint32_t n,
                    uint32_t count) {
  const int32_t length = static_cast<int32_t>(count) * kSector;
  const int32_t delivered = static_cast<int32_t>(n) * kSector;
  const int32_t beyond = length - delivered;
  const int32_t overlapSectors = static_cast<int32_t>(state.overlapSectors);
  uint8_t* overlap = state.overlapBuffer;
  uint8_t* shift = state.shiftBuffer;

  if (offset > 0) {
    if (offset <= beyond) {
      int32_t keep = (beyond - offset) / kSector;
      if (keep > overlapSectors) keep = overlapSectors;
      state.retainedSectors = static_cast<uint32_t>(keep);
      for (int32_t i = 0; i < keep * kSector; ++i) overlap[i] = work[delivered + offset + i];
      for (int32_t k = 0; k < delivered; ++k) work[k] = work[k + offset];
    } else {
      state.retainedSectors = 0;
      const int32_t returned = length - offset;
      for (int32_t k = 0; k < returned; ++k) work[k] = work[k + offset];
      for (int32_t k = returned; k < delivered; ++k) work[k] = 0;
    }
    return;
  }

  const int32_t late = -offset;
  for (int32_t i = 0; i < late; ++i) shift[i] = overlap[i];
  int32_t keep = (beyond + late) / kSector;
  if (keep > overlapSectors) keep = overlapSectors;
  state.retainedSectors = static_cast<uint32_t>(keep);
  // The new overlap is stream bytes delivered, delivered + 1, ...: work[delivered - late + i]
  // while that lies in work, the saved overlap bytes before it.
  for (int32_t i = 0; i < keep * kSector; ++i) {
    const int32_t s = delivered + i;
    overlap[i] = s < late ? shift[s] : work[s - late];
  }
  for (int32_t k = delivered - 1; k >= late; --k) work[k] = work[k - late];
  for (int32_t k = 0; k < late && k < delivered; ++k) work[k] = shift[k];
}

inline void RetainTail(OverlapState& state, const uint8_t* work, uint32_t n, uint32_t count) {
  uint32_t keep = count - n;
  if (keep > state.overlapSectors) keep = state.overlapSectors;
  state.retainedSectors = keep;
  const int32_t delivered = static_cast<int32_t>(n) * kSector;
  for (int32_t i = 0; i < static_cast<int32_t>(keep) * kSector; ++i)
    state.overlapBuffer[i] = work[delivered + i];
}

inline bool AlignAndRetain(OverlapState& state, Platform& platform, uint8_t* work, uint32_t n,
                           uint32_t count, bool first) {
  if (first || state.overlapSectors == 0) {
    reference::RetainTail(state, work, n, count);
    return true;
  }
  const OverlapMatch match = reference::FindOverlapMatch(state, work, count);
  if (match.found && match.offset != 0) {
    if (match.offset < 0 && state.shiftBuffer == nullptr) {
      state.shiftBuffer =
          static_cast<uint8_t*>(platform.Allocate(state.overlapSectors * size_t{kSector}));
      if (state.shiftBuffer == nullptr) return false;
    }
    reference::Realign(state, work, match.offset, n, count);
    return true;
  }
  reference::RetainTail(state, work, n, count);
  return true;
}

}  // namespace cdareader::reference
