#include "extract/stream_position.h"

namespace cdareader {
namespace {

// Division rounded toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// The margin past the tail shrinks by the part of a sector the offset begins inside: n + 2 ov
// sectors still hold the n delivered and the ov retained, and a drive that began early by up
// to a sector less that part. Without overlap a read that begins inside a sector needs one
// more to deliver n whole ones.
Span StreamPosition::Plan(uint32_t s, uint32_t n, uint32_t ov, bool joined) const {
  const int64_t sector = kSectorBytes;
  const int64_t first = ByteOf(s);
  const int64_t lba = FloorDiv(first, sector);
  const bool inside = first - lba * sector != 0;
  Span span;
  span.lba = lba;
  if (joined && ov > 0)
    span.count = n + 2 * ov;
  else
    span.count = n + ov + (inside ? 1 : 0);
  if (n + ov == 0) span.count = 0;  // a request for nothing reads nothing but the command
  return span;
}

}  // namespace cdareader
