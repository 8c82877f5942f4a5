// Where the next byte of a stream must come from. A stream's bytes are the disc's bytes at the
// read offset: the byte for sector s and position k within it is the drive's byte
// s x 2352 + k + offset, counted as a read command counts it (a read of sector L that begins
// where asked returns bytes from L x 2352 on). Every read is placed by this arithmetic; the
// overlap and the anchoring only confirm it or find where a drive began elsewhere.
#pragma once

#include <cstdint>

#include "base/sector.h"
#include "extract/drive_reads.h"

namespace cdareader {

class StreamPosition {
 public:
  // The read offset of the next stream, in bytes (positive: read later than asked).
  void SetOffset(int32_t bytes) { offsetBytes_ = bytes; }
  int32_t offset() const { return offsetBytes_; }
  // The offset of the stream under way.
  int32_t streamOffset() const { return streamOffsetBytes_; }

  // A fresh stream takes the offset set for it.
  void Fresh() {
    streamOffsetBytes_ = offsetBytes_;
    live_ = false;
  }
  // The host took sectors of the stream up to next (the first not delivered).
  void Delivered(uint32_t next) {
    live_ = true;
    next_ = next;
  }
  void Drop() { live_ = false; }
  // A range that starts at sector start goes on with the stream when it begins where the
  // stream stopped, at the same offset.
  bool Continues(uint32_t start) const {
    return live_ && start == next_ && offsetBytes_ == streamOffsetBytes_;
  }

  // The drive's byte that the stream's byte at the start of sector s stands for.
  int64_t ByteOf(uint32_t sector) const {
    return int64_t{sector} * kSectorBytes + streamOffsetBytes_;
  }
  // The read for n new sectors from sector s with ov sectors of overlap: it begins in the
  // sector that holds the stream's byte for s, and reaches over the n sectors, the ov that
  // follow them (the next overlap) and, for a read joined on the overlap, ov more so that a
  // drive that began early still returns them.
  Span Plan(uint32_t s, uint32_t n, uint32_t ov, bool joined) const;
  // Where in a read of span the stream's byte for sector s stands when the drive began where
  // asked.
  int64_t Expected(const Span& span, uint32_t s) const {
    return ByteOf(s) - span.lba * int64_t{kSectorBytes};
  }

 private:
  int32_t offsetBytes_ = 0;
  int32_t streamOffsetBytes_ = 0;
  bool live_ = false;
  uint32_t next_ = 0;
};

}  // namespace cdareader
