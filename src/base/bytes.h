// Byte-order helpers. Command blocks and drive replies are big-endian; the request images
// handed to the system are little-endian. Every helper addresses a byte offset in a buffer,
// so a field is written as PutBe16(cdb, 7, count), never as shifts spread over the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cdareader {

inline void PutBe16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}

inline void PutBe24(uint8_t* p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v >> 16);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
  p[at + 2] = static_cast<uint8_t>(v);
}

inline void PutBe32(uint8_t* p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v >> 24);
  p[at + 1] = static_cast<uint8_t>(v >> 16);
  p[at + 2] = static_cast<uint8_t>(v >> 8);
  p[at + 3] = static_cast<uint8_t>(v);
}

inline uint16_t GetBe16(const uint8_t* p, size_t at) {
  return static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
}

inline uint32_t GetBe24(const uint8_t* p, size_t at) {
  return uint32_t{p[at]} << 16 | uint32_t{p[at + 1]} << 8 | p[at + 2];
}

inline uint32_t GetBe32(const uint8_t* p, size_t at) {
  return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

inline void PutLe16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t* p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
  p[at + 2] = static_cast<uint8_t>(v >> 16);
  p[at + 3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t GetLe16(const uint8_t* p, size_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

inline uint32_t GetLe32(const uint8_t* p, size_t at) {
  return p[at] | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}

// Read-only view of a reply whose getters cannot run past its end: a byte outside the
// buffer reads as 0, so a short or truncated reply is interpreted as if zero-padded.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t size() const { return size_; }
  bool Has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }

  uint8_t U8(size_t at) const { return at < size_ ? data_[at] : 0; }
  uint16_t Be16(size_t at) const { return static_cast<uint16_t>(U8(at) << 8 | U8(at + 1)); }
  uint32_t Be32(size_t at) const {
    return uint32_t{U8(at)} << 24 | uint32_t{U8(at + 1)} << 16 | uint32_t{U8(at + 2)} << 8 |
           U8(at + 3);
  }
  uint16_t Le16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  uint32_t Le32(size_t at) const {
    return U8(at) | uint32_t{U8(at + 1)} << 8 | uint32_t{U8(at + 2)} << 16 |
           uint32_t{U8(at + 3)} << 24;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace cdareader
