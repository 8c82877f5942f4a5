// Command blocks the tests send straight to a simulated drive.
#pragma once

#include <cstdint>
#include <vector>

namespace cdareader::testing {

// READ CD (0xBE) of count CD-DA sectors at lba, the user data of each (byte 9: 0xF8).
inline std::vector<uint8_t> ReadCdBlock(uint32_t lba, uint32_t count) {
  return {0xBE,
          0,
          uint8_t(lba >> 24),
          uint8_t(lba >> 16),
          uint8_t(lba >> 8),
          uint8_t(lba),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          0xF8,
          0,
          0};
}

}  // namespace cdareader::testing
