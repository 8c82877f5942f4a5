// Checks ripped audio against the disc it came from: the audio must be the disc's byte
// stream from one constant start offset (where the first read after positioning began), bit
// for bit, but for a zero-filled tail within the track's last sector (the bytes a late
// start could not reach before the track's end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/virtual_disc.h"

namespace cdar {

struct AudioCheck {
  bool offsetFound = false;      // the first bytes match the disc at some offset in the range
  int32_t offset = 0;            // bytes the audio starts before the track (positive: early)
  bool exact = false;            // every byte matches from that offset, but a zero-filled tail
  uint64_t firstDifference = 0;  // when not exact: the first byte that differs
};

// Finds the offset within +-searchBytes at which a sector of audio, from its first non-zero
// byte on, matches the disc around the start of the track at startLba (offsets nearest 0
// first), then compares all of it from there.
AudioCheck CheckAgainstDisc(const cdareader::sim::VirtualDisc& disc, uint32_t startLba,
                            const uint8_t* audio, size_t size, uint32_t searchBytes);

}  // namespace cdar
