// A whole 74-minute disc ripped through the interface from a simulated drive whose reads
// start up to 500 bytes early or late, at overlap 2 (also with the largest read commands
// SetTransferSize grants), and, for comparison, with no jitter and no overlap. The disc is
// generated and written as an image once, before anything is timed; the drive reads that
// image, as `cdar rip --image` does. Reports delivered audio per CPU second as a multiple of
// real time, and the process's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>
#include <vector>

#include "bench_image.h"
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

// The image, written at the first benchmark's setup, off the clock.
const bench::BenchImage& Image() {
  static const bench::BenchImage image(std::vector<uint32_t>(kTracks, kDiscSectors / kTracks), 74);
  return image;
}

void RipDisc(benchmark::State& state) {
  const auto jitter = static_cast<uint32_t>(state.range(0));
  const auto overlap = static_cast<uint32_t>(state.range(1));
  const auto transfer = static_cast<uint32_t>(state.range(2));
  const std::shared_ptr<sim::VirtualDisc> disc = Image().disc;
  std::vector<uint8_t> buffer(64 * kSector);
  uint64_t delivered = 0;
  double cpu = 0;
  for (auto _ : state) {
    sim::SimulatedPlatform platform;
    sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
    drive.faults.jitterBytes = jitter;
    CdAudioReader* reader = CdAudioReader::Create(platform);
    ICdAudioReader2* r = reader->Interface2();
    const double start = CpuSeconds();
    uint32_t granted = 0;
    if (r->Initialize(0, 'D') != S_OK || r->SetReadSize(27, overlap) != S_OK ||
        (transfer > 0 && r->SetTransferSize(transfer, &granted) != S_OK)) {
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
    ->ArgNames({"jitter", "overlap", "transfer"})
    ->Args({500, 2, 0})
    ->Args({500, 2, 222})
    ->Args({0, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace cdareader

BENCHMARK_MAIN();
