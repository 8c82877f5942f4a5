// Overlap matching and realignment: pure buffer logic over the overlap state.
#pragma once

#include <cstdint>

#include "platform/platform.h"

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

// Where the retained bytes reappear in a fresh read. offset > 0: the read started offset
// bytes early and the wanted data begins at work[offset]; offset < 0: it started -offset
// bytes late. offset is 0 when nothing is found.
struct OverlapMatch {
  bool found;
  int32_t offset;
};

// In all four, work holds count freshly read sectors, of which the caller delivers the first
// n (n <= count). overlapBuffer and shiftBuffer, when present, hold overlapSectors sectors.

// Searches work for the retained bytes at distances 0, 1, 2, ... below the retained length,
// forward before backward at each distance, and returns the first match. Changes nothing.
OverlapMatch FindOverlapMatch(const OverlapState& state, const uint8_t* work, uint32_t count);

// Moves work by an offset that FindOverlapMatch found in it (nonzero; shiftBuffer present
// when negative) so that work[0 .. n sectors) continues the delivered audio, and refills
// overlapBuffer with the sectors that follow. endsRange: the read ends at the end of the
// extraction range, so the sectors after the delivered ones are the range's last.
void Realign(OverlapState& state, uint8_t* work, int32_t offset, uint32_t n, uint32_t count,
             bool endsRange = false);

// Retains up to overlapSectors of the sectors that follow the delivered ones, as read.
void RetainTail(OverlapState& state, const uint8_t* work, uint32_t n, uint32_t count);

// Applies a match that FindOverlapMatch found in work (or its absence): moves work by a
// nonzero offset, or delivers it as read and retains its tail. False when shiftBuffer was
// needed and could not be allocated; then nothing has changed.
bool AlignOnMatch(OverlapState& state, Platform& platform, uint8_t* work, uint32_t n,
                  uint32_t count, OverlapMatch match, bool endsRange = false);

// The step after every successful read command: aligns work on the retained bytes (unless
// first, the first read after positioning) and retains the new overlap. False when
// shiftBuffer was needed and could not be allocated; then nothing has changed. endsRange as
// for Realign.
bool AlignAndRetain(OverlapState& state, Platform& platform, uint8_t* work, uint32_t n,
                    uint32_t count, bool first, bool endsRange = false);

}  // namespace cdareader
