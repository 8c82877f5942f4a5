// The C2 bits moved between reads: CopyBits against copying bit by bit, over offsets before,
// inside and past the source, lengths that end inside a byte and sources that do.
#include "extract/c2_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace cdareader {
namespace {

std::vector<uint8_t> BitByBit(const std::vector<uint8_t>& src, int64_t srcBits, int64_t from,
                              int64_t count) {
  std::vector<uint8_t> dst(static_cast<size_t>((count + 7) / 8), 0);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t bit = from + i;
    if (bit < 0 || bit >= srcBits) continue;
    if (src[bit / 8] & (0x80 >> (bit % 8))) dst[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return dst;
}

TEST(C2Bits, CopyBitsIsACopyBitByBit) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const int64_t srcBits = 1 + random() % 3000;
    std::vector<uint8_t> src(static_cast<size_t>((srcBits + 7) / 8));
    for (uint8_t& b : src) b = static_cast<uint8_t>(random());
    const int64_t count = 1 + random() % 2400;
    const int64_t from = static_cast<int64_t>(random() % 6000) - 3000;
    std::vector<uint8_t> dst(static_cast<size_t>((count + 7) / 8), 0xA5);
    CopyBits(dst.data(), src.data(), srcBits, from, count);
    ASSERT_EQ(dst, BitByBit(src, srcBits, from, count))
        << "srcBits " << srcBits << ", from " << from << ", count " << count;
  }
}

TEST(C2Bits, FlaggedAndOrBitsCoverTheWholeSector) {
  std::vector<uint8_t> a(kC2BytesPerSector, 0), b(kC2BytesPerSector, 0);
  EXPECT_FALSE(Flagged(a.data()));
  EXPECT_FALSE(Flagged(nullptr));
  b[kC2BytesPerSector - 1] = 0x01;
  EXPECT_TRUE(Flagged(b.data()));
  OrBits(a.data(), b.data());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace cdareader
