#include "checksums.h"

#include <algorithm>
#include <array>

#if CDAR_HAVE_ISAL
#include <isa-l/crc.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#define CDAR_X86 1
#include <immintrin.h>
#else
#define CDAR_X86 0
#endif

namespace cdar {
namespace {

// --- CRC32, portable ---

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table 0 holds the CRC of every byte value; table k that of the byte followed by k zero
// bytes, so that sixteen lookups advance the CRC over sixteen bytes at once.
constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables[0][i] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  return tables;
}

constexpr Tables kTables = MakeTables();

uint32_t Le32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four lookups of one 32-bit word whose first byte stands `ahead` bytes before the end
// of the sixteen.
uint32_t Word(uint32_t w, int ahead) {
  return kTables[ahead][w & 0xFF] ^ kTables[ahead - 1][(w >> 8) & 0xFF] ^
         kTables[ahead - 2][(w >> 16) & 0xFF] ^ kTables[ahead - 3][w >> 24];
}

// --- AccurateRip kernels ---

void ScalarKernel(const uint8_t* words, size_t count, uint32_t position, AccurateRipSums& sums) {
  uint32_t v1 = sums.v1;
  uint32_t high = sums.high;
  for (size_t i = 0; i < count; ++i, ++position) {
    const uint64_t product = uint64_t{Le32(words + 4 * i)} * position;
    v1 += static_cast<uint32_t>(product);
    high += static_cast<uint32_t>(product >> 32);
  }
  sums.v1 = v1;
  sums.high = high;
}

#if CDAR_X86
// Each 64-bit lane multiplies the low 32-bit word of its half with its position (the even
// samples) and, shifted down, the high word (the odd samples). One accumulator takes the
// whole products, of which only the low 32 bits are kept in the end; the other takes their
// high 32 bits. Two chains of accumulators, so that the additions of one step need not wait
// for the previous one.
__attribute__((target("sse2"))) void Sse2Kernel(const uint8_t* words, size_t count,
                                                uint32_t position, AccurateRipSums& sums) {
  const size_t steps = count / 8;
  const uint32_t p = position;
  __m128i even0 = _mm_set_epi64x(p + 2u, p);
  __m128i odd0 = _mm_set_epi64x(p + 3u, p + 1u);
  __m128i even1 = _mm_set_epi64x(p + 6u, p + 4u);
  __m128i odd1 = _mm_set_epi64x(p + 7u, p + 5u);
  const __m128i step = _mm_set1_epi64x(8);
  __m128i low0 = _mm_setzero_si128();
  __m128i high0 = _mm_setzero_si128();
  __m128i low1 = _mm_setzero_si128();
  __m128i high1 = _mm_setzero_si128();
  for (size_t i = 0; i < steps; ++i) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32 * i));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32 * i + 16));
    const __m128i pe0 = _mm_mul_epu32(w0, even0);
    const __m128i po0 = _mm_mul_epu32(_mm_srli_epi64(w0, 32), odd0);
    const __m128i pe1 = _mm_mul_epu32(w1, even1);
    const __m128i po1 = _mm_mul_epu32(_mm_srli_epi64(w1, 32), odd1);
    low0 = _mm_add_epi64(low0, _mm_add_epi64(pe0, po0));
    high0 = _mm_add_epi64(high0, _mm_add_epi64(_mm_srli_epi64(pe0, 32), _mm_srli_epi64(po0, 32)));
    low1 = _mm_add_epi64(low1, _mm_add_epi64(pe1, po1));
    high1 = _mm_add_epi64(high1, _mm_add_epi64(_mm_srli_epi64(pe1, 32), _mm_srli_epi64(po1, 32)));
    even0 = _mm_add_epi64(even0, step);
    odd0 = _mm_add_epi64(odd0, step);
    even1 = _mm_add_epi64(even1, step);
    odd1 = _mm_add_epi64(odd1, step);
  }
  const __m128i low = _mm_add_epi64(low0, low1);
  const __m128i high = _mm_add_epi64(high0, high1);
  sums.v1 += static_cast<uint32_t>(_mm_cvtsi128_si32(low)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(low, 8)));
  sums.high += static_cast<uint32_t>(_mm_cvtsi128_si32(high)) +
               static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(high, 8)));
  ScalarKernel(words + 32 * steps, count - 8 * steps, p + static_cast<uint32_t>(8 * steps), sums);
}

// The same eight samples a step, with two chains of accumulators so that the additions of
// one step need not wait for the previous one.
__attribute__((target("avx2"))) void Avx2Kernel(const uint8_t* words, size_t count,
                                                uint32_t position, AccurateRipSums& sums) {
  const size_t steps = count / 16;
  const uint32_t p = position;
  __m256i even0 = _mm256_set_epi64x(p + 6u, p + 4u, p + 2u, p);
  __m256i odd0 = _mm256_set_epi64x(p + 7u, p + 5u, p + 3u, p + 1u);
  __m256i even1 = _mm256_set_epi64x(p + 14u, p + 12u, p + 10u, p + 8u);
  __m256i odd1 = _mm256_set_epi64x(p + 15u, p + 13u, p + 11u, p + 9u);
  const __m256i step = _mm256_set1_epi64x(16);
  __m256i low0 = _mm256_setzero_si256();
  __m256i high0 = _mm256_setzero_si256();
  __m256i low1 = _mm256_setzero_si256();
  __m256i high1 = _mm256_setzero_si256();
  for (size_t i = 0; i < steps; ++i) {
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 64 * i));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 64 * i + 32));
    const __m256i pe0 = _mm256_mul_epu32(w0, even0);
    const __m256i po0 = _mm256_mul_epu32(_mm256_srli_epi64(w0, 32), odd0);
    const __m256i pe1 = _mm256_mul_epu32(w1, even1);
    const __m256i po1 = _mm256_mul_epu32(_mm256_srli_epi64(w1, 32), odd1);
    low0 = _mm256_add_epi64(low0, _mm256_add_epi64(pe0, po0));
    high0 = _mm256_add_epi64(
        high0, _mm256_add_epi64(_mm256_srli_epi64(pe0, 32), _mm256_srli_epi64(po0, 32)));
    low1 = _mm256_add_epi64(low1, _mm256_add_epi64(pe1, po1));
    high1 = _mm256_add_epi64(
        high1, _mm256_add_epi64(_mm256_srli_epi64(pe1, 32), _mm256_srli_epi64(po1, 32)));
    even0 = _mm256_add_epi64(even0, step);
    odd0 = _mm256_add_epi64(odd0, step);
    even1 = _mm256_add_epi64(even1, step);
    odd1 = _mm256_add_epi64(odd1, step);
  }
  alignas(32) uint32_t low[8];
  alignas(32) uint32_t high[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(low), _mm256_add_epi64(low0, low1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(high), _mm256_add_epi64(high0, high1));
  for (int lane = 0; lane < 8; lane += 2) {  // the low half of each 64-bit lane
    sums.v1 += low[lane];
    sums.high += high[lane];
  }
  Sse2Kernel(words + 64 * steps, count - 16 * steps, position + static_cast<uint32_t>(16 * steps),
             sums);
}
#endif

AccurateRipKernel BestKernel() {
  static const AccurateRipKernel best = AccurateRipKernels().back().kernel;
  return best;
}

// The combined pass runs the CRC and AccurateRip over blocks of this many bytes, so that the
// second reads what the first brought into the cache.
constexpr size_t kBlockBytes = 16384;

}  // namespace

uint32_t Crc32UpdatePortable(uint32_t crc, const uint8_t* data, size_t count) {
  uint32_t c = ~crc;
  while (count >= kSlices) {
    c = Word(Le32(data) ^ c, 15) ^ Word(Le32(data + 4), 11) ^ Word(Le32(data + 8), 7) ^
        Word(Le32(data + 12), 3);
    data += kSlices;
    count -= kSlices;
  }
  for (size_t i = 0; i < count; ++i) c = kTables[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

#if CDAR_HAVE_ISAL
// ISA-L's reflected CRC takes and returns the finished value (it inverts on the way in and
// out), the convention of Crc32Update.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
  return crc32_gzip_refl(crc, data, count);
}

const char* Crc32Implementation() { return "ISA-L"; }
#else
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
  return Crc32UpdatePortable(crc, data, count);
}

const char* Crc32Implementation() { return "portable"; }
#endif

std::vector<NamedAccurateRipKernel> AccurateRipKernels() {
  std::vector<NamedAccurateRipKernel> kernels = {{"scalar", ScalarKernel}};
#if CDAR_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) {
    kernels.push_back({"sse2", Sse2Kernel});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", Avx2Kernel});
  }
#endif
  return kernels;
}

namespace {

// The largest and smallest 16-bit samples, kept apart so that -32768, which has no 16-bit
// magnitude, needs no widening inside the loop.
void ScalarExtremes(const uint8_t* data, size_t samples, int16_t& highest, int16_t& lowest) {
  for (size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    highest = std::max(highest, value);
    lowest = std::min(lowest, value);
  }
}

#if CDAR_X86
// Eight samples a step in signed 16-bit lanes.
__attribute__((target("sse2"))) void Sse2Extremes(const uint8_t* data, size_t samples,
                                                  int16_t& highest, int16_t& lowest) {
  const size_t steps = samples / 8;
  __m128i high = _mm_set1_epi16(highest);
  __m128i low = _mm_set1_epi16(lowest);
  for (size_t i = 0; i < steps; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
    high = _mm_max_epi16(high, v);
    low = _mm_min_epi16(low, v);
  }
  alignas(16) int16_t highs[8];
  alignas(16) int16_t lows[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  for (int lane = 0; lane < 8; ++lane) {
    highest = std::max(highest, highs[lane]);
    lowest = std::min(lowest, lows[lane]);
  }
  ScalarExtremes(data + 16 * steps, samples - 8 * steps, highest, lowest);
}

// Sixteen samples a step.
__attribute__((target("avx2"))) void Avx2Extremes(const uint8_t* data, size_t samples,
                                                  int16_t& highest, int16_t& lowest) {
  const size_t steps = samples / 16;
  __m256i high = _mm256_set1_epi16(highest);
  __m256i low = _mm256_set1_epi16(lowest);
  for (size_t i = 0; i < steps; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i));
    high = _mm256_max_epi16(high, v);
    low = _mm256_min_epi16(low, v);
  }
  alignas(32) int16_t highs[16];
  alignas(32) int16_t lows[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
  for (int lane = 0; lane < 16; ++lane) {
    highest = std::max(highest, highs[lane]);
    lowest = std::min(lowest, lows[lane]);
  }
  Sse2Extremes(data + 32 * steps, samples - 16 * steps, highest, lowest);
}
#endif

using ExtremesKernel = void (*)(const uint8_t*, size_t, int16_t&, int16_t&);

ExtremesKernel BestExtremes() {
#if CDAR_X86
  static const ExtremesKernel best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Avx2Extremes;
    return __builtin_cpu_supports("sse2") ? Sse2Extremes : ScalarExtremes;
  }();
  return best;
#else
  return ScalarExtremes;
#endif
}

}  // namespace

uint32_t SamplePeak(const uint8_t* data, size_t count, uint32_t peak) {
  int16_t highest = 0, lowest = 0;
  BestExtremes()(data, 2 * count, highest, lowest);
  return std::max({peak, uint32_t(highest), uint32_t(-int32_t{lowest})});
}

TrackChecksums::TrackChecksums(const TrackPlace& place)
    : firstCounted_(place.firstAudioTrack ? kAccurateRipFirstCounted : 1),
      lastCounted_(place.samples -
                   (place.lastAudioTrack ? std::min(place.samples, kAccurateRipLastSkipped) : 0)),
      kernel_(BestKernel()) {}

// Samples at positions nextPosition_ onwards; only those within [firstCounted_, lastCounted_]
// count.
void TrackChecksums::AddWords(const uint8_t* words, size_t count) {
  peak_ = SamplePeak(words, count, peak_);
  const uint64_t first = std::max(nextPosition_, firstCounted_);
  const uint64_t last = std::min(nextPosition_ + count - 1, lastCounted_);
  if (count > 0 && first <= last)
    kernel_(words + 4 * (first - nextPosition_), static_cast<size_t>(last - first + 1),
            static_cast<uint32_t>(first), sums_);
  nextPosition_ += count;
}

// Bytes as they come: a sample split between two pieces is put together first.
void TrackChecksums::AddBytes(const uint8_t* data, size_t count) {
  if (partialBytes_ > 0) {
    const size_t take = std::min(count, 4 - partialBytes_);
    std::copy(data, data + take, partial_ + partialBytes_);
    partialBytes_ += take;
    data += take;
    count -= take;
    if (partialBytes_ < 4) return;
    AddWords(partial_, 1);
    partialBytes_ = 0;
  }
  AddWords(data, count / 4);
  partialBytes_ = count % 4;
  std::copy(data + count - partialBytes_, data + count, partial_);
}

void TrackChecksums::Update(const uint8_t* data, size_t count) {
  bytes_ += count;
  while (count > 0) {
    const size_t block = std::min(count, kBlockBytes);
    crc_ = Crc32Update(crc_, data, block);
    AddBytes(data, block);
    data += block;
    count -= block;
  }
}

}  // namespace cdar
