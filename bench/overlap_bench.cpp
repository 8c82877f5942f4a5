// AlignAndRetain measured on the ordinary request (27-sector commands at overlap 1 and 2,
// start errors anywhere in reach) against one memcpy of the delivered bytes, and on the worst
// case (no match at overlap 13) against the byte-by-byte version. Prints the ratios last.
//
// Every iteration consumes one prepared read, since AlignAndRetain rewrites its buffers. The
// reads are restored kSlots at a time with the timer paused, from kInputs pristine copies, and
// every benchmark, the memcpy floor included, runs the same schedule on the same reads, so
// all see the same cache state. "schedule only" measures what the pauses leave on the clock;
// the net ratios subtract it from both sides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "extract/overlap.h"
#include "overlap_reference.h"
#include "sim/simulated_platform.h"

namespace cdareader {
namespace {

constexpr uint32_t kSector = 2352;
constexpr uint32_t kCommandSectors = 27;
constexpr size_t kInputs = 64;  // distinct reads, each with its own start error
constexpr size_t kSlots = 4;    // reads restored per pause: 4 commands stay within L2

// Audio-like bytes: 16-bit stereo samples of a few tones with noise, so that the high bytes
// repeat as in music and the low bytes do not.
std::vector<uint8_t> SyntheticAudio(size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 200.0);
  double frequency[4], amplitude[4], phase[4];
  for (int i = 0; i < 4; ++i) {
    frequency[i] = 60.0 + 4000.0 * unit(random);
    amplitude[i] = 1500.0 * unit(random);
    phase[i] = 6.283185307 * unit(random);
  }
  std::vector<uint8_t> bytes(frames * 4);
  for (size_t t = 0; t < frames; ++t) {
    for (int channel = 0; channel < 2; ++channel) {
      double value = noise(random);
      for (int i = 0; i < 4; ++i)
        value +=
            amplitude[i] * std::sin(6.283185307 * frequency[i] * t / 44100.0 + phase[i] + channel);
      const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value)));
      bytes[t * 4 + channel * 2] = static_cast<uint8_t>(sample);
      bytes[t * 4 + channel * 2 + 1] = static_cast<uint8_t>(sample >> 8);
    }
  }
  return bytes;
}

struct Input {
  std::vector<uint8_t> work, overlap;
};

struct Slot {
  std::vector<uint8_t> work, overlap, shift;
  OverlapState state;
};

// kInputs reads of one geometry, and the slots they are restored into.
class Workload {
 public:
  // matched: the retained bytes reappear in the read at a random offset in reach;
  // otherwise the two come from unrelated places of the audio.
  Workload(uint32_t overlapSectors, uint32_t newSectors, bool matched)
      : n(newSectors), count(kCommandSectors), retained(overlapSectors) {
    const size_t length = size_t{count} * kSector, kept = size_t{overlapSectors} * kSector;
    const std::vector<uint8_t> audio = SyntheticAudio(1 << 20, 1234 + overlapSectors);
    std::mt19937 random(99 + overlapSectors);
    auto position = [&](size_t margin) {
      return std::uniform_int_distribution<size_t>(margin, audio.size() - length - margin)(random);
    };
    for (size_t i = 0; i < kInputs; ++i) {
      Input input{std::vector<uint8_t>(length), std::vector<uint8_t>(kept)};
      const size_t start = position(kept);
      const int64_t early = matched ? std::uniform_int_distribution<int64_t>(
                                          12 - static_cast<int64_t>(kept), kept - 1)(random)
                                    : 0;
      const size_t readFrom = matched ? start - early : position(kept);
      std::memcpy(input.overlap.data(), &audio[start], kept);
      std::memcpy(input.work.data(), &audio[readFrom], length);
      OverlapState state;
      state.overlapBuffer = input.overlap.data();
      state.overlapSectors = state.retainedSectors = retained;
      const OverlapMatch match = reference::FindOverlapMatch(state, input.work.data(), count);
      if (match.found != matched || match.offset != early) {
        std::fprintf(stderr, "read %zu: expected %s at %lld, found %d at %d\n", i,
                     matched ? "a match" : "no match", static_cast<long long>(early), match.found,
                     match.offset);
        std::exit(1);
      }
      inputs.push_back(std::move(input));
    }
    for (Slot& slot : slots) {
      slot.work.resize(length);
      slot.overlap.resize(kept);
      slot.shift.resize(kept);  // allocated once by the read path; not measured here
      slot.state.overlapBuffer = slot.overlap.data();
      slot.state.shiftBuffer = slot.shift.data();
      slot.state.overlapSectors = overlapSectors;
    }
  }

  void Restore(size_t first) {
    for (size_t s = 0; s < kSlots; ++s) {
      const Input& input = inputs[(first + s) % kInputs];
      std::memcpy(slots[s].work.data(), input.work.data(), input.work.size());
      std::memcpy(slots[s].overlap.data(), input.overlap.data(), input.overlap.size());
      slots[s].state.retainedSectors = retained;
    }
  }

  const uint32_t n, count, retained;
  std::vector<Input> inputs;
  Slot slots[kSlots];
};

// Runs step once per iteration on a freshly restored read.
template <typename Step>
void OnRestoredReads(benchmark::State& state, Workload& workload, Step step) {
  size_t next = 0, used = kSlots;
  for (auto _ : state) {
    if (used == kSlots) {
      state.PauseTiming();
      workload.Restore(next);
      next = (next + kSlots) % kInputs;
      used = 0;
      state.ResumeTiming();
    }
    step(workload.slots[used++]);
  }
}

sim::SimulatedPlatform& BenchPlatform() {
  static sim::SimulatedPlatform platform;  // the shift buffers are in place: never called
  return platform;
}

void Fast(benchmark::State& state, Workload* workload) {
  OnRestoredReads(state, *workload, [workload](Slot& slot) {
    benchmark::DoNotOptimize(AlignAndRetain(slot.state, BenchPlatform(), slot.work.data(),
                                            workload->n, workload->count, false));
  });
}

void ByteLoop(benchmark::State& state, Workload* workload) {
  OnRestoredReads(state, *workload, [workload](Slot& slot) {
    benchmark::DoNotOptimize(reference::AlignAndRetain(
        slot.state, BenchPlatform(), slot.work.data(), workload->n, workload->count, false));
  });
}

// The least a correcting read does: one copy of the delivered sectors to the host.
void MemcpyDelivered(benchmark::State& state, Workload* workload) {
  std::vector<uint8_t> host(size_t{workload->n} * kSector);
  OnRestoredReads(state, *workload, [&host](Slot& slot) {
    std::memcpy(host.data(), slot.work.data(), host.size());
    benchmark::DoNotOptimize(host.data());
    benchmark::ClobberMemory();
  });
}

void ScheduleOnly(benchmark::State& state, Workload* workload) {
  OnRestoredReads(state, *workload, [](Slot& slot) { benchmark::DoNotOptimize(slot.work[0]); });
}

// The console report, keeping each benchmark's real time (the median when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          medians_[run.run_name.str()] = run.GetAdjustedRealTime();
      } else {
        lastRuns_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }

  double Time(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (auto it = lastRuns_.find(name); it != lastRuns_.end()) return it->second;
    return NAN;
  }

 private:
  std::map<std::string, double> medians_, lastRuns_;
};

}  // namespace
}  // namespace cdareader

int main(int argc, char** argv) {
  using namespace cdareader;
  // n = 27 - 2 x overlap new sectors, as the ceiling of 27 sectors per command gives.
  static Workload ordinary1(1, kCommandSectors - 2, true);
  static Workload ordinary2(2, kCommandSectors - 4, true);
  static Workload worst(13, kCommandSectors - 26, false);

  const struct {
    const char* name;
    Workload* workload;
  } ordinary[] = {{"ordinary/overlap 1", &ordinary1}, {"ordinary/overlap 2", &ordinary2}};
  for (const auto& w : ordinary) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark((name + "/memcpy delivered").c_str(), MemcpyDelivered, w.workload);
    benchmark::RegisterBenchmark((name + "/AlignAndRetain").c_str(), Fast, w.workload);
    benchmark::RegisterBenchmark((name + "/byte loop").c_str(), ByteLoop, w.workload);
  }
  benchmark::RegisterBenchmark("worst, no match/overlap 13/AlignAndRetain", Fast, &worst);
  benchmark::RegisterBenchmark("worst, no match/overlap 13/byte loop", ByteLoop, &worst);
  benchmark::RegisterBenchmark("schedule only", ScheduleOnly, &ordinary1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double schedule = reporter.Time("schedule only");
  auto ratio = [&](const std::string& numerator, const std::string& denominator, bool net) {
    const double cut = net ? schedule : 0.0;
    return (reporter.Time(numerator) - cut) / (reporter.Time(denominator) - cut);
  };
  std::printf("\nRatios of real times (net: less the %.0f ns that the schedule leaves)\n",
              schedule);
  for (const auto& w : ordinary) {
    const std::string name = w.name;
    std::printf("  %s: AlignAndRetain / memcpy delivered = %.2f (net %.2f), goal at most 1.5\n",
                w.name, ratio(name + "/AlignAndRetain", name + "/memcpy delivered", false),
                ratio(name + "/AlignAndRetain", name + "/memcpy delivered", true));
  }
  const std::string worstName = "worst, no match/overlap 13";
  std::printf("  %s: byte loop / AlignAndRetain = %.1f (net %.1f), goal at least 10\n",
              worstName.c_str(),
              ratio(worstName + "/byte loop", worstName + "/AlignAndRetain", false),
              ratio(worstName + "/byte loop", worstName + "/AlignAndRetain", true));
  benchmark::Shutdown();
  return 0;
}
