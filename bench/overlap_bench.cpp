// AlignAndRetain measured on the ordinary request (27-sector commands at overlap 1 and 2,
// start errors anywhere in reach) against one memcpy of the delivered bytes, the least a
// correcting read does, and against the byte-by-byte version; and on the worst case (no
// match at overlap 13) against the byte-by-byte version. Prints the ratios last.
//
// AlignAndRetain rewrites its buffers, so every call gets a freshly restored read: kSlots
// reads are restored together, off the clock, from kInputs pristine ones. The two operations
// compared run in alternation on reads restored together and each call is timed on its own,
// so both see the same cache state, and a change in the machine's load falls on both alike.
#include <benchmark/benchmark.h>

#include <chrono>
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
constexpr size_t kSlots = 4;    // reads restored together: four commands stay within L2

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
      : n(newSectors),
        count(kCommandSectors),
        retained(overlapSectors),
        host(size_t{newSectors} * kSector) {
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
  std::vector<uint8_t> host;  // the host's buffer, for the delivered sectors
  std::vector<Input> inputs;
  Slot slots[kSlots];
};

sim::SimulatedPlatform& BenchPlatform() {
  static sim::SimulatedPlatform platform;  // the shift buffers are in place: never called
  return platform;
}

using Operation = void (*)(Slot&, Workload&);

void Fast(Slot& slot, Workload& workload) {
  benchmark::DoNotOptimize(AlignAndRetain(slot.state, BenchPlatform(), slot.work.data(), workload.n,
                                          workload.count, false));
}

void ByteLoop(Slot& slot, Workload& workload) {
  benchmark::DoNotOptimize(reference::AlignAndRetain(slot.state, BenchPlatform(), slot.work.data(),
                                                     workload.n, workload.count, false));
}

// One copy of the delivered sectors to the host's buffer.
void MemcpyDelivered(Slot& slot, Workload& workload) {
  std::memcpy(workload.host.data(), slot.work.data(), workload.host.size());
  benchmark::DoNotOptimize(workload.host.data());
  benchmark::ClobberMemory();
}

// Times baseline and measured in alternation, each on its own freshly restored reads; the
// reads move on by one per round and the two swap their order every round, so that each
// sees every read, first and second alike. Reports nanoseconds per call of each and their
// ratio measured / baseline.
void Paired(benchmark::State& state, Workload* workload, Operation baseline, Operation measured) {
  using Clock = std::chrono::steady_clock;
  Clock::duration baselineTime{}, measuredTime{};
  int64_t calls = 0;
  size_t round = 0;
  for (auto _ : state) {
    workload->Restore(round % kInputs);
    Clock::duration iteration{};
    for (size_t s = 0; s + 1 < kSlots; s += 2) {
      const bool baselineFirst = round % 2 == 0;
      Slot& first = workload->slots[s];
      Slot& second = workload->slots[s + 1];
      const Clock::time_point start = Clock::now();
      (baselineFirst ? baseline : measured)(first, *workload);
      const Clock::time_point middle = Clock::now();
      (baselineFirst ? measured : baseline)(second, *workload);
      const Clock::time_point end = Clock::now();
      baselineTime += baselineFirst ? middle - start : end - middle;
      measuredTime += baselineFirst ? end - middle : middle - start;
      iteration += end - start;
      ++calls;
    }
    state.SetIterationTime(std::chrono::duration<double>(iteration).count());
    ++round;
  }
  const double baselineNs = std::chrono::duration<double, std::nano>(baselineTime).count();
  const double measuredNs = std::chrono::duration<double, std::nano>(measuredTime).count();
  state.counters["baseline_ns"] = baselineNs / calls;
  state.counters["measured_ns"] = measuredNs / calls;
  state.counters["ratio"] = measuredNs / baselineNs;
}

// The console report, keeping the counters of each benchmark (their medians when
// repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (!median && medians_.count(run.run_name.function_name) != 0) continue;
      auto& counters = (median ? medians_ : lastRuns_)[run.run_name.function_name];
      for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
    }
  }

  // NaN when the benchmark did not run.
  double Counter(const std::string& benchmark, const std::string& counter) const {
    for (const auto* runs : {&medians_, &lastRuns_}) {
      if (auto it = runs->find(benchmark); it != runs->end()) return it->second.at(counter);
    }
    return NAN;
  }

 private:
  std::map<std::string, std::map<std::string, double>> medians_, lastRuns_;
};

}  // namespace
}  // namespace cdareader

int main(int argc, char** argv) {
  using namespace cdareader;
  // n = 27 - 2 x overlap new sectors, as the ceiling of 27 sectors per command gives.
  static Workload ordinary1(1, kCommandSectors - 2, true);
  static Workload ordinary2(2, kCommandSectors - 4, true);
  static Workload worst(13, kCommandSectors - 26, false);

  struct Comparison {
    std::string name;
    Workload* workload;
    Operation baseline;
    const char* goal;  // printed with the ratio
  };
  const Comparison comparisons[] = {
      {"ordinary, overlap 1: AlignAndRetain / memcpy delivered", &ordinary1, MemcpyDelivered,
       "at most 1.5"},
      {"ordinary, overlap 2: AlignAndRetain / memcpy delivered", &ordinary2, MemcpyDelivered,
       "at most 1.5"},
      {"ordinary, overlap 1: AlignAndRetain / byte loop", &ordinary1, ByteLoop, nullptr},
      {"ordinary, overlap 2: AlignAndRetain / byte loop", &ordinary2, ByteLoop, nullptr},
      {"worst, no match, overlap 13: AlignAndRetain / byte loop", &worst, ByteLoop, "at most 0.1"},
  };
  for (const Comparison& c : comparisons)
    benchmark::RegisterBenchmark(c.name.c_str(), Paired, c.workload, c.baseline, Fast)
        ->UseManualTime();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nns per call, and the ratio (medians over the repetitions)\n");
  for (const Comparison& c : comparisons) {
    const double ratio = reporter.Counter(c.name, "ratio");
    std::printf("  %s: %.0f / %.0f = %.3f", c.name.c_str(), reporter.Counter(c.name, "measured_ns"),
                reporter.Counter(c.name, "baseline_ns"), ratio);
    if (c.baseline == ByteLoop) std::printf(", %.1f times faster", 1 / ratio);
    if (c.goal != nullptr) std::printf(", goal %s", c.goal);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
