// The search of `cdar offset find` over one 5-minute track: its AccurateRip v1 and v2 at all
// 11,761 shifts from -5880 to +5880 samples, sought against a response's checksums (the
// track's own v1 and v2 at a shift, and others that match nowhere: 2, 4 or 8 in all), as the
// track is searched once read. The goal is at most 1 s of CPU a track; Google Benchmark reports the
// CPU time of one search.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "checksums.h"
#include "offset_search.h"

namespace cdar {
namespace {

constexpr uint32_t kTrackSamples = 5 * 60 * 44100;

const std::vector<uint8_t>& Audio() {
  static const std::vector<uint8_t> audio = [] {
    std::vector<uint8_t> bytes(4 * (size_t{kTrackSamples} + 2 * kOffsetReach));
    std::mt19937_64 random(5);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t r = random();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    return bytes;
  }();
  return audio;
}

// The track's checksums at a shift, the plain way.
void SumsAt(int32_t shift, const TrackPlace& place, uint32_t& v1, uint32_t& v2) {
  TrackChecksums sums(place);
  sums.Update(Audio().data() + 4 * size_t(kOffsetReach + shift), 4 * size_t{place.samples});
  v1 = sums.AccurateRipV1();
  v2 = sums.AccurateRipV2();
}

void OffsetSearch(benchmark::State& state) {
  const TrackPlace place{kTrackSamples, false, false};
  uint32_t v1 = 0, v2 = 0;
  SumsAt(667, place, v1, v2);
  // The track's own two, and others that match nowhere (other pressings, other drives).
  std::vector<uint32_t> checksums = {v1, v2};
  std::mt19937 random(9);
  while (checksums.size() < size_t(state.range(0))) checksums.push_back(random());
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<ShiftMatch> matches =
        SearchShifts(Audio().data(), place, kOffsetReach, checksums);
    found = matches.size();
    benchmark::DoNotOptimize(found);
  }
  if (found != 2) state.SkipWithError("the search did not find the track's two checksums");
  state.SetLabel(std::string("v2 kernel ") + AccurateRipKernels().back().name);
}
BENCHMARK(OffsetSearch)
    ->Name("OffsetSearch/5min_track/checksums")
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cdar

BENCHMARK_MAIN();
