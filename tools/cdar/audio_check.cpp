#include "audio_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cdar {
namespace {

constexpr size_t kSectorBytes = cdareader::sim::kSimSectorBytes;
constexpr size_t kCompareChunkBytes = 64 * kSectorBytes;

}  // namespace

AudioCheck CheckAgainstDisc(const cdareader::sim::VirtualDisc& disc, uint32_t startLba,
                            const uint8_t* audio, size_t size, uint32_t searchBytes) {
  AudioCheck check;
  const int64_t trackByte = int64_t{startLba} * kSectorBytes;
  // The probe starts at the first sound: silence matches at many offsets, as do the zeros a
  // drive delivers from before the disc's first sector.
  const size_t sound = static_cast<size_t>(
      std::find_if(audio, audio + size, [](uint8_t b) { return b != 0; }) - audio);
  const size_t at = sound < size ? sound : 0;
  const size_t probe = std::min(size - at, kSectorBytes);
  // The disc's bytes from trackByte + at - searchBytes: offset k puts audio[at] at
  // window[searchBytes - k].
  std::vector<uint8_t> window(2 * size_t{searchBytes} + probe);
  disc.ReadBytes(trackByte + int64_t(at) - searchBytes, window.data(), window.size());
  for (int64_t step = 0; step <= 2 * int64_t{searchBytes} && !check.offsetFound; ++step) {
    // 0, +1, -1, +2, -2, ...
    const int64_t k = step % 2 == 1 ? (step + 1) / 2 : -(step / 2);
    if (std::memcmp(audio + at, window.data() + (searchBytes - k), probe) == 0) {
      check.offsetFound = true;
      check.offset = static_cast<int32_t>(k);
    }
  }
  if (!check.offsetFound) return check;

  // The whole of it, a chunk at a time.
  std::vector<uint8_t> expected(kCompareChunkBytes);
  size_t good = size;
  for (size_t done = 0; done < size && good == size; done += kCompareChunkBytes) {
    const size_t n = std::min(kCompareChunkBytes, size - done);
    disc.ReadBytes(trackByte - check.offset + int64_t(done), expected.data(), n);
    const auto mismatch = std::mismatch(audio + done, audio + done + n, expected.begin());
    if (mismatch.first != audio + done + n) good = static_cast<size_t>(mismatch.first - audio);
  }
  const bool zeroTail = std::all_of(audio + good, audio + size, [](uint8_t b) { return b == 0; });
  check.exact = good == size || (size - good <= kSectorBytes && zeroTail);
  check.firstDifference = good;
  return check;
}

}  // namespace cdar
