// Overlap matching over arbitrary buffers, geometries and retained data: the fast operations
// against the byte-by-byte version, in buffers of exactly the sizes the read paths allocate.
#include <cassert>
#include <cstring>
#include <vector>

#include "../overlap_reference.h"
#include "extract/overlap.h"
#include "fuzz_support.h"
#include "sim/simulated_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  constexpr uint32_t kSector = 2352;
  fuzz::Input input(data, size);
  const uint32_t ov = 1 + input.Below(13);
  const uint32_t retained = input.Below(ov + 1);
  const uint32_t count = input.Below(27 + 2 * ov + 1);
  const uint32_t n = input.Below(count + 1);
  const uint8_t mode = input.Byte();
  const bool first = mode & 1;
  const bool endsRange = mode & 2;
  // The read starts this many bytes away from the retained data (any value, found or not).
  const int32_t shift = static_cast<int32_t>(input.Word()) - 32768;
  const std::vector<uint8_t> pattern = input.Rest();
  if (pattern.empty()) return 0;

  // The retained bytes and the read both come from one stream built of the pattern, so that
  // matches exist wherever the shift is in reach.
  auto stream = [&](int64_t position) {
    const uint64_t p = static_cast<uint64_t>(position + (int64_t{1} << 40));
    return static_cast<uint8_t>(pattern[p % pattern.size()] ^ (p / pattern.size() * 131));
  };
  std::vector<uint8_t> overlapA(size_t{ov} * kSector), shiftA(size_t{ov} * kSector);
  std::vector<uint8_t> workA(size_t{count} * kSector);
  for (size_t i = 0; i < overlapA.size(); ++i) overlapA[i] = stream(static_cast<int64_t>(i));
  for (size_t k = 0; k < workA.size(); ++k) workA[k] = stream(static_cast<int64_t>(k) - shift);
  std::vector<uint8_t> overlapB = overlapA, shiftB = shiftA, workB = workA;

  OverlapState fast;
  fast.overlapBuffer = overlapA.data();
  fast.shiftBuffer = shiftA.data();
  fast.overlapSectors = ov;
  fast.retainedSectors = retained;
  OverlapState slow = fast;
  slow.overlapBuffer = overlapB.data();
  slow.shiftBuffer = shiftB.data();

  const OverlapMatch a = FindOverlapMatch(fast, workA.data(), count);
  const OverlapMatch b = reference::FindOverlapMatch(slow, workB.data(), count);
  assert(a.found == b.found && a.offset == b.offset);

  sim::SimulatedPlatform platform;
  const bool ra = AlignAndRetain(fast, platform, workA.data(), n, count, first, endsRange);
  if (!endsRange) {
    const bool rb = reference::AlignAndRetain(slow, platform, workB.data(), n, count, first);
    assert(ra == rb);
    assert(fast.retainedSectors == slow.retainedSectors);
    assert(workA == workB);
    assert(std::memcmp(overlapA.data(), overlapB.data(), size_t{fast.retainedSectors} * kSector) ==
           0);
  }
  assert(fast.retainedSectors <= ov);
  return 0;
}
