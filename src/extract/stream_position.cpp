#include "extract/stream_position.h"

namespace cdareader {
namespace {

// Division rounded toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Span StreamPosition::Plan(uint32_t s, uint32_t n, uint32_t ov, bool joined) const {
  const int64_t sector = kSectorBytes;
  const int64_t first = ByteOf(s);
  const int64_t lba = FloorDiv(first, sector);
  const int64_t last = first + int64_t{n + ov + (joined ? ov : 0)} * sector;  // exclusive
  Span span;
  span.lba = lba;
  span.count = static_cast<uint32_t>(FloorDiv(last - 1, sector) + 1 - lba);
  if (n + ov == 0) span.count = 0;  // a request for nothing reads nothing but the command
  return span;
}

}  // namespace cdareader
