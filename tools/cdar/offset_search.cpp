#include "offset_search.h"

#include <algorithm>

namespace cdar {
namespace {

uint32_t Word(const uint8_t* audio, size_t index) {
  const uint8_t* p = audio + 4 * index;
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// The arithmetic. At a shift the counted samples y_i sit at 1-based positions i = lo..hi;
// AccurateRip adds each product p_i = i * y_i (below 2^64) split in halves:
//   v1 = sum of low(p_i),  v2 = v1 + sum of high(p_i)   (mod 2^32).
// With P = sum of p_i, S = sum of y_i, one shift on (y_i becomes y_{i+1}) gives exactly
//   P' = P - S - (lo - 1) * y_lo + hi * y_{hi+1},   S' = S - y_lo + y_{hi+1},
// which holds modulo 2^64 too: each shift costs a few operations.
// v1 = low(P), since the low halves of a sum are the sum of the low halves. v2 is not a
// function of P alone: with L = sum of low(p_i) (a number below n * 2^32) and C = floor(L /
// 2^32), the carries out of the low halves, P = 2^32 * sum of high(p_i) + L, so
//   v2 = low(P) + high(P) - C   (mod 2^32, high(P) from P modulo 2^64).
// C changes with the shift in no way that sums follow, but it lies in [0, Z) with Z the
// count of nonzero samples (zero samples add nothing to L). So v2 can equal a checksum e
// only where (low(P) + high(P) - e) mod 2^32 < Z: only there is v2 computed in full, a pass
// over the track; a shift of a track of n samples gets through this test by chance with odds
// of about n / 2^32 per checksum (0.3 % for five minutes).
std::vector<ShiftMatch> SearchShifts(const uint8_t* audio, const TrackPlace& place, int32_t reach,
                                     const std::vector<uint32_t>& checksums) {
  std::vector<ShiftMatch> matches;
  std::vector<uint32_t> wanted = checksums;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.empty() || reach < 0) return matches;

  const uint64_t samples = place.samples;
  const uint64_t lo = place.firstAudioTrack ? kAccurateRipFirstCounted : 1;
  const uint64_t hi =
      samples - (place.lastAudioTrack ? std::min<uint64_t>(samples, kAccurateRipLastSkipped) : 0);
  const bool counted = hi >= lo;
  const AccurateRipKernel kernel = AccurateRipKernels().back().kernel;

  // Shift -reach: position i holds audio[i - 1].
  uint64_t p = 0, s = 0, nonzero = 0;
  if (counted) {
    for (uint64_t i = lo; i <= hi; ++i) {
      const uint32_t y = Word(audio, static_cast<size_t>(i - 1));
      p += i * y;
      s += y;
      nonzero += y != 0;
    }
  }
  for (int32_t shift = -reach;; ++shift) {
    const uint32_t v1 = static_cast<uint32_t>(p);
    const uint32_t folded = v1 + static_cast<uint32_t>(p >> 32);
    const uint64_t carryBound = std::max<uint64_t>(nonzero, 1);
    bool v2Known = false;
    uint32_t v2 = 0;
    for (uint32_t e : wanted) {
      if (v1 == e) matches.push_back({shift, e, false});
      if (uint32_t(folded - e) >= carryBound) continue;
      if (!v2Known) {
        AccurateRipSums sums;
        if (counted)
          kernel(audio + 4 * (size_t(int64_t{reach} + shift) + size_t(lo - 1)),
                 static_cast<size_t>(hi - lo + 1), static_cast<uint32_t>(lo), sums);
        v2 = sums.v1 + sums.high;
        v2Known = true;
      }
      if (v2 == e) matches.push_back({shift, e, true});
    }
    if (shift == reach) break;
    if (counted) {
      // The window moves one sample on: audio index of position i is reach + shift + i - 1.
      const size_t base = size_t(int64_t{reach} + shift);
      const uint32_t leaving = Word(audio, base + size_t(lo - 1));
      const uint32_t entering = Word(audio, base + size_t(hi));
      p = p - s - (lo - 1) * leaving + hi * entering;
      s = s - leaving + entering;
      nonzero = nonzero - (leaving != 0) + (entering != 0);
    }
  }
  return matches;
}

std::vector<TrackMatch> FindTrackMatches(const uint8_t* audio, const TrackPlace& place,
                                         size_t trackIndex, const AccurateRipResponse& response) {
  std::vector<uint32_t> checksums;
  for (const AccurateRipEntry& entry : response.entries)
    if (trackIndex < entry.tracks.size() && entry.tracks[trackIndex].confidence >= kLeastConfidence)
      checksums.push_back(entry.tracks[trackIndex].checksum);
  std::vector<TrackMatch> matches;
  for (const ShiftMatch& m : SearchShifts(audio, place, kOffsetReach, checksums)) {
    // An entry holds v1 or v2 without saying which: every entry of that checksum matched.
    for (size_t e = 0; e < response.entries.size(); ++e) {
      const AccurateRipEntry& entry = response.entries[e];
      if (trackIndex >= entry.tracks.size()) continue;
      const AccurateRipTrackEntry& t = entry.tracks[trackIndex];
      if (t.confidence < kLeastConfidence || t.checksum != m.checksum) continue;
      // v1 and v2 equal at one shift: one match.
      const bool again = std::any_of(matches.begin(), matches.end(), [&](const TrackMatch& k) {
        return k.shift == m.shift && k.entry == e;
      });
      if (!again) matches.push_back({m.shift, e, t.confidence, m.v2});
    }
  }
  std::stable_sort(matches.begin(), matches.end(), [](const TrackMatch& a, const TrackMatch& b) {
    return a.shift != b.shift ? a.shift < b.shift : a.entry < b.entry;
  });
  return matches;
}

}  // namespace cdar
