#include "crc32.h"

#include <array>

namespace cdar {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table 0 holds the CRC of every byte value; table k that of the byte followed by k zero
// bytes, so that sixteen lookups advance the CRC over sixteen bytes at once.
constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables[0][i] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

constexpr Tables kTables = MakeTables();

uint32_t Le32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four lookups of one 32-bit word whose first byte stands `ahead` bytes before the end
// of the sixteen.
uint32_t Word(uint32_t w, int ahead) {
  return kTables[ahead][w & 0xFF] ^ kTables[ahead - 1][(w >> 8) & 0xFF] ^
         kTables[ahead - 2][(w >> 16) & 0xFF] ^ kTables[ahead - 3][w >> 24];
}

}  // namespace

// A track's audio is hundreds of megabytes: sixteen bytes a step (slicing by 16) makes the
// CRC a small part of a rip.
void Crc32::Update(const uint8_t* data, size_t count) {
  uint32_t c = state_;
  while (count >= kSlices) {
    c = Word(Le32(data) ^ c, 15) ^ Word(Le32(data + 4), 11) ^ Word(Le32(data + 8), 7) ^
        Word(Le32(data + 12), 3);
    data += kSlices;
    count -= kSlices;
  }
  for (size_t i = 0; i < count; ++i) c = kTables[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  state_ = c;
}

}  // namespace cdar
