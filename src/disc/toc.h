// The table of contents as READ TOC (format 0, MSF addresses, from track 1) returns it: a
// 4-byte header and 100 eight-byte descriptors, 99 tracks and the lead-out. Big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "disc/packed_msf.h"

namespace cdareader {

constexpr size_t kTocBytes = 804;
constexpr int kTocDescriptors = 100;
constexpr size_t kTocHeaderBytes = 4;
constexpr size_t kTocDescriptorBytes = 8;
constexpr uint8_t kLeadOutTrack = 0xAA;

// Reads of a descriptor outside the buffer give zeros.
struct TocBuffer {
  uint8_t bytes[kTocBytes];

  uint16_t DataLength() const { return GetBe16(bytes, 0); }
  uint8_t FirstTrack() const { return bytes[2]; }
  uint8_t LastTrack() const { return bytes[3]; }

  uint8_t Control(int k) const { return DescriptorByte(k, 1) & 0x0F; }
  uint8_t TrackNumber(int k) const { return DescriptorByte(k, 2); }
  // Audio tracks have a CONTROL value of 3 or less.
  bool IsAudio(int k) const { return Control(k) <= 3; }
  PackedMsf Address(int k) const {
    return PackedMsf(uint32_t{DescriptorByte(k, 4)} << 24 | uint32_t{DescriptorByte(k, 5)} << 16 |
                     uint32_t{DescriptorByte(k, 6)} << 8 | DescriptorByte(k, 7));
  }

 private:
  uint8_t DescriptorByte(int k, size_t field) const {
    if (k < 0 || k >= kTocDescriptors) return 0;
    return bytes[kTocHeaderBytes + static_cast<size_t>(k) * kTocDescriptorBytes + field];
  }
};

static_assert(sizeof(TocBuffer) == kTocBytes);

}  // namespace cdareader
