// Placing known bytes in a read: over arbitrary audio (periodic, silent, noise, damaged),
// lengths, expected places and windows, every answer is held against a search of every place
// in the window byte by byte: a unique place holds the bytes within the tolerance, compares
// enough of them and is the only place that holds them exactly; no place was missed that
// holds them exactly; two places that hold them make the answer ambiguous.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "extract/overlap.h"
#include "fuzz_support.h"

namespace {

using cdareader::kMinimumPlacementBytes;
using cdareader::kPlacementTolerance;

// Bytes compared at place at, and how many of them differ; -1 when too few are compared.
int64_t Differing(const std::vector<uint8_t>& known, const std::vector<uint8_t>& work, int64_t at,
                  int64_t& compared) {
  const int64_t knownBytes = static_cast<int64_t>(known.size());
  const int64_t lo = std::max<int64_t>(0, -at);
  const int64_t hi = std::min<int64_t>(knownBytes, static_cast<int64_t>(work.size()) - at);
  compared = hi - lo;
  if (compared < std::min(kMinimumPlacementBytes, knownBytes) || compared < 16) return -1;
  int64_t differ = 0;
  for (int64_t i = lo; i < hi; ++i) differ += known[i] != work[at + i];
  return differ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  fuzz::Input input(data, size);
  const int64_t knownBytes = 1 + input.Below(3000);
  const int64_t workBytes = 1 + input.Below(6000);
  const int64_t window = input.Below(1200);
  const int64_t expected = static_cast<int64_t>(input.Below(8000)) - 2000;
  const int64_t shift = static_cast<int64_t>(input.Below(6000)) - 3000;  // where it truly lies
  const uint32_t damaged = input.Below(200);                             // bytes changed
  const std::vector<uint8_t> pattern = input.Rest();
  if (pattern.empty()) return 0;
  // A stream of the pattern repeated: a short pattern is a periodic signal (one byte: silence).
  auto stream = [&](int64_t p) {
    return pattern[static_cast<size_t>(
        (p % static_cast<int64_t>(pattern.size()) + static_cast<int64_t>(pattern.size())) %
        static_cast<int64_t>(pattern.size()))];
  };
  std::vector<uint8_t> known(static_cast<size_t>(knownBytes));
  std::vector<uint8_t> work(static_cast<size_t>(workBytes));
  for (int64_t i = 0; i < knownBytes; ++i) known[i] = stream(i);
  for (int64_t k = 0; k < workBytes; ++k) work[k] = stream(k - shift);
  for (uint32_t d = 0; d < damaged && workBytes > 0; ++d)
    work[static_cast<size_t>((d * 7919u) % workBytes)] ^= static_cast<uint8_t>(1 + d);

  const Placement placed =
      PlaceKnownBytes(known.data(), knownBytes, work.data(), workBytes, expected, window);
  // Every place in the window, byte by byte.
  std::vector<int64_t> exact;
  for (int64_t at = expected - window; at <= expected + window; ++at) {
    int64_t compared = 0;
    if (Differing(known, work, at, compared) == 0) exact.push_back(at);
  }
  switch (placed.kind) {
    case PlaceKind::Unique: {
      int64_t compared = 0;
      const int64_t differ = Differing(known, work, placed.at, compared);
      assert(differ >= 0 && differ <= kPlacementTolerance);
      assert(static_cast<uint32_t>(differ) == placed.mismatches);
      assert(placed.at >= expected - window && placed.at <= expected + window);
      assert(exact.empty() || (exact.size() == 1 && exact[0] == placed.at));
      break;
    }
    case PlaceKind::None:
      assert(exact.empty());
      break;
    case PlaceKind::Ambiguous:
      break;  // two places held it within the tolerance, found by their needles
  }
  if (exact.size() >= 2) assert(placed.kind == PlaceKind::Ambiguous);
  return 0;
}
