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

// The sense key, ASC and ASCQ of sense data in an area of length bytes, in either format a
// drive sends: descriptor format (response code 0x72 or 0x73) has them in bytes 1 to 3, fixed
// format (0x70, 0x71, and anything else) in bytes 2, 12 and 13. Bytes beyond the area read as
// 0. Both transports read their sense areas with it: the systems pass a drive's sense on as
// it came (Wine does, and so does LinuxPlatform).
SenseInfo DecodeSense(const uint8_t* area, size_t length);

}  // namespace cdareader
