// The Q sub-channel of a simulated disc's sectors, as a drive reads it beside the audio: each
// sector's 12-byte Q frame (CONTROL and ADR, then a position, the catalogue number or an
// ISRC, then the CRC), and the same frame spread over the 96 bytes of raw P-W sub-channel.
//
// Mode 1 frames give the sector's track, index, time in the track and time on the disc. In a
// track's pregap (INDEX 00) the time in the track counts down to INDEX 01. The catalogue
// number (mode 2) stands in frame 50 of every 100 where the disc has one, a track's ISRC
// (mode 3) in frame 75 of every 100 inside the track; neither ever takes the first frame of
// an index, which always carries its position.
#pragma once

#include <array>
#include <cstdint>

#include "sim/virtual_disc.h"

namespace cdareader::sim {

constexpr size_t kQFrameBytes = 12;
constexpr size_t kFormattedQBytes = 16;  // READ CD: the frame and 4 bytes of padding
constexpr size_t kRawPwBytes = 96;       // READ CD: P-W, one bit of each sub-channel per byte

using QFrame = std::array<uint8_t, kQFrameBytes>;

// The CRC of a Q frame's first 10 bytes: CRC-16 of polynomial x^16 + x^12 + x^5 + 1 from 0,
// stored inverted, high byte first.
uint16_t QFrameCrc(const uint8_t* bytes, size_t count);

// The Q frame of a sector (LBA 0 at disc time 00:02:00).
QFrame QFrameOf(const VirtualDisc& disc, int64_t lba);

// Where a sector lies by its Q position: the track that holds it (pregap included), its
// index and its time in the track (sectors; counting down in the pregap).
struct QPosition {
  uint8_t track = 0;
  uint8_t index = 0;
  uint8_t control = 0;
  uint32_t relative = 0;
};
QPosition QPositionOf(const VirtualDisc& disc, int64_t lba);

// The frame spread over raw P-W: bit 6 of byte i is bit i of the frame, high bit first; the
// P bit (bit 7) is set in pauses (INDEX 00).
void SpreadOverPw(const QFrame& frame, bool pause, uint8_t* out);

}  // namespace cdareader::sim
