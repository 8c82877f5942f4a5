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

// Where bytes already known (the retained tail of a stream, or the audio of an earlier read)
// lie in a fresh read. Unique: exactly one place in the window holds them, which proves where
// the read started. Ambiguous: more than one does (digital silence, a periodic signal), which
// proves nothing; at is then the expected place. None: no place does (the read started
// farther off than the window reaches, or its bytes or the known ones are damaged).
enum class PlaceKind : uint8_t { Unique, Ambiguous, None };
struct Placement {
  PlaceKind kind;
  int64_t at;           // index in work of known[0] (negative: the read began after it)
  uint32_t mismatches;  // bytes that differ at a unique place (damage in either)
};

// Bytes compared at a place: all of known that falls inside work, at least this many.
constexpr int64_t kMinimumPlacementBytes = 1024;
// A place holds the known bytes when at most this many of them differ there: transient
// damage changes a few bytes and must not hide where a read began.
constexpr uint32_t kPlacementTolerance = 64;

// Searches work (workBytes) for known (knownBytes) at every place from expected - window to
// expected + window, and says whether one place, several or none hold it. Pure: reads the
// two buffers only.
Placement PlaceKnownBytes(const uint8_t* known, int64_t knownBytes, const uint8_t* work,
                          int64_t workBytes, int64_t expected, int64_t window);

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
