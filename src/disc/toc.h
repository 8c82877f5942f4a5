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

constexpr uint8_t kDataTrackControl = 0x4;  // CONTROL bit 2

// Read through a bounds-checked reader: a descriptor outside the buffer reads as zeros.
struct TocBuffer {
  uint8_t bytes[kTocBytes];

  ByteReader Reader() const { return ByteReader(bytes, kTocBytes); }
  uint16_t DataLength() const { return Reader().Be16(0); }
  uint8_t FirstTrack() const { return Reader().U8(2); }
  uint8_t LastTrack() const { return Reader().U8(3); }

  uint8_t Control(int k) const { return DescriptorByte(k, 1) & 0x0F; }
  uint8_t TrackNumber(int k) const { return DescriptorByte(k, 2); }
  // CONTROL bit 2 marks a data track; every other value is audio: two channels (0 to 3, with
  // pre-emphasis and copy permission in bits 0 and 1) or four (8 to 11).
  bool IsAudio(int k) const { return (Control(k) & kDataTrackControl) == 0; }
  PackedMsf Address(int k) const { return PackedMsf(Reader().Be32(DescriptorOffset(k) + 4)); }

 private:
  // Byte offset of descriptor k; past the buffer (so reading zeros) when k is out of range.
  static size_t DescriptorOffset(int k) {
    if (k < 0 || k >= kTocDescriptors) return kTocBytes;
    return kTocHeaderBytes + static_cast<size_t>(k) * kTocDescriptorBytes;
  }
  uint8_t DescriptorByte(int k, size_t field) const {
    return Reader().U8(DescriptorOffset(k) + field);
  }
};

static_assert(sizeof(TocBuffer) == kTocBytes);

}  // namespace cdareader
