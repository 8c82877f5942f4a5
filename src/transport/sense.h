// Sense data: what a drive says about the last command, as the engine keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cdareader {

// Sense of the last command: 255, 255, 255 when no command reached the drive; 255, 0, 0 when
// a device path did not open; otherwise the drive's own (0, 0, 0 when it sent none).
struct SenseInfo {
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;

  friend bool operator==(const SenseInfo&, const SenseInfo&) = default;
};

constexpr SenseInfo kNoCommandSense{255, 255, 255};
constexpr SenseInfo kDeviceNotOpenedSense{255, 0, 0};

// The sense key, ASC and ASCQ of fixed-format sense data in an area of length bytes; bytes
// beyond the area read as 0. Both transports read their sense areas with it.
SenseInfo DecodeFixedSense(const uint8_t* area, size_t length);

}  // namespace cdareader
