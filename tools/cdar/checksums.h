// Checksums of a track's audio, taken together in one pass as the audio streams through in
// pieces of any size: the CRC32 of its bytes, its AccurateRip v1 and v2 checksums and its
// peak level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdar {

// --- CRC32 ---

// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF: that of zip and PNG) of data, continuing from crc, the value of the bytes
// before it (0 before the first piece): Crc32Update(Crc32Update(0, a), b) is the CRC of a
// followed by b. ISA-L's where the build has it, the portable code elsewhere.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count);
// The same with the portable code (slicing by 16), in every build.
uint32_t Crc32UpdatePortable(uint32_t crc, const uint8_t* data, size_t count);
// "ISA-L" or "portable": what Crc32Update runs.
const char* Crc32Implementation();

// The CRC32 of a stream taken piece by piece.
class Crc32 {
 public:
  void Update(const uint8_t* data, size_t count) { value_ = Crc32Update(value_, data, count); }
  uint32_t Value() const { return value_; }

 private:
  uint32_t value_ = 0;
};

// --- AccurateRip ---

constexpr uint32_t kSamplesPerSector = 588;  // 2352 bytes of 16-bit stereo
// The first audio track of a disc counts from this 1-based sample position on, and the last
// one leaves out this many samples at its end: drives cannot all reach that far.
constexpr uint32_t kAccurateRipFirstCounted = 5 * kSamplesPerSector;
constexpr uint32_t kAccurateRipLastSkipped = 5 * kSamplesPerSector;

// The two running sums of AccurateRip over a span of samples: v1 adds the low 32 bits of
// each product of a sample and its position, `high` the high 32 bits; v2 = v1 + high.
struct AccurateRipSums {
  uint32_t v1 = 0;
  uint32_t high = 0;
};

// Adds to sums the samples words[0 .. count) (little-endian 32-bit words, left channel in
// the low half) at positions firstPosition, firstPosition + 1, ...
using AccurateRipKernel = void (*)(const uint8_t* words, size_t count, uint32_t firstPosition,
                                   AccurateRipSums& sums);

struct NamedAccurateRipKernel {
  const char* name;  // "scalar", "sse2", "avx2"
  AccurateRipKernel kernel;
};

// Every kernel this build has and this processor runs, best last.
std::vector<NamedAccurateRipKernel> AccurateRipKernels();

// --- Peak level ---

// The full scale of a 16-bit sample: the magnitude of -32768.
constexpr uint32_t kFullScale = 32768;

// The largest magnitude of the 16-bit little-endian samples data[0 .. 2 * count) (count
// stereo samples, both channels), or peak when that is larger.
uint32_t SamplePeak(const uint8_t* data, size_t count, uint32_t peak);

// --- One track ---

// Where a track stands on its disc, for the AccurateRip rules at the disc's two ends.
struct TrackPlace {
  uint32_t samples = 0;          // the track's length in samples (4 bytes each)
  bool firstAudioTrack = false;  // positions below kAccurateRipFirstCounted do not count
  bool lastAudioTrack = false;   // its last kAccurateRipLastSkipped samples do not count
};

// The CRC32, AccurateRip v1 and v2 and peak level of one track, fed its audio bytes in pieces
// of any size. The CRC covers every byte fed; AccurateRip counts whole samples at positions 1
// to place.samples within the rules of the disc's ends, so bytes past the track's length and
// a trailing part of a sample do not change it; the peak is that of every whole sample fed.
class TrackChecksums {
 public:
  explicit TrackChecksums(const TrackPlace& place);

  void Update(const uint8_t* data, size_t count);

  uint32_t Crc32() const { return crc_; }
  uint32_t AccurateRipV1() const { return sums_.v1; }
  uint32_t AccurateRipV2() const { return sums_.v1 + sums_.high; }
  uint64_t bytes() const { return bytes_; }
  // The largest magnitude of any sample of either channel, 0 to kFullScale.
  uint32_t PeakSample() const { return peak_; }

 private:
  void AddWords(const uint8_t* words, size_t count);
  void AddBytes(const uint8_t* data, size_t count);

  uint64_t firstCounted_;  // 1-based positions of the first and last sample counted
  uint64_t lastCounted_;
  uint64_t nextPosition_ = 1;
  AccurateRipKernel kernel_;
  AccurateRipSums sums_;
  uint32_t crc_ = 0;
  uint32_t peak_ = 0;
  uint64_t bytes_ = 0;
  uint8_t partial_[4] = {};  // the bytes of a sample split between two pieces
  size_t partialBytes_ = 0;
};

}  // namespace cdar
