#include "extract/overlap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/sector.h"

namespace cdareader {
namespace {

// Distances searched in the first window of FindOverlapMatch; each later window is twice
// the size of the one before. Drives mostly start a read within a few hundred bytes.
constexpr int64_t kFirstWindowBytes = 512;

// Byte counts are computed in 64 bits so that no sector count can overflow them.
int64_t SectorBytes(uint32_t sectors) { return int64_t{sectors} * kSectorBytes; }

uint32_t WholeSectorsCapped(int64_t bytes, uint32_t cap) {
  return static_cast<uint32_t>(std::min<int64_t>(bytes / kSectorBytes, cap));
}

// A byte sequence searched for, and the one of its bytes that memchr looks for. CD audio
// is 16-bit little-endian stereo: the high bytes of neighbouring samples are close and
// repeat often, the low bytes differ widely and repeat seldom. The low bytes are the parity
// whose bytes differ more from those four later (the same channel's next sample); of them
// the anchor is the one farthest in value from the high byte of its sample, so that it
// seldom turns up as a high byte either. Few candidates then fail after memchr. Any anchor
// gives the same result; this one only makes the search fast.
struct Needle {
  const uint8_t* bytes;
  int32_t length;
  int32_t anchor;
};

int ByteDistance(uint8_t a, uint8_t b) { return std::abs(static_cast<int8_t>(a - b)); }

Needle MakeNeedle(const uint8_t* bytes, int32_t length) {
  int evenSpread = 0, oddSpread = 0;
  for (int32_t j = 0; j + 4 < length; j += 2) {
    evenSpread += ByteDistance(bytes[j], bytes[j + 4]);
    if (j + 5 < length) oddSpread += ByteDistance(bytes[j + 1], bytes[j + 5]);
  }
  const int32_t low = oddSpread > evenSpread ? 1 : 0;
  int32_t anchor = 0;
  int farthest = -1;
  for (int32_t j = low; j < length; j += 2) {
    const int32_t high = j + 1 < length ? j + 1 : j - 1;
    const int distance = high >= 0 ? ByteDistance(bytes[j], bytes[high]) : 0;
    if (distance > farthest) anchor = j, farthest = distance;
  }
  return {bytes, length, anchor};
}

// The smallest start s in [from, to) at which haystack[s .. s + length) equals the needle,
// or -1. memchr finds the candidates for the anchor byte; a candidate mostly fails at its
// first bytes, so they are compared in line rather than by a call.
int64_t FirstMatchAt(const uint8_t* haystack, const Needle& needle, int64_t from, int64_t to) {
  if (needle.length <= 0) return from < to ? from : -1;
  const uint8_t* const anchors = haystack + needle.anchor;  // anchors[s]: the anchor at start s
  const uint8_t wanted = needle.bytes[needle.anchor];
  while (from < to) {
    const void* hit = std::memchr(anchors + from, wanted, static_cast<size_t>(to - from));
    if (hit == nullptr) return -1;
    const int64_t at = static_cast<const uint8_t*>(hit) - anchors;
    int64_t same = 0;
    while (same < needle.length && haystack[at + same] == needle.bytes[same]) ++same;
    if (same == needle.length) return at;
    from = at + 1;
  }
  return -1;
}

// Whether known[from .. from + kNeedleBytes) opens at work[at + from] exactly.
constexpr int64_t kNeedleBytes = 16;
bool NeedleAt(const uint8_t* known, const uint8_t* work, int64_t at, int64_t from) {
  const uint8_t* a = known + from;
  const uint8_t* b = work + at + from;
  for (int64_t i = 0; i < kNeedleBytes; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The bytes of known[lo .. hi) that differ at place at, counted up to limit + 1.
uint32_t Mismatches(const uint8_t* known, const uint8_t* work, int64_t at, int64_t lo, int64_t hi,
                    uint32_t limit) {
  uint32_t differ = 0;
  for (int64_t i = lo; i < hi; ++i)
    if (known[i] != work[at + i] && ++differ > limit) break;
  return differ;
}

}  // namespace

// Every place in the window is tried; at each, three needles of the known bytes (at the start,
// middle and end of what the place compares) must find one exact match before the whole is
// compared, so that a place that cannot hold them costs a few byte compares, and damage to
// one needle does not hide the place. Where the known bytes lie wholly inside the read the
// needles stand at fixed offsets, and memchr finds the places whose needle opens with its
// first byte; the places at the read's edges are tried one by one. The search stops at the
// second place that holds the known bytes: two already prove nothing. Which place holds them
// does not depend on the order they are tried in.
Placement PlaceKnownBytes(const uint8_t* known, int64_t knownBytes, const uint8_t* work,
                          int64_t workBytes, int64_t expected, int64_t window) {
  const int64_t least = std::min(kMinimumPlacementBytes, knownBytes);
  uint32_t holding = 0;
  Placement found{PlaceKind::None, expected, 0};
  if (knownBytes < kNeedleBytes || workBytes < kNeedleBytes) return found;
  // A place whose needles hold: true when it is the second that holds the known bytes.
  auto holds = [&](int64_t at, int64_t lo, int64_t hi) {
    const uint32_t differ = Mismatches(known, work, at, lo, hi, kPlacementTolerance);
    if (differ > kPlacementTolerance) return false;
    if (++holding == 2) return true;
    found = {PlaceKind::Unique, at, differ};
    return false;
  };
  const int64_t first = expected - window, last = expected + window;
  // Inside: the places where the known bytes lie wholly in the read.
  const int64_t inFirst = std::max<int64_t>(first, 0);
  const int64_t inLast = std::min(last, workBytes - knownBytes);
  const int64_t needles[3] = {0, (knownBytes - kNeedleBytes) / 2, knownBytes - kNeedleBytes};
  if (inFirst <= inLast && knownBytes >= least) {
    for (int n = 0; n < 3; ++n) {
      const int64_t offset = needles[n];
      const uint8_t wanted = known[offset];
      const uint8_t* const base = work + offset;  // base[at]: the needle's first byte at at
      for (int64_t from = inFirst; from <= inLast;) {
        const void* hit = std::memchr(base + from, wanted, static_cast<size_t>(inLast - from + 1));
        if (hit == nullptr) break;
        const int64_t at = static_cast<const uint8_t*>(hit) - base;
        from = at + 1;
        if (!NeedleAt(known, work, at, offset)) continue;
        // Found by an earlier needle already.
        if ((n > 0 && NeedleAt(known, work, at, needles[0])) ||
            (n > 1 && NeedleAt(known, work, at, needles[1])))
          continue;
        if (holds(at, 0, knownBytes)) return {PlaceKind::Ambiguous, expected, 0};
      }
    }
  }
  // The edges: places where the read holds only part of the known bytes.
  for (int64_t at = first; at <= last; ++at) {
    if (at == inFirst && inFirst <= inLast) at = inLast + 1;  // done above
    if (at > last) break;
    const int64_t lo = std::max<int64_t>(0, -at);
    const int64_t hi = std::min(knownBytes, workBytes - at);
    if (hi - lo < least || hi - lo < kNeedleBytes) continue;
    const int64_t middle = lo + (hi - lo - kNeedleBytes) / 2;
    if (!NeedleAt(known, work, at, lo) && !NeedleAt(known, work, at, middle) &&
        !NeedleAt(known, work, at, hi - kNeedleBytes))
      continue;
    if (holds(at, lo, hi)) return {PlaceKind::Ambiguous, expected, 0};
  }
  return found;
}

// Tests distance d forward (overlapBuffer[0 .. 12) at work[d]) and then backward
// (work[0 .. 12) at overlapBuffer[d]) for d = 0, 1, 2, ...; the first hit wins. The scan
// runs in growing windows of distances, each searched in both directions by memchr; a
// backward hit beats a forward one only at a smaller distance. The result is the byte
// scan's, since every start memchr skips differs in its anchor byte.
OverlapMatch FindOverlapMatch(const OverlapState& state, const uint8_t* work, uint32_t count) {
  const int32_t match = state.matchLength;
  const int64_t retained = SectorBytes(state.retainedSectors);
  const int64_t length = SectorBytes(count);
  // Exclusive ends of the distances tested: a test is made only where every compared byte
  // lies inside work and inside the retained bytes.
  const int64_t forwardEnd = std::min(retained, length - match + 1);
  const int64_t backwardEnd = length >= match ? retained - match + 1 : 0;
  const int64_t end = std::max(forwardEnd, backwardEnd);
  if (end <= 0) return {false, 0};  // nothing to compare, and perhaps no overlapBuffer
  const Needle forwardNeedle = MakeNeedle(state.overlapBuffer, match);
  const Needle backwardNeedle = MakeNeedle(work, match);
  for (int64_t from = 0, window = kFirstWindowBytes; from < end; from += window, window *= 2) {
    const int64_t to = from + window;
    const int64_t forward = FirstMatchAt(work, forwardNeedle, from, std::min(to, forwardEnd));
    const int64_t backward =
        FirstMatchAt(state.overlapBuffer, backwardNeedle, std::max<int64_t>(from, 1),
                     std::min(forward >= 0 ? forward : to, backwardEnd));
    if (backward >= 0) return {true, static_cast<int32_t>(-backward)};
    if (forward >= 0) return {true, static_cast<int32_t>(forward)};
  }
  return {false, 0};
}

// Moves work so that its delivered span continues the stream and retains what follows it.
// Stream byte s (counted from the first byte not yet delivered) is work[s - offset]; for a
// late read the first -offset of them are only in overlapBuffer.
void Realign(OverlapState& state, uint8_t* work, int32_t offset, uint32_t n, uint32_t count,
             bool endsRange) {
  const int64_t length = SectorBytes(count);
  const int64_t delivered = SectorBytes(n);
  const int64_t beyond = length - delivered;  // bytes of work after the delivered span
  uint8_t* const overlap = state.overlapBuffer;

  if (offset > 0) {
    const int64_t early = offset;
    // Stream bytes after the delivered span that this read returned.
    const int64_t following = std::max<int64_t>(beyond - early, 0);
    uint32_t keep = WholeSectorsCapped(following, state.overlapSectors);
    if (endsRange) {
      // Nothing after the range will be read again to complete its last sectors: they are
      // retained whole, with the bytes the drive did not return as silence, so that the
      // range's last request is aligned too rather than delivered as read.
      keep = WholeSectorsCapped(beyond, state.overlapSectors);
    }
    state.retainedSectors = keep;
    const int64_t kept = SectorBytes(keep);
    const int64_t copied = std::min(kept, following);
    if (copied > 0) std::memcpy(overlap, work + delivered + early, static_cast<size_t>(copied));
    if (kept > copied) std::memset(overlap + copied, 0, static_cast<size_t>(kept - copied));
    if (early <= beyond) {
      // memmove gives what a byte copy in ascending order gives: each byte is read before
      // the move reaches it.
      std::memmove(work, work + early, static_cast<size_t>(delivered));
    } else {
      // The read was cut at the end of the range and ends before the delivered span does:
      // the bytes the drive did not return are delivered as silence.
      const int64_t returned = length - early;
      std::memmove(work, work + early, static_cast<size_t>(returned));
      std::memset(work + returned, 0, static_cast<size_t>(delivered - returned));
    }
    return;
  }

  const int64_t late = -int64_t{offset};
  uint8_t* const saved = state.shiftBuffer;
  std::memcpy(saved, overlap, static_cast<size_t>(late));  // stream bytes 0 .. late
  const uint32_t keep = WholeSectorsCapped(beyond + late, state.overlapSectors);
  state.retainedSectors = keep;
  const int64_t kept = SectorBytes(keep);
  if (late <= delivered) {
    std::memcpy(overlap, work + delivered - late, static_cast<size_t>(kept));
  } else {
    // A late start beyond the delivered span (a request that delivers fewer sectors than
    // it retains): the stream after the span begins in the saved overlap bytes
    // [delivered .. late) and goes on in work. Taking work[delivered - late] would read
    // before the start of work.
    const int64_t fromSaved = std::min(late - delivered, kept);
    std::memcpy(overlap, saved + delivered, static_cast<size_t>(fromSaved));
    std::memcpy(overlap + fromSaved, work, static_cast<size_t>(kept - fromSaved));
  }
  // memmove gives what a byte copy in descending order gives: each byte is moved before it
  // is overwritten.
  if (late < delivered) std::memmove(work + late, work, static_cast<size_t>(delivered - late));
  std::memcpy(work, saved, static_cast<size_t>(std::min(late, delivered)));
}

// Retains, as read, the first min(count - n, overlapSectors) sectors after the delivered span.
void RetainTail(OverlapState& state, const uint8_t* work, uint32_t n, uint32_t count) {
  const uint32_t keep = std::min(count > n ? count - n : 0u, state.overlapSectors);
  state.retainedSectors = keep;
  if (keep > 0)
    std::memcpy(state.overlapBuffer, work + SectorBytes(n), static_cast<size_t>(SectorBytes(keep)));
}

// A read whose retained bytes are not found, or are found at offset 0, is delivered as read.
bool AlignOnMatch(OverlapState& state, Platform& platform, uint8_t* work, uint32_t n,
                  uint32_t count, OverlapMatch match, bool endsRange) {
  if (!match.found || match.offset == 0) {
    RetainTail(state, work, n, count);
    return true;
  }
  if (match.offset < 0 && state.shiftBuffer == nullptr) {
    state.shiftBuffer = static_cast<uint8_t*>(
        platform.Allocate(static_cast<size_t>(SectorBytes(state.overlapSectors))));
    if (state.shiftBuffer == nullptr) return false;
  }
  Realign(state, work, match.offset, n, count, endsRange);
  return true;
}

// Run by the calibration's trial reads after every read command that succeeded.
bool AlignAndRetain(OverlapState& state, Platform& platform, uint8_t* work, uint32_t n,
                    uint32_t count, bool first, bool endsRange) {
  if (first || state.overlapSectors == 0) {
    RetainTail(state, work, n, count);
    return true;
  }
  return AlignOnMatch(state, platform, work, n, count, FindOverlapMatch(state, work, count),
                      endsRange);
}

}  // namespace cdareader
