// C2 error bits: one bit per audio byte, the most significant bit of each byte first, 294
// bytes a sector, as READ CD returns them after a sector's audio.
#pragma once

#include <cstdint>

#include "base/sector.h"

namespace cdareader {

constexpr uint32_t kC2BytesPerSector = 294;
// The bytes of a sector with its C2 bits, as READ CD returns them.
constexpr uint32_t kSectorWithC2 = kSectorBytes + kC2BytesPerSector;

// Whether a sector's bits flag any byte (c2 null: none).
bool Flagged(const uint8_t* c2);
// dst |= src over a sector's bits.
void OrBits(uint8_t* dst, const uint8_t* src);
// Copies bits [from, from + count) of src, which holds srcBits bits, to dst from its bit 0;
// bits outside src (from may be negative) are 0, and so are those of dst's last byte past
// count.
void CopyBits(uint8_t* dst, const uint8_t* src, int64_t srcBits, int64_t from, int64_t count);

}  // namespace cdareader
