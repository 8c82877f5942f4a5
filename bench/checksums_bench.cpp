// Throughput of the per-track checksums over 32 MiB of audio (more than the caches hold)
// handed over in pieces of 75 sectors, as a rip hands them: the CRC32 of the library and of
// the portable code, each AccurateRip kernel alone, the peak level alone, and the one pass that
// takes them all.
// Google Benchmark reports bytes_per_second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "checksums.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cdar {
namespace {

// ISA-L's CRC on a processor with AVX-512 leaves the upper halves of the vector registers in
// use, which makes legacy SSE code that runs next (the SSE2 kernel) less than half as fast.
// Such a processor has AVX2, which the one pass then uses; the SSE2 kernel is timed on clean
// registers, as it runs on the processors that choose it.
#if defined(__x86_64__)
__attribute__((target("avx"))) void ClearUpperHalves() { _mm256_zeroupper(); }
#endif

constexpr size_t kAudioBytes = 32u << 20;
constexpr size_t kPieceBytes = 75 * 2352;

const std::vector<uint8_t>& Audio() {
  static const std::vector<uint8_t> audio = [] {
    std::vector<uint8_t> bytes(kAudioBytes);
    std::mt19937_64 random(1);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t r = random();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return bytes;
  }();
  return audio;
}

template <uint32_t (*Update)(uint32_t, const uint8_t*, size_t)>
void Crc(benchmark::State& state) {
  const std::vector<uint8_t>& audio = Audio();
  for (auto _ : state) {
    uint32_t crc = 0;
    for (size_t at = 0; at < audio.size(); at += kPieceBytes)
      crc = Update(crc, audio.data() + at, std::min(kPieceBytes, audio.size() - at));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(audio.size()));
  state.SetLabel(Update == Crc32UpdatePortable ? "portable" : Crc32Implementation());
}
BENCHMARK(Crc<Crc32Update>)->Name("Crc32/library")->Unit(benchmark::kMillisecond);
BENCHMARK(Crc<Crc32UpdatePortable>)->Name("Crc32/portable")->Unit(benchmark::kMillisecond);

void AccurateRip(benchmark::State& state) {
  const std::vector<NamedAccurateRipKernel> kernels = AccurateRipKernels();
  if (size_t(state.range(0)) >= kernels.size()) {
    state.SkipWithError("this processor lacks the kernel");
    return;
  }
  const NamedAccurateRipKernel& k = kernels[size_t(state.range(0))];
  const std::vector<uint8_t>& audio = Audio();
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) ClearUpperHalves();
#endif
  for (auto _ : state) {
    AccurateRipSums sums;
    for (size_t at = 0; at < audio.size(); at += kPieceBytes) {
      const size_t bytes = std::min(kPieceBytes, audio.size() - at);
      k.kernel(audio.data() + at, bytes / 4, static_cast<uint32_t>(at / 4 + 1), sums);
    }
    benchmark::DoNotOptimize(sums);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(audio.size()));
  state.SetLabel(k.name);
}
BENCHMARK(AccurateRip)->Name("AccurateRip/scalar")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(AccurateRip)->Name("AccurateRip/sse2")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AccurateRip)->Name("AccurateRip/avx2")->Arg(2)->Unit(benchmark::kMillisecond);

// The peak level alone: the largest sample magnitude of either channel.
void Peak(benchmark::State& state) {
  const std::vector<uint8_t>& audio = Audio();
  for (auto _ : state) {
    uint32_t peak = 0;
    for (size_t at = 0; at < audio.size(); at += kPieceBytes)
      peak = SamplePeak(audio.data() + at, std::min(kPieceBytes, audio.size() - at) / 4, peak);
    benchmark::DoNotOptimize(peak);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(audio.size()));
}
BENCHMARK(Peak)->Name("PeakLevel")->Unit(benchmark::kMillisecond);

// CRC32, AccurateRip v1 and v2 and the peak level of one track in one pass, the way a rip
// takes them.
void TrackPass(benchmark::State& state) {
  const std::vector<uint8_t>& audio = Audio();
  for (auto _ : state) {
    TrackChecksums sums({static_cast<uint32_t>(audio.size() / 4), true, true});
    for (size_t at = 0; at < audio.size(); at += kPieceBytes)
      sums.Update(audio.data() + at, std::min(kPieceBytes, audio.size() - at));
    benchmark::DoNotOptimize(sums.AccurateRipV2());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(audio.size()));
  state.SetLabel(std::string(Crc32Implementation()) + " + " + AccurateRipKernels().back().name);
}
BENCHMARK(TrackPass)->Name("TrackChecksums")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cdar

BENCHMARK_MAIN();
