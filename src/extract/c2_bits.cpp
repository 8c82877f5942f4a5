#include "extract/c2_bits.h"

#include <cstring>

namespace cdareader {

bool Flagged(const uint8_t* c2) {
  if (c2 == nullptr) return false;
  static constexpr uint8_t kClear[kC2BytesPerSector] = {};
  return std::memcmp(c2, kClear, kC2BytesPerSector) != 0;
}

void OrBits(uint8_t* dst, const uint8_t* src) {
  for (uint32_t b = 0; b < kC2BytesPerSector; ++b) dst[b] |= src[b];
}

// A byte at a time: dst's byte k is src's bits from + 8k on, two source bytes shifted into one.
// Source bytes outside src read as 0; a source that ends inside a byte has the bits past its
// end cleared first, in the last byte that holds them.
void CopyBits(uint8_t* dst, const uint8_t* src, int64_t srcBits, int64_t from, int64_t count) {
  if (count <= 0) return;
  const int64_t bytes = (count + 7) / 8;
  const int64_t srcBytes = (srcBits + 7) / 8;
  const int64_t partial = srcBits % 8;  // bits of src's last byte that belong to it
  auto get = [&](int64_t b) -> uint32_t {
    if (b < 0 || b >= srcBytes) return 0;
    if (partial != 0 && b == srcBytes - 1) return src[b] & (0xFF00u >> partial);
    return src[b];
  };
  const int64_t first = from >= 0 ? from / 8 : -((-from + 7) / 8);  // floor
  const auto shift = static_cast<uint32_t>(from - first * 8);
  if (first >= 0 && first + bytes + 1 <= srcBytes - (partial != 0 ? 1 : 0)) {
    // Wholly inside src, its last byte whole: no bounds to check.
    if (shift == 0) {
      std::memcpy(dst, src + first, static_cast<size_t>(bytes));
    } else {
      const uint8_t* in = src + first;
      for (int64_t k = 0; k < bytes; ++k)
        dst[k] = static_cast<uint8_t>(in[k] << shift | in[k + 1] >> (8 - shift));
    }
    if (count % 8 != 0) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (count % 8));
    return;
  }
  for (int64_t k = 0; k < bytes; ++k) {
    const uint32_t both = get(first + k) << 8 | get(first + k + 1);
    dst[k] = static_cast<uint8_t>(both >> (8 - shift));
  }
  if (count % 8 != 0) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (count % 8));
}

}  // namespace cdareader
