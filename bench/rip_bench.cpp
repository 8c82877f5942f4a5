// A whole 74-minute disc ripped through the interface from a simulated drive whose reads
// start up to 500 bytes early or late, at overlap 2 (and, for comparison, with no jitter and
// no overlap). Reports delivered audio per CPU second as a multiple of real time, and the
// process's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"

namespace cdareader {
namespace {

constexpr uint32_t kSector = 2352;
constexpr uint32_t kDiscSectors = 74 * 60 * 75;  // 333,000
constexpr uint32_t kTracks = 18;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void RipDisc(benchmark::State& state) {
  const auto jitter = static_cast<uint32_t>(state.range(0));
  const auto overlap = static_cast<uint32_t>(state.range(1));
  sim::GeneratedDiscSpec spec;
  spec.trackSectors.assign(kTracks, kDiscSectors / kTracks);
  spec.seed = 74;
  auto disc = sim::VirtualDisc::Generate(spec);
  std::vector<uint8_t> buffer(64 * kSector);
  uint64_t delivered = 0;
  double cpu = 0;
  for (auto _ : state) {
    sim::SimulatedPlatform platform;
    sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
    drive.faults.jitterBytes = jitter;
    CdAudioReader* reader = CdAudioReader::Create(platform);
    ICdAudioReader* r = reader->Interface();
    const double start = CpuSeconds();
    if (r->Initialize(0, 'D') != S_OK || r->SetReadSize(27, overlap) != S_OK) {
      state.SkipWithError("initialize failed");
      break;
    }
    for (uint32_t t = 1; t <= kTracks; ++t) {
      r->SeekTrack(t, 0);
      uint32_t got = 0;
      do {
        if (r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) != S_OK) {
          state.SkipWithError("read failed");
          break;
        }
        delivered += got;
        benchmark::DoNotOptimize(buffer.data());
      } while (got > 0);
    }
    cpu += CpuSeconds() - start;
    r->Release();
  }
  const double audioSeconds = double(delivered) / kSector / 75.0;
  state.counters["audio_s"] = audioSeconds / double(state.iterations());
  state.counters["x_realtime_cpu"] = audioSeconds / cpu;
  state.counters["peak_MB"] = PeakMegabytes();
}

BENCHMARK(RipDisc)
    ->ArgNames({"jitter", "overlap"})
    ->Args({500, 2})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace cdareader

BENCHMARK_MAIN();
