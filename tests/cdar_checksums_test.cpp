// Per-track checksums: the CRC32 of the library and of the portable code against each other
// and the bitwise CRC, each AccurateRip kernel and the whole one-pass accumulator against a
// plain loop written here, with the rules of the disc's first and last track and pieces cut
// anywhere, and values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checksums.h"

namespace cdar {
namespace {

std::vector<uint8_t> RandomBytes(size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() >> 56);
  return bytes;
}

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// AccurateRip straight from its definition: sample i (1-based) is the little-endian word at
// byte 4 (i - 1); the first track counts from 2940, the last stops 2940 samples short.
struct Reference {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
};

Reference PlainAccurateRip(const std::vector<uint8_t>& audio, uint32_t samples, bool first,
                           bool last) {
  Reference r;
  for (uint64_t i = 1; i <= samples && 4 * i <= audio.size(); ++i) {
    if (first && i < 2940) continue;
    if (last && i + 2940 > samples) continue;
    const uint8_t* p = &audio[4 * (i - 1)];
    const uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
    const uint64_t product = uint64_t{word} * i;
    r.v1 += static_cast<uint32_t>(product);
    r.v2 += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  return r;
}

TEST(Crc32, CheckValueWithEitherImplementation) {
  const uint8_t* check = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(Crc32Update(0, check, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32UpdatePortable(0, check, 9), 0xCBF43926u);
  // Chained: the value so far is what the next piece continues from.
  EXPECT_EQ(Crc32Update(Crc32Update(0, check, 4), check + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Crc32UpdatePortable(Crc32UpdatePortable(0, check, 4), check + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0, check, 0), 0u);
  EXPECT_EQ(Crc32Update(0xCBF43926u, check, 0), 0xCBF43926u);
#if CDAR_HAVE_ISAL
  EXPECT_STREQ(Crc32Implementation(), "ISA-L");
#else
  EXPECT_STREQ(Crc32Implementation(), "portable");
#endif
}

// Random data of random lengths, cut at random points: the library's CRC, the portable one
// and (for the shorter inputs) the bitwise CRC give the same value.
TEST(Crc32, LibraryAndPortableAgreeOnRandomPieces) {
  std::mt19937_64 random(7);
  const std::vector<uint8_t> data = RandomBytes(1 << 20, 8);
  for (int round = 0; round < 200; ++round) {
    const size_t length = round < 100 ? random() % 300 : random() % data.size();
    const size_t start = random() % 64;  // every alignment of the first byte
    if (start + length > data.size()) continue;
    const uint8_t* p = data.data() + start;
    uint32_t library = 0;
    uint32_t portable = 0;
    for (size_t done = 0; done < length;) {
      const size_t piece = std::min<size_t>(length - done, 1 + random() % (round % 2 ? 40 : 70000));
      library = Crc32Update(library, p + done, piece);
      portable = Crc32UpdatePortable(portable, p + done, piece);
      done += piece;
    }
    SCOPED_TRACE("length " + std::to_string(length) + " from " + std::to_string(start));
    EXPECT_EQ(library, portable);
    EXPECT_EQ(library, Crc32Update(0, p, length));
    if (length < 5000) {
      EXPECT_EQ(portable, BitwiseCrc(p, length));
    }
  }
}

// Every kernel against the plain products, over spans of every length near the vector
// widths and positions near the top of the 32-bit range, where a position wraps in a lane.
TEST(AccurateRipKernel, EveryKernelAddsThePlainProducts) {
  const std::vector<uint8_t> words = RandomBytes(4 * 5000 + 1, 3);
  struct Span {
    size_t offset;  // bytes: kernels read unaligned words
    size_t count;
    uint32_t position;
  } const spans[] = {
      {0, 0, 1},           {0, 1, 1},    {1, 3, 7},        {0, 4, 1},
      {0, 7, 100},         {3, 8, 2940}, {0, 15, 1},       {0, 16, 1},
      {2, 17, 5},          {0, 31, 1},   {1, 33, 9},       {0, 63, 1},
      {0, 65, 4000000000}, {0, 5000, 1}, {1, 4999, 12345}, {0, 40, 0xFFFFFFF0u},
      {0, 100, 211680000},
  };
  const std::vector<NamedAccurateRipKernel> kernels = AccurateRipKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ(kernels.front().name, "scalar");
  for (const NamedAccurateRipKernel& k : kernels) {
    for (const Span& s : spans) {
      SCOPED_TRACE(std::string(k.name) + ": " + std::to_string(s.count) + " at " +
                   std::to_string(s.position));
      uint32_t v1 = 11;
      uint32_t high = 22;
      for (size_t i = 0; i < s.count; ++i) {
        const uint8_t* p = &words[s.offset + 4 * i];
        const uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
        const uint64_t product = uint64_t{word} * static_cast<uint32_t>(s.position + i);
        v1 += static_cast<uint32_t>(product);
        high += static_cast<uint32_t>(product >> 32);
      }
      AccurateRipSums sums{11, 22};  // the kernel adds to what is there
      k.kernel(words.data() + s.offset, s.count, s.position, sums);
      EXPECT_EQ(sums.v1, v1);
      EXPECT_EQ(sums.high, high);
    }
  }
}

#if defined(__x86_64__)
TEST(AccurateRipKernel, Sse2IsAlwaysThereOnX86_64) {
  const std::vector<NamedAccurateRipKernel> kernels = AccurateRipKernels();
  ASSERT_GE(kernels.size(), 2u);
  EXPECT_STREQ(kernels[1].name, "sse2");
}
#endif

// Feeds audio in pieces: sizes cycle through `pieces`, or are random when it is empty.
TrackChecksums Feed(const TrackPlace& place, const std::vector<uint8_t>& audio,
                    const std::vector<size_t>& pieces, uint64_t seed) {
  TrackChecksums sums(place);
  std::mt19937_64 random(seed);
  size_t k = 0;
  for (size_t done = 0; done < audio.size();) {
    size_t piece = pieces.empty() ? 1 + random() % 9000 : pieces[k++ % pieces.size()];
    piece = std::min(piece, audio.size() - done);
    sums.Update(audio.data() + done, piece);
    done += piece;
  }
  return sums;
}

// The whole pass against the plain loop: tracks of every length that matters to the two
// end rules (shorter than one skip, than both, exactly both), every place on the disc, and
// pieces that cut samples anywhere.
TEST(TrackChecksums, AgreeWithThePlainLoopForEveryPlaceAndPieceSize) {
  const uint32_t lengths[] = {0, 1, 2939, 2940, 2941, 5879, 5880, 5881, 10000, 588 * 75 * 3 + 1};
  const std::vector<std::vector<size_t>> pieceSizes = {
      {}, {1}, {3}, {4}, {5, 7, 2}, {2352}, {2351, 1}, {16384 + 3}, {1 << 20}};
  uint64_t seed = 100;
  for (uint32_t samples : lengths) {
    const std::vector<uint8_t> audio = RandomBytes(size_t{samples} * 4, ++seed);
    for (int place = 0; place < 4; ++place) {
      const bool first = place & 1;
      const bool last = place & 2;
      const Reference expected = PlainAccurateRip(audio, samples, first, last);
      for (const std::vector<size_t>& pieces : pieceSizes) {
        SCOPED_TRACE(std::to_string(samples) + " samples, first " + std::to_string(first) +
                     ", last " + std::to_string(last) + ", pieces of " +
                     (pieces.empty() ? std::string("random size") : std::to_string(pieces[0])));
        const TrackChecksums sums = Feed({samples, first, last}, audio, pieces, seed);
        EXPECT_EQ(sums.AccurateRipV1(), expected.v1);
        EXPECT_EQ(sums.AccurateRipV2(), expected.v2);
        EXPECT_EQ(sums.Crc32(), Crc32UpdatePortable(0, audio.data(), audio.size()));
        EXPECT_EQ(sums.bytes(), audio.size());
      }
    }
  }
}

// Bytes past the track's length and a trailing part of a sample are in the CRC only.
TEST(TrackChecksums, AudioPastTheTrackCountsInTheCrcOnly) {
  const uint32_t samples = 7000;
  const std::vector<uint8_t> audio = RandomBytes(samples * 4 + 1000 + 3, 5);
  for (bool last : {false, true}) {
    const std::vector<uint8_t> track(audio.begin(), audio.begin() + samples * 4);
    const Reference expected = PlainAccurateRip(track, samples, false, last);
    const TrackChecksums sums = Feed({samples, false, last}, audio, {}, 9);
    EXPECT_EQ(sums.AccurateRipV1(), expected.v1);
    EXPECT_EQ(sums.AccurateRipV2(), expected.v2);
    EXPECT_EQ(sums.Crc32(), BitwiseCrc(audio.data(), audio.size()));
  }
}

// Values worked out by hand: one sample 0x00010001 (1 in each channel) at one position,
// which counts or not by the end rules, and a track of words 0xFFFFFFFF, whose products
// p * (2^32 - 1) have high half p - 1 and low half 2^32 - p: v1 = -(1 + ... + n) and
// v2 = -n, modulo 2^32.
TEST(TrackChecksums, ValuesWorkedOutByHand) {
  struct Case {
    uint32_t samples;
    bool first, last;
    uint32_t position;  // of the one sample 0x00010001
    uint32_t v1;        // 0x10001 * position when it counts; v2 is the same, with no high half
  } const cases[] = {
      {10000, true, true, 2939, 0},
      {10000, true, true, 2940, 2940u * 65537u},
      {10000, true, true, 7060, 7060u * 65537u},
      {10000, true, true, 7061, 0},
      {10000, false, false, 1, 65537},
      {10000, false, false, 10000, 10000u * 65537u},
      {10000, true, false, 10000, 10000u * 65537u},
      {10000, false, true, 1, 65537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.samples));
    std::vector<uint8_t> audio(size_t{c.samples} * 4, 0);
    const uint8_t one[4] = {1, 0, 1, 0};
    std::memcpy(&audio[4 * (c.position - 1)], one, 4);
    const TrackChecksums sums = Feed({c.samples, c.first, c.last}, audio, {}, c.position);
    EXPECT_EQ(sums.AccurateRipV1(), c.v1);
    EXPECT_EQ(sums.AccurateRipV2(), c.v1);
  }

  // A very loud track: every sample 0xFFFFFFFF.
  const uint32_t n = 100000;
  const std::vector<uint8_t> loud(size_t{n} * 4, 0xFF);
  const TrackChecksums sums = Feed({n, false, false}, loud, {1000}, 1);
  EXPECT_EQ(sums.AccurateRipV1(), 0u - static_cast<uint32_t>(uint64_t{n} * (n + 1) / 2));
  EXPECT_EQ(sums.AccurateRipV2(), 0u - n);
  // Silence sums to zero, and the CRC32 of 4 zero bytes is the published 0x2144DF1C.
  const TrackChecksums silence = Feed({1, false, false}, std::vector<uint8_t>(4, 0), {}, 1);
  EXPECT_EQ(silence.AccurateRipV1(), 0u);
  EXPECT_EQ(silence.Crc32(), 0x2144DF1Cu);
}

}  // namespace
}  // namespace cdar
