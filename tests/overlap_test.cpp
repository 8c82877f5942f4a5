// Overlap matching and realignment: the order and the reach of the search, the realignment
// of early and late reads, what is retained for the next read, the shift buffer's
// allocation, and a comparison with the byte-by-byte version over random geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "extract/overlap.h"
#include "overlap_reference.h"
#include "sim/simulated_platform.h"

namespace cdareader {
namespace {

constexpr int32_t kSector = 2352;
constexpr int64_t kReadStart = 1 << 20;  // stream position of the first byte not yet delivered

// Audio bytes by stream position: seeded noise that does not repeat within a read, noise of
// two symbols (which matches itself by chance every few thousand bytes), or silence with
// rare clicks; optionally with a stretch of silence.
struct Stream {
  enum class Kind { Noise, TwoSymbols, Clicks };
  uint64_t seed = 1;
  Kind kind = Kind::Noise;
  int64_t silentFrom = 0;
  int64_t silentTo = 0;

  uint8_t operator()(int64_t position) const {
    if (position >= silentFrom && position < silentTo) return 0;
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(position);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    switch (kind) {
      case Kind::TwoSymbols:
        return static_cast<uint8_t>(x & 1);
      case Kind::Clicks:
        return (x & 63) == 0 ? static_cast<uint8_t>(x >> 8) : 0;
      case Kind::Noise:
        break;
    }
    return static_cast<uint8_t>(x >> 8);
  }
};

// One read: the overlap state over buffers of exactly the sizes the read paths allocate, so
// that the sanitizer build reports any access outside them.
struct Read {
  Read(uint32_t overlapSectors, uint32_t retainedSectors, uint32_t count, bool withShift = true)
      : work(size_t{count} * kSector),
        overlap(size_t{overlapSectors} * kSector),
        shift(withShift ? overlap.size() : 0) {
    state.overlapSectors = overlapSectors;
    state.retainedSectors = retainedSectors;
    state.overlapBuffer = overlap.empty() ? nullptr : overlap.data();
    state.shiftBuffer = shift.empty() ? nullptr : shift.data();
  }
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  int64_t Retained() const { return int64_t{state.retainedSectors} * kSector; }

  // The retained bytes are the stream from kReadStart on, and work is a read that started
  // early bytes before kReadStart (late when negative). The rest of overlapBuffer holds
  // unrelated bytes.
  void Fill(const Stream& stream, int32_t early) {
    const Stream unrelated{stream.seed + 7777};
    for (size_t i = 0; i < overlap.size(); ++i)
      overlap[i] = static_cast<int64_t>(i) < Retained() ? stream(kReadStart + i) : unrelated(i);
    for (size_t k = 0; k < work.size(); ++k) work[k] = stream(kReadStart - early + k);
  }

  std::vector<uint8_t> work;
  std::vector<uint8_t> overlap;
  std::vector<uint8_t> shift;
  OverlapState state;
};

// The delivered span holds the stream from kReadStart on (silence from zeroFrom), and the
// overlap holds the retained sectors of the stream that follow it.
void ExpectContinuesStream(const Read& read, const Stream& stream, uint32_t n, int64_t zeroFrom) {
  const int64_t delivered = int64_t{n} * kSector;
  for (int64_t k = 0; k < delivered; ++k) {
    const uint8_t expected = k < zeroFrom ? stream(kReadStart + k) : 0;
    if (read.work[k] != expected) {
      ADD_FAILURE() << "delivered byte " << k << " is " << int{read.work[k]} << ", not "
                    << int{expected};
      return;
    }
  }
  for (int64_t i = 0; i < read.Retained(); ++i) {
    if (read.overlap[i] != stream(kReadStart + delivered + i)) {
      ADD_FAILURE() << "retained byte " << i << " is not stream byte " << delivered + i;
      return;
    }
  }
}

sim::SimulatedPlatform& NoAllocations() {
  static sim::SimulatedPlatform platform;
  platform.allocationFails = [](size_t, uint64_t) { return true; };
  return platform;
}

struct StartErrorCase {
  const char* name;
  uint32_t overlapSectors, retainedSectors, n, count;
  int32_t early;      // bytes the read started early (late when negative): the offset found
  uint32_t retained;  // retainedSectors afterwards
  int32_t zeroTail;   // bytes at the end of the delivered span that the read did not return
};

TEST(AlignAndRetain, ContinuesTheStreamWhereverTheReadStarted) {
  const StartErrorCase cases[] = {
      {"continues exactly", 1, 1, 2, 4, 0, 1, 0},
      {"100 bytes early", 1, 1, 2, 4, 100, 1, 0},
      {"40 bytes late: two sectors follow, one is kept", 1, 1, 2, 4, -40, 1, 0},
      {"1 byte early", 1, 1, 2, 4, 1, 1, 0},
      {"1 byte late", 1, 1, 2, 4, -1, 1, 0},
      {"2400 early: less than a sector follows the span, nothing is kept", 2, 2, 2, 4, 2400, 0, 0},
      {"100 late: a sector and 100 bytes follow the span, one is kept", 3, 3, 1, 2, -100, 1, 0},
      {"an odd offset that splits a sample", 2, 2, 23, 27, -2353, 2, 0},
      {"the farthest early start at overlap 13", 13, 13, 1, 27, 13 * kSector - 1, 13, 0},
      {"the farthest late start at overlap 13", 13, 13, 1, 27, -(13 * kSector - 12), 13, 0},
      {"command cut to 3 sectors at the end of the range, 2352 + 648 early", 2, 2, 2, 3,
       kSector + 648, 0, 648},
      {"command cut to the delivered sectors, 5 early", 2, 2, 3, 3, 5, 0, 5},
  };
  const Stream stream{11};
  for (const StartErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Read read(c.overlapSectors, c.retainedSectors, c.count);
    read.Fill(stream, c.early);
    const OverlapMatch match = FindOverlapMatch(read.state, read.work.data(), c.count);
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.offset, c.early);
    EXPECT_TRUE(AlignAndRetain(read.state, NoAllocations(), read.work.data(), c.n, c.count, false));
    EXPECT_EQ(read.state.retainedSectors, c.retained);
    ExpectContinuesStream(read, stream, c.n, int64_t{c.n} * kSector - c.zeroTail);
  }
}

// A late start beyond the delivered span, as in a request for fewer new sectors than are
// retained: the delivered span comes from the retained bytes, and the new overlap is the
// retained bytes after the span followed by the fresh read, never bytes before work. The
// retained bytes after the matched ones are altered, so that only the fresh read gives the
// right overlap.
TEST(AlignAndRetain, LateStartBeyondTheDeliveredSpanRetainsTheStreamThatFollowsIt) {
  const StartErrorCase cases[] = {
      {"a request for no new sectors, 100 late", 2, 2, 0, 4, -100, 2, 0},
      {"one new sector in a command cut to 3 sectors, 3000 late", 2, 2, 1, 3, -3000, 2, 0},
      {"one byte past the delivered span", 3, 3, 1, 2, -(kSector + 1), 2, 0},
      {"exactly the delivered span", 3, 3, 1, 5, -kSector, 3, 0},
      {"overlap 13, a command of one sector, the farthest late start", 13, 13, 0, 1,
       -(13 * kSector - 12), 13, 0},
      {"overlap 13, two new sectors, 20000 late", 13, 13, 2, 4, -20000, 10, 0},
  };
  const Stream stream{12};
  for (const StartErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Read read(c.overlapSectors, c.retainedSectors, c.count);
    read.Fill(stream, c.early);
    for (int64_t i = 12 - c.early; i < read.Retained(); ++i) read.overlap[i] ^= 0x5A;
    EXPECT_EQ(FindOverlapMatch(read.state, read.work.data(), c.count).offset, c.early);
    EXPECT_TRUE(AlignAndRetain(read.state, NoAllocations(), read.work.data(), c.n, c.count, false));
    EXPECT_EQ(read.state.retainedSectors, c.retained);
    ExpectContinuesStream(read, stream, c.n, int64_t{c.n} * kSector);
  }
}

// Places overlapBuffer[0 .. 12) at work[forwardAt] and work[0 .. 12) at
// overlapBuffer[backwardAt] (-1: not placed) in unrelated noise.
struct PlacedMatches {
  const char* name;
  int32_t forwardAt, backwardAt;
  bool found;
  int32_t offset;
};

void Place(Read& read, const PlacedMatches& c) {
  const Stream work{21}, overlap{22};
  for (size_t k = 0; k < read.work.size(); ++k) read.work[k] = work(k);
  for (size_t i = 0; i < read.overlap.size(); ++i) read.overlap[i] = overlap(i);
  if (c.forwardAt >= 0) std::memcpy(&read.work[c.forwardAt], read.overlap.data(), 12);
  if (c.backwardAt >= 0) std::memcpy(&read.overlap[c.backwardAt], read.work.data(), 12);
}

TEST(FindOverlapMatch, TakesTheSmallestDistanceAndForwardFirst) {
  const PlacedMatches cases[] = {
      {"both at 12", 12, 12, true, 12},
      {"both at 500", 500, 500, true, 500},
      {"backward nearer", 501, 500, true, -500},
      {"forward nearer", 500, 501, true, 500},
      {"backward only", -1, 37, true, -37},
      {"forward only", 37, -1, true, 37},
      {"backward nearer, forward at a much larger distance", 600, 511, true, -511},
      {"forward nearer, backward at a much larger distance", 511, 3000, true, 511},
      {"backward nearer by one at 1535", 1536, 1535, true, -1535},
      {"forward nearer by one at 1535", 1535, 1536, true, 1535},
      {"both at 4000", 4000, 4000, true, 4000},
      {"neither", -1, -1, false, 0},
  };
  for (const PlacedMatches& c : cases) {
    SCOPED_TRACE(c.name);
    Read read(2, 2, 4);
    Place(read, c);
    const OverlapMatch match = FindOverlapMatch(read.state, read.work.data(), 4);
    EXPECT_EQ(match.found, c.found);
    EXPECT_EQ(match.offset, c.offset);
  }
}

struct ReachCase {
  PlacedMatches placed;
  uint32_t overlapSectors, retainedSectors, count;
};

TEST(FindOverlapMatch, ReachesTheLargestOffsetsAndNoFurther) {
  // Overlap 2 with one sector retained: R = 2352 of 4704 bytes, so that bytes beyond the
  // retained ones are present but must not be compared.
  const ReachCase cases[] = {
      {{"forward at R - 1", 2351, -1, true, 2351}, 2, 1, 4},
      {{"forward at R", 2352, -1, false, 0}, 2, 1, 4},
      {{"backward at R - 12", -1, 2340, true, -2340}, 2, 1, 4},
      {{"backward at R - 11, ending beyond the retained bytes", -1, 2341, false, 0}, 2, 1, 4},
      {{"forward at L - 12 in a read shorter than the retained bytes", 2340, -1, true, 2340},
       2,
       2,
       1},
      {{"forward at R - 1 at overlap 13", 13 * kSector - 1, -1, true, 13 * kSector - 1},
       13,
       13,
       27},
      {{"backward at R - 12 at overlap 13", -1, 13 * kSector - 12, true, -(13 * kSector - 12)},
       13,
       13,
       27},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.placed.name);
    Read read(c.overlapSectors, c.retainedSectors, c.count);
    Place(read, c.placed);
    const OverlapMatch match = FindOverlapMatch(read.state, read.work.data(), c.count);
    EXPECT_EQ(match.found, c.placed.found);
    EXPECT_EQ(match.offset, c.placed.offset);
  }
}

TEST(AlignAndRetain, DigitalSilenceMatchesAtOffsetZero) {
  // Both the retained bytes and the fresh read open with silence: they agree at distance 0,
  // whatever the true start error, and the read is delivered as read.
  Stream stream{31};
  stream.silentFrom = kReadStart - 3000;
  stream.silentTo = kReadStart + 3000;
  for (const int32_t early : {300, -300}) {
    SCOPED_TRACE(early);
    Read read(1, 1, 4);
    read.Fill(stream, early);
    const std::vector<uint8_t> asRead = read.work;
    const OverlapMatch match = FindOverlapMatch(read.state, read.work.data(), 4);
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.offset, 0);
    EXPECT_TRUE(AlignAndRetain(read.state, NoAllocations(), read.work.data(), 2, 4, false));
    EXPECT_EQ(read.work, asRead);
    EXPECT_EQ(read.state.retainedSectors, 1u);
    EXPECT_TRUE(std::equal(read.overlap.begin(), read.overlap.end(), asRead.begin() + 2 * kSector));
  }
}

struct AsReadCase {
  const char* name;
  uint32_t overlapSectors, retainedSectors, n, count;
  bool first;
  int32_t early;
  uint32_t retained;
};

TEST(AlignAndRetain, DeliversAsReadWhenThereIsNothingToAlignOn) {
  const AsReadCase cases[] = {
      {"nothing retained", 2, 0, 2, 4, false, -100, 2},
      {"nothing retained, one sector beyond the span", 2, 0, 3, 4, false, -100, 1},
      {"first read after positioning", 1, 1, 2, 4, true, -40, 1},
      {"first read of n + overlap sectors", 2, 2, 25, 27, true, 100, 2},
      {"no overlap", 0, 0, 2, 2, false, 100, 0},
  };
  const Stream stream{41};
  for (const AsReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole overlap buffer holds the stream, so a search that ignored retainedSectors
    // or first would find the start error and move the read.
    Read read(c.overlapSectors, c.overlapSectors, c.count);
    read.Fill(stream, c.early);
    read.state.retainedSectors = c.retainedSectors;
    const std::vector<uint8_t> asRead = read.work;
    if (!c.first) {
      EXPECT_FALSE(FindOverlapMatch(read.state, read.work.data(), c.count).found);
    }
    EXPECT_TRUE(
        AlignAndRetain(read.state, NoAllocations(), read.work.data(), c.n, c.count, c.first));
    EXPECT_EQ(read.work, asRead);
    EXPECT_EQ(read.state.retainedSectors, c.retained);
    EXPECT_TRUE(std::equal(read.overlap.begin(), read.overlap.begin() + read.Retained(),
                           asRead.begin() + int64_t{c.n} * kSector));
  }
}

TEST(AlignAndRetain, UnmatchedReadIsDeliveredAsReadAndItsTailRetained) {
  Read read(2, 2, 27);
  const Stream work{51}, overlap{52};
  for (size_t k = 0; k < read.work.size(); ++k) read.work[k] = work(k);
  for (size_t i = 0; i < read.overlap.size(); ++i) read.overlap[i] = overlap(i);
  const std::vector<uint8_t> asRead = read.work;
  EXPECT_FALSE(FindOverlapMatch(read.state, read.work.data(), 27).found);
  EXPECT_TRUE(AlignAndRetain(read.state, NoAllocations(), read.work.data(), 23, 27, false));
  EXPECT_EQ(read.work, asRead);
  EXPECT_EQ(read.state.retainedSectors, 2u);
  EXPECT_TRUE(std::equal(read.overlap.begin(), read.overlap.end(), asRead.begin() + 23 * kSector));
}

TEST(AlignAndRetain, AFailedShiftBufferAllocationChangesNothing) {
  sim::SimulatedPlatform platform;
  platform.allocationFails = [](size_t, uint64_t) { return true; };
  Read read(2, 2, 27, /*withShift=*/false);
  read.Fill(Stream{61}, -40);
  const std::vector<uint8_t> work = read.work;
  const std::vector<uint8_t> overlap = read.overlap;
  EXPECT_FALSE(AlignAndRetain(read.state, platform, read.work.data(), 23, 27, false));
  EXPECT_EQ(platform.allocationCount, 1u);
  EXPECT_EQ(read.state.shiftBuffer, nullptr);
  EXPECT_EQ(read.state.retainedSectors, 2u);
  EXPECT_EQ(read.work, work);
  EXPECT_EQ(read.overlap, overlap);
}

TEST(AlignAndRetain, OnlyABackwardMatchAllocatesTheShiftBufferAndOnlyOnce) {
  struct Case {
    int32_t early;
    size_t allocations;
  };
  const Case cases[] = {{40, 0}, {0, 0}, {-40, 1}};
  const Stream stream{62};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.early);
    sim::SimulatedPlatform platform;
    std::vector<size_t> sizes;
    platform.allocationFails = [&sizes](size_t bytes, uint64_t) {
      sizes.push_back(bytes);
      return false;
    };
    Read read(2, 2, 27, /*withShift=*/false);
    for (int i = 0; i < 2; ++i) {  // the second read finds the shift buffer in place
      read.state.retainedSectors = 2;
      read.Fill(stream, c.early);
      EXPECT_TRUE(AlignAndRetain(read.state, platform, read.work.data(), 23, 27, false));
      ExpectContinuesStream(read, stream, 23, 23 * kSector);
    }
    EXPECT_EQ(sizes, std::vector<size_t>(c.allocations, 2 * kSector));
    EXPECT_EQ(read.state.shiftBuffer != nullptr, c.allocations == 1);
    platform.Free(read.state.shiftBuffer);
    EXPECT_EQ(platform.LiveAllocations(), 0u);
  }
}

// The fast operations give exactly what the byte-by-byte version gives, over random
// geometries, start errors and contents; two reads in three contain a true match at a
// random offset in reach, and two-symbol noise adds chance matches at every distance. The
// counts at the end make sure that every kind of realignment was met.
TEST(AlignAndRetain, AgreesWithTheByteByByteVersion) {
  std::mt19937 random(20240611);
  auto uniform = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  sim::SimulatedPlatform fastPlatform, referencePlatform;
  bool allocationFails = false;
  fastPlatform.allocationFails = [&](size_t, uint64_t) { return allocationFails; };
  referencePlatform.allocationFails = [&](size_t, uint64_t) { return allocationFails; };

  // Reads realigned early, early beyond the tail, late, late beyond the delivered span; reads
  // with no match; failed allocations.
  int early = 0, earlyBeyondTail = 0, late = 0, lateBeyondSpan = 0, unmatched = 0, failed = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const uint32_t ov = static_cast<uint32_t>(uniform(1, 13));
    const uint32_t retained = static_cast<uint32_t>(uniform(0, ov));
    uint32_t n = 0, count = 0;
    switch (uniform(0, 3)) {
      case 0:  // an ordinary request
        n = static_cast<uint32_t>(uniform(0, std::max<int64_t>(1, 27 - 2 * int64_t{ov})));
        count = n + 2 * ov;
        break;
      case 1:  // the size of a first request
        n = static_cast<uint32_t>(uniform(0, 27));
        count = n + ov;
        break;
      case 2:  // a command cut at the end of the range
        count = static_cast<uint32_t>(uniform(0, 2 * ov + 1));
        n = static_cast<uint32_t>(uniform(0, count));
        break;
      default:
        count = static_cast<uint32_t>(uniform(1, 30));
        n = static_cast<uint32_t>(uniform(0, count));
        break;
    }
    const int64_t r = int64_t{retained} * kSector, l = int64_t{count} * kSector;
    const int64_t forwardReach = std::min(r - 1, l - 12);
    const int64_t backwardReach = l >= 12 ? r - 12 : 0;
    int64_t startError = 0;
    if (forwardReach >= 0 || backwardReach >= 1) {
      const int64_t reach = uniform(0, 1) ? 600 : r;  // small start errors are common
      startError = uniform(-std::min(reach, std::max<int64_t>(backwardReach, 0)),
                           std::min(reach, std::max<int64_t>(forwardReach, 0)));
    }
    Stream stream{static_cast<uint64_t>(uniform(1, 1 << 30))};
    const int contents = static_cast<int>(uniform(0, 2));
    if (contents == 1) stream.kind = Stream::Kind::TwoSymbols;
    if (contents == 2) stream.kind = Stream::Kind::Clicks;
    const bool related = uniform(0, 2) != 0;
    const bool first = uniform(0, 9) == 0;
    const bool withShift = uniform(0, 1) != 0;
    allocationFails = uniform(0, 7) == 0;
    SCOPED_TRACE(::testing::Message()
                 << "iteration " << iteration << ": overlap " << ov << ", retained " << retained
                 << ", n " << n << ", count " << count << ", early " << early << ", contents "
                 << contents << (related ? "" : " unrelated") << (first ? ", first" : "")
                 << (withShift ? ", with shift" : "")
                 << (allocationFails ? ", allocation fails" : ""));

    Read fast(ov, retained, count, withShift), reference(ov, retained, count, withShift);
    fast.Fill(stream, static_cast<int32_t>(startError));
    if (!related) {
      const Stream other{stream.seed + 1, stream.kind};
      for (size_t k = 0; k < fast.work.size(); ++k) fast.work[k] = other(k);
    }
    reference.work = fast.work;
    reference.overlap = fast.overlap;
    reference.state.overlapBuffer = reference.overlap.empty() ? nullptr : reference.overlap.data();

    const OverlapMatch fastMatch = FindOverlapMatch(fast.state, fast.work.data(), count);
    const OverlapMatch referenceMatch =
        reference::FindOverlapMatch(reference.state, reference.work.data(), count);
    ASSERT_EQ(fastMatch.found, referenceMatch.found);
    ASSERT_EQ(fastMatch.offset, referenceMatch.offset);
    const bool fastResult =
        AlignAndRetain(fast.state, fastPlatform, fast.work.data(), n, count, first);
    const bool referenceResult = reference::AlignAndRetain(reference.state, referencePlatform,
                                                           reference.work.data(), n, count, first);
    ASSERT_EQ(fastResult, referenceResult);
    ASSERT_EQ(fast.state.retainedSectors, reference.state.retainedSectors);
    ASSERT_EQ(fast.state.shiftBuffer == nullptr, reference.state.shiftBuffer == nullptr);
    ASSERT_TRUE(fast.work == reference.work);
    ASSERT_TRUE(fast.overlap == reference.overlap);
    if (!first) {
      const int64_t offset = referenceMatch.offset, delivered = int64_t{n} * kSector;
      if (!referenceMatch.found) ++unmatched;
      if (offset > 0) ++(offset > l - delivered ? earlyBeyondTail : early);
      if (offset < 0) ++(-offset > delivered ? lateBeyondSpan : late);
      if (!referenceResult) ++failed;
    }
    if (!withShift) {
      fastPlatform.Free(fast.state.shiftBuffer);
      referencePlatform.Free(reference.state.shiftBuffer);
    }
  }
  EXPECT_EQ(fastPlatform.LiveAllocations(), 0u);
  EXPECT_EQ(referencePlatform.LiveAllocations(), 0u);
  const std::pair<const char*, int> seen[] = {
      {"early", early},         {"early beyond the tail", earlyBeyondTail},
      {"late", late},           {"late beyond the delivered span", lateBeyondSpan},
      {"unmatched", unmatched}, {"failed allocations", failed}};
  for (const auto& [what, times] : seen) EXPECT_GE(times, 20) << what;
}

// A read that ends at the end of the range: the sectors after the delivered ones are the
// range's last, and nothing will read them again. An early read leaves the last bytes of
// them unread; they are retained whole, those bytes as silence, so that the range's last
// request can still be aligned on them.
TEST(AlignAndRetain, AReadAtTheEndOfTheRangeRetainsItsLastSectorsWhole) {
  struct Case {
    const char* name;
    uint32_t n, count;
    int32_t early;
    uint32_t retained;
    int64_t unreadFrom;  // retained bytes from here on are silence
  };
  const Case cases[] = {
      {"one sector left, 300 bytes early", 23, 24, 300, 1, kSector - 300},
      {"two sectors left, 2500 bytes early", 3, 5, 2500, 2, 2 * kSector - 2500},
      {"one sector left, more than it early", 3, 4, 2400, 1, 0},
  };
  const Stream stream{41};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read(2, 2, c.count);
    read.Fill(stream, c.early);
    ASSERT_TRUE(AlignAndRetain(read.state, NoAllocations(), read.work.data(), c.n, c.count, false,
                               /*endsRange=*/true));
    EXPECT_EQ(read.state.retainedSectors, c.retained);
    const int64_t delivered = int64_t{c.n} * kSector;
    const int64_t returned = int64_t{c.count} * kSector - c.early;
    for (int64_t k = 0; k < delivered; ++k)
      ASSERT_EQ(read.work[k], k < returned ? stream(kReadStart + k) : 0) << k;
    for (int64_t i = 0; i < read.Retained(); ++i)
      ASSERT_EQ(read.overlap[i], i < c.unreadFrom ? stream(kReadStart + delivered + i) : 0) << i;
  }
}

}  // namespace
}  // namespace cdareader
