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
  // The information field when the drive marked it valid (for a read that failed, the
  // sector it failed at); 0 otherwise.
  bool informationValid = false;
  uint32_t information = 0;

  friend bool operator==(const SenseInfo&, const SenseInfo&) = default;
};

constexpr SenseInfo kNoCommandSense{255, 255, 255};
constexpr SenseInfo kDeviceNotOpenedSense{255, 0, 0};

// The sense key, ASC and ASCQ of sense data in an area of length bytes, in either format a
// drive sends: descriptor format (response code 0x72 or 0x73) has them in bytes 1 to 3, fixed
// format (0x70, 0x71, and anything else) in bytes 2, 12 and 13. Bytes beyond the area read as
// 0. The information field is the fixed format's bytes 3 to 6 under the VALID bit of byte 0,
// or the descriptor format's information descriptor (type 0, its VALID bit in its byte 2, the
// low 32 bits of its 64-bit field). Both transports read their sense areas with it: the systems
// pass a drive's sense on as it came (Wine does, and so does LinuxPlatform).
SenseInfo DecodeSense(const uint8_t* area, size_t length);

}  // namespace cdareader
