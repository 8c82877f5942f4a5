// CRC-32 of the audio bytes of a track: the standard reflected CRC with polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF (that of zip and PNG), taken piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cdar {

class Crc32 {
 public:
  void Update(const uint8_t* data, size_t count);
  uint32_t Value() const { return state_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace cdar
