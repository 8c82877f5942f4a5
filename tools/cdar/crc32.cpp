#include "crc32.h"

#include <array>

namespace cdar {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// The CRC of every byte value, one table lookup per byte.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32::Update(const uint8_t* data, size_t count) {
  uint32_t c = state_;
  for (size_t i = 0; i < count; ++i) c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  state_ = c;
}

}  // namespace cdar
