// Sector addressing: the LBA and the packed minute/second/frame value with its four
// conversions. Pure arithmetic. Inside the engine sector counts are plain counts; PackedMsf is
// used where the interface or a drive's reply packs them.
#pragma once

#include <cstdint>

#include "base/sector.h"

namespace cdareader {

// minutes << 16 | seconds << 8 | frames, one byte each. Also used to hold a sector count
// in its FramesToMsf form. Normalized values compare like their frame counts.
struct PackedMsf {
  uint32_t value = 0;

  constexpr PackedMsf() = default;
  explicit constexpr PackedMsf(uint32_t packed) : value(packed) {}
  constexpr PackedMsf(uint8_t minutes, uint8_t seconds, uint8_t frames)
      : value(uint32_t{minutes} << 16 | uint32_t{seconds} << 8 | frames) {}

  constexpr uint8_t minutes() const { return static_cast<uint8_t>(value >> 16); }
  constexpr uint8_t seconds() const { return static_cast<uint8_t>(value >> 8); }
  constexpr uint8_t frames() const { return static_cast<uint8_t>(value); }

  friend constexpr bool operator==(PackedMsf a, PackedMsf b) { return a.value == b.value; }
  friend constexpr bool operator<(PackedMsf a, PackedMsf b) { return a.value < b.value; }
};

// minutes x 4500 + seconds x 75 + frames; no offset.
constexpr uint32_t MsfToFrames(PackedMsf v) {
  return uint32_t{v.minutes()} * kFramesPerMinute + uint32_t{v.seconds()} * kFramesPerSecond +
         v.frames();
}

// Exact for counts below 256 minutes; above that the minute byte wraps.
constexpr PackedMsf FramesToMsf(uint32_t frames) {
  const uint8_t minutes = static_cast<uint8_t>(frames / kFramesPerMinute);
  const uint32_t rest = frames - uint32_t{minutes} * kFramesPerMinute;
  return PackedMsf(minutes, static_cast<uint8_t>(rest / kFramesPerSecond),
                   static_cast<uint8_t>(rest % kFramesPerSecond));
}

// A TOC start address to its LBA; every address before 00:02:00 gives 0.
constexpr uint32_t TocMsfToLba(PackedMsf address) {
  if (address.value < 0x200) return 0;
  return MsfToFrames(address) - kLbaOffsetFrames;
}

// n x 2352 x 10 / 1764, truncated, with a 64-bit product so that no disc length overflows.
constexpr uint32_t FramesToMilliseconds(uint32_t frames) {
  return static_cast<uint32_t>(uint64_t{frames} * kSectorBytes * 10 / 1764);
}

}  // namespace cdareader
