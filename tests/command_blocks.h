// Command blocks the tests send straight to a simulated drive.
#pragma once

#include <cstdint>
#include <vector>

namespace cdareader::testing {

// READ CD (0xBE) of count CD-DA sectors at lba, the user data of each (byte 9: 0xF8; 0xFA
// adds the C2 error bits, 0xFC the C2 bits and the block error byte).
inline std::vector<uint8_t> ReadCdBlock(uint32_t lba, uint32_t count, uint8_t fields = 0xF8) {
  return {0xBE,
          0,
          uint8_t(lba >> 24),
          uint8_t(lba >> 16),
          uint8_t(lba >> 8),
          uint8_t(lba),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          fields,
          0,
          0};
}

}  // namespace cdareader::testing
