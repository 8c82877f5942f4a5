// The audio of generated discs: each kind of content, silence to the sample, fades, pregaps
// of audio and of silence, and reads of any byte range against the bytes read one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

constexpr uint64_t kSector = kSimSectorBytes;
constexpr uint64_t kSamples = 588;  // samples in a sector
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
  int left = 0;
  int right = 0;
  bool Zero() const { return left == 0 && right == 0; }
};

// The samples [first, first + count) of the disc.
std::vector<Stereo> Frames(const VirtualDisc& disc, uint64_t first, uint64_t count) {
  std::vector<uint8_t> bytes(count * 4);
  EXPECT_TRUE(disc.ReadBytes(static_cast<int64_t>(first * 4), bytes.data(), bytes.size()));
  std::vector<Stereo> frames(count);
  for (size_t i = 0; i < count; ++i) {
    frames[i].left = static_cast<int16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8);
    frames[i].right = static_cast<int16_t>(bytes[4 * i + 2] | bytes[4 * i + 3] << 8);
  }
  return frames;
}

std::vector<uint8_t> AllBytes(const VirtualDisc& disc) {
  std::vector<uint8_t> bytes(disc.leadOut() * kSector);
  EXPECT_TRUE(disc.ReadBytes(0, bytes.data(), bytes.size()));
  return bytes;
}

// The smallest p in [1, longest] with v[n] == v[n + p] for every n of the samples, 0 when
// there is none.
uint64_t SmallestPeriod(const std::vector<Stereo>& v, uint64_t longest) {
  for (uint64_t p = 1; p <= longest && p < v.size(); ++p) {
    bool repeats = true;
    for (size_t n = 0; n + p < v.size() && repeats; ++n)
      repeats = v[n].left == v[n + p].left && v[n].right == v[n + p].right;
    if (repeats) return p;
  }
  return 0;
}

// --- Noise, as it always was ---

// The seeded noise of every disc until now, byte for byte: tests and benchmarks that hold
// such bytes keep them.
TEST(NoiseContent, IsTheNoiseOfEarlierDiscsByteForByte) {
  struct Case {
    uint64_t seed;
    uint32_t sectors;
    int64_t offset;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {1, 200, 0, {0xC1, 0x04, 0x25, 0xF8, 0x58, 0xFC, 0x61, 0x04, 0xE0, 0xFF, 0x90, 0x07}},
      {7,
       200,
       2352 * 100 + 3,
       {0xE5, 0x3C, 0xED, 0xA3, 0xF0, 0xAB, 0xF4, 0xB7, 0xE1, 0x09, 0xF5, 0xB5}},
      {12345,
       300010,
       2352ll * 300000 + 1,
       {0xEF, 0x5B, 0xE3, 0x0C, 0xE8, 0x62, 0xEF, 0x81, 0xE9, 0x9F, 0xE6, 0x49}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    GeneratedDiscSpec spec;
    spec.trackSectors = {c.sectors};
    spec.seed = c.seed;
    std::vector<uint8_t> got(12);
    ASSERT_TRUE(VirtualDisc::Generate(spec)->ReadBytes(c.offset, got.data(), got.size()));
    EXPECT_EQ(got, c.bytes);
    GenerateAudioBytes(c.seed, static_cast<uint64_t>(c.offset), got.data(), got.size());
    EXPECT_EQ(got, c.bytes);
  }
}

// --- Silence ---

// Three audio tracks of 10, 7 and 12 sectors: samples [0, 5880), [5880, 9996), [9996, 17052).
GeneratedDiscSpec ThreeTracks() {
  GeneratedDiscSpec spec;
  spec.trackSectors = {10, 7, 12};
  spec.seed = 3;
  return spec;
}

TrackAudio Silent(uint32_t leading, uint32_t trailing) {
  TrackAudio audio;
  audio.leadingSilence = leading;
  audio.trailingSilence = trailing;
  return audio;
}

// Digital silence lies over exactly the samples asked, wherever they start and end in a
// sector, and nowhere else: noise has no sample of zero on both channels in these discs.
TEST(Silence, LiesOverExactlyTheSamplesAsked) {
  using Stretches = std::vector<std::pair<uint64_t, uint64_t>>;  // [first, end) in samples
  struct Case {
    const char* name;
    void (*change)(GeneratedDiscSpec&);
    Stretches silent;
  } const cases[] = {
      {"none asked", [](GeneratedDiscSpec&) {}, {}},
      {"at both ends of every track, ending inside sectors",
       [](GeneratedDiscSpec& s) { s.audio = Silent(1000, 37); },
       {{0, 1000}, {5843, 6880}, {9959, 10996}, {17015, 17052}}},
      {"sectors at the start of every track and samples of one: the longer",
       [](GeneratedDiscSpec& s) {
         s.leadingSilenceSectors = 2;
         s.trackAudio = {TrackAudio{}, Silent(1500, 0), Silent(100, 0)};
       },
       {{0, 1176}, {5880, 7380}, {9996, 11172}}},
      {"a track shorter than its silence is silent throughout",
       [](GeneratedDiscSpec& s) {
         s.trackAudio = {TrackAudio{}, Silent(3000, 3000)};
       },
       {{5880, 9996}}},
      {"at the start and the end of the disc",
       [](GeneratedDiscSpec& s) {
         s.discLeadingSilence = 700;
         s.discTrailingSilence = 589;
       },
       {{0, 700}, {16463, 17052}}},
      {"stretches by disc sample, one across a track boundary and one of a single sample",
       [](GeneratedDiscSpec& s) {
         s.silence = {{12345, 12346}, {5000, 6001}};
       },
       {{5000, 6001}, {12345, 12346}}},
      {"overlapping stretches",
       [](GeneratedDiscSpec& s) {
         s.silence = {{100, 300}, {200, 400}};
         s.audio = Silent(50, 0);
       },
       {{0, 50}, {100, 400}, {5880, 5930}, {9996, 10046}}},
      {"a pregap of audio keeps its audio, a silent one is silence, in the file or not",
       [](GeneratedDiscSpec& s) {
         // Track 2's pregap: sectors 10-12, INDEX 01 at 13; track 3's: 20-21, INDEX 01 at 22.
         s.pregapSectors = {0, 3, 2};
         s.silentPregaps = {false, false, true};
         s.audio = Silent(100, 0);
       },
       {{0, 100}, {7644, 7744}, {11760, 13036}}},
      {"the same with the silent pregap in the file",
       [](GeneratedDiscSpec& s) {
         s.pregapSectors = {0, 3, 2};
         s.silentPregaps = {false, false, true};
         s.silentPregapsInFile = true;
         s.audio = Silent(100, 0);
       },
       {{0, 100}, {7644, 7744}, {11760, 13036}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedDiscSpec spec = ThreeTracks();
    c.change(spec);
    const auto disc = VirtualDisc::Generate(spec);
    const std::vector<Stereo> frames = Frames(*disc, 0, disc->leadOut() * kSamples);
    size_t wrong = 0;
    for (uint64_t n = 0; n < frames.size(); ++n) {
      const bool expected = std::any_of(c.silent.begin(), c.silent.end(), [&](const auto& s) {
        return n >= s.first && n < s.second;
      });
      if (frames[n].Zero() != expected && wrong++ < 3)
        ADD_FAILURE() << "sample " << n << (expected ? " is not silent" : " is silent");
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Silence asked over a data track leaves its sectors as they are.
TEST(Silence, DataSectorsKeepTheirBytes) {
  GeneratedDiscSpec spec = ThreeTracks();
  spec.dataTracks = {false, true, false};
  const std::vector<uint8_t> plain = AllBytes(*VirtualDisc::Generate(spec));
  spec.silence = {{5000, 12000}};
  const auto disc = VirtualDisc::Generate(spec);
  const std::vector<uint8_t> quiet = AllBytes(*disc);
  EXPECT_TRUE(std::equal(plain.begin() + 10 * kSector, plain.begin() + 17 * kSector,
                         quiet.begin() + 10 * kSector));
  const std::vector<Stereo> frames = Frames(*disc, 0, disc->leadOut() * kSamples);
  EXPECT_FALSE(frames[4999].Zero());
  EXPECT_TRUE(std::all_of(frames.begin() + 5000, frames.begin() + 5880,
                          [](const Stereo& f) { return f.Zero(); }));
  EXPECT_TRUE(std::all_of(frames.begin() + 9996, frames.begin() + 12000,
                          [](const Stereo& f) { return f.Zero(); }));
  EXPECT_FALSE(frames[12000].Zero());
}

// --- Tones, square waves, dither, silence ---

TrackAudio Content(AudioContent content, uint32_t toneHz = 1000, uint32_t squarePeriod = 100,
                   uint16_t amplitude = 8000) {
  TrackAudio audio;
  audio.content = content;
  audio.toneHz = toneHz;
  audio.squarePeriod = squarePeriod;
  audio.amplitude = amplitude;
  return audio;
}

// A tone is a sine of its frequency and amplitude, the same on both channels, and repeats
// exactly after 44,100 / gcd(frequency, 44,100) samples and no sooner.
TEST(ToneContent, IsASineThatRepeatsExactlyWithItsPeriod) {
  struct Case {
    uint32_t hz;
    uint16_t amplitude;
    uint64_t period;  // samples
  } const cases[] = {{1000, 8000, 441},
                     {441, 12000, 100},
                     {11025, 30000, 4},
                     {440, 3000, 2205},
                     {1, 32767, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    GeneratedDiscSpec spec;
    spec.trackSectors = {200};  // 117,600 samples
    spec.audio = Content(AudioContent::Tone, c.hz, 100, c.amplitude);
    const auto disc = VirtualDisc::Generate(spec);
    const std::vector<Stereo> frames = Frames(*disc, 0, 200 * kSamples);
    int peak = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
      ASSERT_EQ(frames[n].left, frames[n].right) << n;
      const double sine = c.amplitude * std::sin(2 * kPi * double(c.hz) * double(n) / 44100.0);
      ASSERT_LE(std::abs(frames[n].left - sine), 1.0) << n;
      peak = std::max(peak, std::abs(frames[n].left));
    }
    EXPECT_GE(peak, c.amplitude - 1);
    EXPECT_LE(peak, c.amplitude);
    const std::vector<Stereo> window(frames.begin(), frames.begin() + 2 * c.period + 10);
    EXPECT_EQ(SmallestPeriod(window, c.period), c.period);
  }
}

// A square wave holds +amplitude for the first half of its period (the longer half when the
// period is odd) and -amplitude for the rest, on both channels, its first period starting at
// the track's first sample.
TEST(SquareContent, RepeatsEveryPeriodAtPlusAndMinusItsAmplitude) {
  struct Case {
    uint32_t period;
    uint16_t amplitude;
    uint32_t positive;  // samples at +amplitude in each period
  } const cases[] = {{100, 5000, 50}, {37, 20000, 19}, {2, 1, 1}, {1, 7, 1}, {588, 300, 294}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    GeneratedDiscSpec spec;
    spec.trackSectors = {1, 5};
    spec.trackAudio = {TrackAudio{}, Content(AudioContent::Square, 1000, c.period, c.amplitude)};
    const std::vector<Stereo> frames = Frames(*VirtualDisc::Generate(spec), kSamples, 5 * kSamples);
    const uint64_t period = std::max(c.period, 2u);
    for (size_t n = 0; n < frames.size(); ++n) {
      const int expected = n % period < c.positive ? c.amplitude : -c.amplitude;
      ASSERT_EQ(frames[n].left, expected) << n;
      ASSERT_EQ(frames[n].right, expected) << n;
    }
    EXPECT_EQ(SmallestPeriod(frames, period), period);
  }
}

// Dither is low-level noise: each sample on each channel -1, 0 or +1 on its own, every value
// on both channels, the two channels apart, nothing periodic.
TEST(DitherContent, HoldsMinusOneZeroAndPlusOneAtRandom) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {20};
  spec.audio = Content(AudioContent::Dither);
  const std::vector<Stereo> frames = Frames(*VirtualDisc::Generate(spec), 0, 20 * kSamples);
  std::set<int> left, right;
  size_t apart = 0;
  for (const Stereo& f : frames) {
    ASSERT_GE(f.left, -1);
    ASSERT_LE(f.left, 1);
    ASSERT_GE(f.right, -1);
    ASSERT_LE(f.right, 1);
    left.insert(f.left);
    right.insert(f.right);
    apart += f.left != f.right;
  }
  EXPECT_EQ(left, (std::set<int>{-1, 0, 1}));
  EXPECT_EQ(right, (std::set<int>{-1, 0, 1}));
  EXPECT_GT(apart, frames.size() / 2);
  EXPECT_EQ(SmallestPeriod(frames, 2000), 0u);
  // Another seed, other dither.
  GeneratedDiscSpec other = spec;
  other.seed = 2;
  EXPECT_FALSE(AllBytes(*VirtualDisc::Generate(other)) == AllBytes(*VirtualDisc::Generate(spec)));
}

TEST(SilenceContent, IsZerosThroughout) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {4, 3};
  spec.pregapSectors = {0, 2};
  spec.audio = Content(AudioContent::Silence);
  const std::vector<uint8_t> bytes = AllBytes(*VirtualDisc::Generate(spec));
  EXPECT_EQ(bytes.size(), 9 * kSector);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

// Each track takes its own content; a pregap of audio holds its track's content.
TEST(TrackContent, EachTrackHasItsOwnAndItsPregapTheSame) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {3, 3, 3};
  spec.pregapSectors = {0, 1, 0};
  spec.audio = Content(AudioContent::Dither);
  spec.trackAudio = {Content(AudioContent::Square, 1000, 49, 900), TrackAudio{}};
  const auto disc = VirtualDisc::Generate(spec);
  ASSERT_EQ(disc->Track(2)->pregapStart, 3u);
  const std::vector<Stereo> frames = Frames(*disc, 0, disc->leadOut() * kSamples);
  for (size_t n = 0; n < 3 * kSamples; ++n) ASSERT_EQ(std::abs(frames[n].left), 900) << n;
  // Track 2 (its pregap included) is noise: samples far beyond dither, channels apart.
  const auto noisy = std::count_if(frames.begin() + 3 * kSamples, frames.begin() + 7 * kSamples,
                                   [](const Stereo& f) { return std::abs(f.left) > 100; });
  EXPECT_GT(noisy, 4 * 588 * 9 / 10);
  EXPECT_GT(std::count_if(frames.begin() + 3 * kSamples, frames.begin() + 4 * kSamples,
                          [](const Stereo& f) { return std::abs(f.right) > 100; }),
            500);
  for (size_t n = 7 * kSamples; n < frames.size(); ++n) ASSERT_LE(std::abs(frames[n].left), 1);
}

// --- Fades ---

// A fade in ramps the amplitude up linearly over the samples after the leading silence, a
// fade out down over those before the trailing silence: on a square wave, whose every sample
// has the amplitude's size, the sizes climb and fall monotonically, near zero at the quiet
// end and never zero.
TEST(Fades, RampTheAmplitudeLinearlyAndMonotonically) {
  constexpr int kAmplitude = 10000;
  constexpr uint64_t kLength = 20 * kSamples, kLeading = 300, kTrailing = 77;
  constexpr uint64_t kIn = 2000, kOut = 3001;
  GeneratedDiscSpec spec;
  spec.trackSectors = {20, 2};
  spec.audio = Content(AudioContent::Square, 1000, 64, kAmplitude);
  spec.audio.leadingSilence = kLeading;
  spec.audio.trailingSilence = kTrailing;
  spec.audio.fadeIn = kIn;
  spec.audio.fadeOut = kOut;
  const std::vector<Stereo> frames = Frames(*VirtualDisc::Generate(spec), 0, kLength);
  auto size = [&](uint64_t n) { return std::abs(frames[n].left); };
  for (uint64_t n = 0; n < kLeading; ++n) ASSERT_TRUE(frames[n].Zero()) << n;
  const uint64_t outStart = kLength - kTrailing - kOut;
  for (uint64_t n = kLeading; n < kLength - kTrailing; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(frames[n].left, frames[n].right);
    ASSERT_GT(size(n), 0);
    double gain = 1.0;
    if (n < kLeading + kIn) {
      gain = double(n - kLeading + 1) / (kIn + 1);
      if (n > kLeading) {
        ASSERT_GE(size(n), size(n - 1));
      }
    } else if (n >= outStart) {
      gain = double(kLength - kTrailing - n) / (kOut + 1);
      ASSERT_LE(size(n), size(n - 1));
    }
    ASSERT_LE(std::abs(size(n) - kAmplitude * gain), 1.0);
    ASSERT_EQ(size(n) == kAmplitude, gain == 1.0);
  }
  EXPECT_LT(size(kLeading), kAmplitude / 100);
  EXPECT_LT(size(kLength - kTrailing - 1), kAmplitude / 100);
  for (uint64_t n = kLength - kTrailing; n < kLength; ++n) ASSERT_TRUE(frames[n].Zero()) << n;
}

// Fades scale any content: noise stays within the ramp, and fades longer than the track
// meet in the middle at the lower of the two.
TEST(Fades, ScaleNoiseAndMeetInATrackShorterThanBoth) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {10};
  spec.audio.fadeIn = 4000;
  spec.audio.fadeOut = 4000;
  const uint64_t length = 10 * kSamples;
  const std::vector<Stereo> noisy = Frames(*VirtualDisc::Generate(spec), 0, length);
  spec.audio = Content(AudioContent::Square, 1000, 10, 20000);
  spec.audio.fadeIn = spec.audio.fadeOut = 4000;
  const std::vector<Stereo> square = Frames(*VirtualDisc::Generate(spec), 0, length);
  for (uint64_t n = 0; n < length; ++n) {
    SCOPED_TRACE(n);
    const double gain = std::min(double(n + 1) / 4001, double(length - n) / 4001);
    ASSERT_LE(std::abs(noisy[n].left), 8200 * gain + 1);
    ASSERT_LE(std::abs(noisy[n].right), 8200 * gain + 1);
    ASSERT_LE(std::abs(std::abs(square[n].left) - 20000 * gain), 1.0);
  }
}

// A pregap of audio before a track is not part of its fades, even of a fade out longer than
// the track.
TEST(Fades, LeaveAPregapOfAudioAsItIs) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {2};
  spec.pregapSectors = {3};
  spec.audio = Content(AudioContent::Square, 1000, 10, 5000);
  spec.audio.fadeOut = 20 * 588;
  const std::vector<Stereo> frames = Frames(*VirtualDisc::Generate(spec), 0, 5 * kSamples);
  for (uint64_t n = 0; n < 3 * kSamples; ++n) ASSERT_EQ(std::abs(frames[n].left), 5000) << n;
  EXPECT_LT(std::abs(frames[3 * kSamples].left), 5000 * 2 * 588 / (20 * 588));
}

// --- The mix ---

// A mixed track holds stretches of silence, dither, tones and noise, of lengths that end
// anywhere in a sector; each track has its own mix, and the same settings give the same mix.
TEST(MixedContent, HoldsStretchesOfEveryKindEndingAnywhere) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {3000, 3000};
  spec.audio = Content(AudioContent::Mixed);
  spec.seed = 9;
  const auto disc = VirtualDisc::Generate(spec);
  const std::vector<Stereo> frames = Frames(*disc, 0, 3000 * kSamples);
  // Runs of silence of a stretch's length at least, and where they end.
  size_t silences = 0, unaligned = 0;
  for (size_t n = 0; n < frames.size();) {
    size_t end = n;
    while (end < frames.size() && frames[end].Zero()) ++end;
    if (end - n >= 8192) {
      ++silences;
      unaligned += (n % kSamples != 0 && n != 0) + (end % kSamples != 0 && end != frames.size());
    }
    n = end + 1;
  }
  EXPECT_GE(silences, 3u);
  EXPECT_GT(unaligned, 0u);
  // Windows wholly inside one stretch: dither, a tone, noise.
  constexpr size_t kWindow = 8192;
  const uint64_t tonePeriods[] = {4410, 2205, 441, 100, 20, 14};  // of the mix's tones
  size_t dither = 0, tones = 0, noise = 0;
  for (size_t at = 0; at + kWindow <= frames.size(); at += kWindow) {
    const std::vector<Stereo> w(frames.begin() + at, frames.begin() + at + kWindow);
    const bool small = std::all_of(w.begin(), w.end(), [](const Stereo& f) {
      return std::abs(f.left) <= 1 && std::abs(f.right) <= 1;
    });
    const bool zero = std::all_of(w.begin(), w.end(), [](const Stereo& f) { return f.Zero(); });
    const bool mono =
        std::all_of(w.begin(), w.end(), [](const Stereo& f) { return f.left == f.right; });
    if (small && !zero) ++dither;
    if (!small && mono) {
      tones += std::any_of(std::begin(tonePeriods), std::end(tonePeriods), [&](uint64_t p) {
        for (size_t n = 0; n + p < w.size(); ++n)
          if (w[n].left != w[n + p].left) return false;
        return true;
      });
    }
    const size_t loud = std::count_if(
        w.begin(), w.end(), [](const Stereo& f) { return std::abs(f.left - f.right) > 64; });
    if (loud > kWindow / 2) ++noise;
  }
  EXPECT_GE(dither, 2u);
  EXPECT_GE(tones, 2u);
  EXPECT_GE(noise, 2u);

  const std::vector<Stereo> second = Frames(*disc, 3000 * kSamples, 3000 * kSamples);
  size_t same = 0;
  for (size_t n = 0; n < frames.size(); ++n)
    same += frames[n].left == second[n].left && frames[n].right == second[n].right;
  EXPECT_LT(same, frames.size() / 2);
  EXPECT_TRUE(AllBytes(*VirtualDisc::Generate(spec)) == AllBytes(*disc));
}

// --- Reads of any range ---

// A disc with every kind of edge: tracks of each content, a data track, pregaps of audio and
// of silence (in the file and not), silence and fades ending inside samples' sectors.
GeneratedDiscSpec EveryEdge(bool pregapsInFile) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {9, 6, 8, 11, 7};
  spec.dataTracks = {false, true, false, false, false};
  spec.pregapSectors = {2, 0, 3, 4, 1};
  spec.silentPregaps = {false, false, true, false, true};
  spec.silentPregapsInFile = pregapsInFile;
  spec.seed = 21;
  TrackAudio noise;
  noise.leadingSilence = 1000;
  noise.trailingSilence = 333;
  noise.fadeIn = 700;
  noise.fadeOut = 901;
  TrackAudio dither = Content(AudioContent::Dither);
  dither.fadeOut = 50;
  TrackAudio mixed = Content(AudioContent::Mixed);
  mixed.leadingSilence = 5;
  spec.trackAudio = {Content(AudioContent::Tone, 441), TrackAudio{}, dither, noise, mixed};
  spec.silence = {{3001, 3003}, {20000, 20590}};
  spec.discLeadingSilence = 5;
  spec.discTrailingSilence = 3;
  return spec;
}

// Reads that start and end anywhere, across every boundary (track, pregap, data, silence
// edge, inside a sample), give the bytes read one at a time.
TEST(GeneratedReads, AnyRangeEqualsTheBytesReadOneByOne) {
  for (const bool inFile : {false, true}) {
    SCOPED_TRACE(inFile ? "silent pregaps in the file" : "silent pregaps as gaps");
    const GeneratedDiscSpec spec = EveryEdge(inFile);
    const auto disc = VirtualDisc::Generate(spec);
    const int64_t size = int64_t{disc->leadOut()} * int64_t{kSector};
    std::vector<uint8_t> single(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) ASSERT_TRUE(disc->ReadBytes(i, &single[size_t(i)], 1));
    auto expect = [&](int64_t offset, size_t count) {
      std::vector<uint8_t> got(count, 0xEE), want(count, 0);
      ASSERT_TRUE(disc->ReadBytes(offset, got.data(), count));
      for (size_t k = 0; k < count; ++k) {
        const int64_t at = offset + int64_t(k);
        if (at >= 0 && at < size) want[k] = single[size_t(at)];
      }
      ASSERT_TRUE(got == want) << "offset " << offset << ", " << count << " bytes";
    };
    // Every edge in bytes: sectors where tracks and pregaps begin, samples of silence edges.
    std::set<int64_t> edges = {0, size};
    for (const VirtualTrack& track : disc->tracks()) {
      edges.insert(int64_t{track.pregapStart} * int64_t{kSector});
      edges.insert(int64_t{track.start} * int64_t{kSector});
    }
    for (const SilentStretch& s : spec.silence) {
      edges.insert(int64_t(s.firstSample) * 4);
      edges.insert(int64_t(s.endSample) * 4);
    }
    for (const VirtualTrack& track : disc->tracks()) {
      const int64_t start = int64_t{track.start} * int64_t{kSamples} * 4;
      edges.insert(start + 1000 * 4);
      edges.insert(start + 1700 * 4);
    }
    for (const int64_t edge : edges)
      for (int64_t d = -6; d <= 6; ++d)
        for (const size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7},
                                   size_t{4 * 588 + 1}, size_t{kSector + 3}})
          expect(edge + d, count);
    std::mt19937_64 random(5);
    for (int i = 0; i < 400; ++i)
      expect(int64_t(random() % uint64_t(size + 100)) - 50, 1 + random() % (3 * kSector));
    expect(-7, size_t(size) + 20);
  }
}

// A silent pregap reads the same whether the image stores it or not.
TEST(GeneratedReads, SilentPregapsReadTheSameInTheFileOrNot) {
  const auto gaps = VirtualDisc::Generate(EveryEdge(false));
  const auto stored = VirtualDisc::Generate(EveryEdge(true));
  EXPECT_EQ(gaps->tracks(), stored->tracks());
  EXPECT_TRUE(AllBytes(*gaps) == AllBytes(*stored));
}

}  // namespace
}  // namespace cdareader::sim
