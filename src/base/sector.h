// The units of CD audio: the 2352-byte CD-DA sector (a frame, 1/75 s of 16-bit stereo at
// 44,100 Hz) and the disc time before LBA 0. The one definition of the sector size on the
// library's side; hosts have CDAR_SECTOR_BYTES in the public header.
#pragma once

#include <cstdint>

namespace cdareader {

constexpr uint32_t kSectorBytes = 2352;      // bytes per CD-DA sector
constexpr uint32_t kSamplesPerSector = 588;  // stereo samples of 4 bytes
constexpr uint32_t kSamplesPerSecond = 44100;
constexpr uint32_t kFramesPerSecond = 75;    // sectors per second of audio
constexpr uint32_t kFramesPerMinute = 4500;  // sectors per minute
constexpr uint32_t kLbaOffsetFrames = 150;   // frames of disc time before LBA 0 (00:02:00)

}  // namespace cdareader
