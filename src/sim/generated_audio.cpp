#include "sim/generated_audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/sector.h"

namespace cdareader::sim {
namespace {

// Stretches of AudioContent::Mixed: stretch k of a track starts kMixStretchSamples * k
// samples after the track's origin plus a seeded part of half a stretch, so stretches run
// from half to one and a half of it (0.19 to 0.56 s) and end anywhere in a sector.
constexpr uint64_t kMixStretchSamples = 16384;
// The tones of a mix, in Hz; each repeats exactly, every 4410 (110 Hz) down to 14 (3150 Hz)
// samples.
constexpr std::array<uint32_t, 7> kMixTones = {110, 220, 440, 441, 1000, 2205, 3150};
// Salts that keep the seeded choices of one disc apart.
constexpr uint64_t kDitherSalt = 0xD17E5D17E5D17E5Dull;
constexpr uint64_t kMixBoundarySalt = 0xB0B0B0B0CAFEF00Dull;
constexpr uint64_t kMixKindSalt = 0x5EED0F5A11ADull;

uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A seeded value of one stretch of one track.
uint64_t StretchHash(uint64_t seed, uint64_t salt, uint8_t track, uint64_t stretch) {
  return SplitMix64(SplitMix64(seed ^ salt) ^ (uint64_t{track} * 0xA24BAED4963EE407ull) ^
                    (stretch * 0x9FB21C651E98DF25ull));
}

// The tone under Noise: a sine of peak 6000 in 4096 steps.
const std::array<int16_t, 4096>& SineTable() {
  static const std::array<int16_t, 4096> table = [] {
    std::array<int16_t, 4096> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * double(i) / 4096.0));
    return t;
  }();
  return table;
}

// sin(2 pi p / 44,100) for each phase p that a tone of whole hertz reaches.
const std::vector<double>& PhaseSines() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kSamplesPerSecond);
    for (size_t p = 0; p < t.size(); ++p)
      t[p] = std::sin(2.0 * 3.14159265358979323846 * double(p) / kSamplesPerSecond);
    return t;
  }();
  return table;
}

// A sample of a sine of hz at amplitude, relative samples from its phase 0. The phase is
// reduced in whole samples, so the samples repeat exactly.
int16_t ToneSample(uint32_t hz, uint16_t amplitude, uint64_t relative) {
  const uint64_t phase =
      (uint64_t{hz} % kSamplesPerSecond) * (relative % kSamplesPerSecond) % kSamplesPerSecond;
  const double peak = std::min<double>(amplitude, 32767.0);
  return static_cast<int16_t>(std::lround(peak * PhaseSines()[phase]));
}

int16_t Scale(int16_t value, double gain) {
  return static_cast<int16_t>(std::trunc(double(value) * gain));
}

struct Frame {
  int16_t left = 0;
  int16_t right = 0;
};

Frame NoiseFrame(uint64_t seed, uint64_t sample) {
  const uint64_t h = SplitMix64(seed ^ (sample * 0xD6E8FEB86659FD93ull));
  const auto& sine = SineTable();
  const int left = sine[(sample * 41) & 4095] + static_cast<int>(h & 4095) - 2048;
  const int right = sine[(sample * 61) & 4095] + static_cast<int>((h >> 12) & 4095) - 2048;
  return Frame{static_cast<int16_t>(left), static_cast<int16_t>(right)};
}

Frame DitherFrame(uint64_t seed, uint64_t sample) {
  const uint64_t h = SplitMix64(seed ^ kDitherSalt ^ (sample * 0xD6E8FEB86659FD93ull));
  return Frame{static_cast<int16_t>(int((h & 0xFFFFFFFF) % 3) - 1),
               static_cast<int16_t>(int((h >> 32) % 3) - 1)};
}

Frame ToneFrame(uint32_t hz, uint16_t amplitude, uint64_t relative) {
  const int16_t value = ToneSample(hz, amplitude, relative);
  return Frame{value, value};
}

// A sample of AudioContent::Mixed: four in ten stretches noise, two a tone, two dither, two
// silence.
Frame MixedFrame(uint64_t seed, const AudioPlan::Track& track, uint64_t sample) {
  const uint64_t relative = sample - track.origin;
  auto boundary = [&](uint64_t stretch) {
    if (stretch == 0) return uint64_t{0};
    return stretch * kMixStretchSamples +
           StretchHash(seed, kMixBoundarySalt, track.number, stretch) % (kMixStretchSamples / 2);
  };
  uint64_t stretch = relative / kMixStretchSamples;
  if (relative < boundary(stretch)) --stretch;
  const uint64_t h = StretchHash(seed, kMixKindSalt, track.number, stretch);
  switch (h % 10) {
    case 4:
    case 5:
      return ToneFrame(kMixTones[(h >> 8) % kMixTones.size()],
                       static_cast<uint16_t>(1000 + (h >> 16) % 11000), relative);
    case 6:
    case 7:
      return DitherFrame(seed, sample);
    case 8:
    case 9:
      return Frame{};
    default:
      return NoiseFrame(seed, sample);
  }
}

// A track's content at a disc sample inside it, before silence and fades.
Frame ContentFrame(uint64_t seed, const AudioPlan::Track& track, uint64_t sample) {
  const TrackAudio& audio = track.audio;
  const uint64_t relative = sample - track.origin;
  switch (audio.content) {
    case AudioContent::Noise:
      return NoiseFrame(seed, sample);
    case AudioContent::Tone:
      return ToneFrame(audio.toneHz, audio.amplitude, relative);
    case AudioContent::Square: {
      const uint64_t period = std::max<uint32_t>(audio.squarePeriod, 2);
      const auto peak = static_cast<int16_t>(std::min<uint16_t>(audio.amplitude, 32767));
      const int16_t value = relative % period < (period + 1) / 2 ? peak : int16_t(-peak);
      return Frame{value, value};
    }
    case AudioContent::Dither:
      return DitherFrame(seed, sample);
    case AudioContent::Silence:
      return Frame{};
    case AudioContent::Mixed:
      return MixedFrame(seed, track, sample);
  }
  return Frame{};
}

// A track's sample with its fades, silence aside; its pregap has no fades.
Frame TrackFrame(uint64_t seed, const AudioPlan::Track& track, uint64_t sample) {
  Frame frame = ContentFrame(seed, track, sample);
  if (sample < track.start) return frame;
  const TrackAudio& audio = track.audio;
  double gain = 1.0;
  const uint64_t fadeInStart = track.start + audio.leadingSilence;
  if (sample >= fadeInStart && sample - fadeInStart < audio.fadeIn)
    gain = double(sample - fadeInStart + 1) / (double(audio.fadeIn) + 1.0);
  const uint64_t fadeOutEnd = track.end - audio.trailingSilence;
  if (sample < fadeOutEnd && fadeOutEnd - sample <= audio.fadeOut)
    gain = std::min(gain, double(fadeOutEnd - sample) / (double(audio.fadeOut) + 1.0));
  if (gain < 1.0) frame = Frame{Scale(frame.left, gain), Scale(frame.right, gain)};
  return frame;
}

// Writes the bytes of the samples from sample up to end, frameOf giving each, into out from
// done on, until count bytes are done; skip bytes of the first sample are left out.
template <typename FrameOf>
void WriteSamples(uint64_t& sample, uint64_t end, size_t& skip, uint8_t* out, size_t& done,
                  size_t count, FrameOf frameOf) {
  for (; sample < end && done < count; ++sample) {
    const Frame frame = frameOf(sample);
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(frame.left), static_cast<uint8_t>(uint16_t(frame.left) >> 8),
        static_cast<uint8_t>(frame.right), static_cast<uint8_t>(uint16_t(frame.right) >> 8)};
    if (skip == 0 && count - done >= 4) {
      std::memcpy(out + done, bytes, 4);
      done += 4;
      continue;
    }
    const size_t take = std::min<size_t>(4 - skip, count - done);
    std::memcpy(out + done, bytes + skip, take);
    done += take;
    skip = 0;
  }
}

}  // namespace

void GenerateAudioBytes(uint64_t seed, uint64_t discByte, uint8_t* out, size_t count) {
  uint64_t sample = discByte / 4;
  size_t skip = static_cast<size_t>(discByte % 4), done = 0;
  WriteSamples(sample, std::numeric_limits<uint64_t>::max(), skip, out, done, count,
               [&](uint64_t s) { return NoiseFrame(seed, s); });
}

AudioPlan::AudioPlan(uint64_t seed, std::vector<Track> tracks, std::vector<SilentStretch> silence,
                     uint64_t discLeadingSilence, uint64_t discTrailingSilence)
    : seed_(seed), tracks_(std::move(tracks)) {
  for (Track& track : tracks_) {
    // The track's own silence, cut to its audio; the fades count from its edges.
    const uint64_t length = track.end - track.start;
    track.audio.leadingSilence =
        static_cast<uint32_t>(std::min<uint64_t>(track.audio.leadingSilence, length));
    track.audio.trailingSilence = static_cast<uint32_t>(
        std::min<uint64_t>(track.audio.trailingSilence, length - track.audio.leadingSilence));
    silence.push_back({track.start, track.start + track.audio.leadingSilence});
    silence.push_back({track.end - track.audio.trailingSilence, track.end});
  }
  silence.push_back({0, discLeadingSilence});
  if (!tracks_.empty()) {
    const uint64_t end = tracks_.back().end;
    silence.push_back({end - std::min(end, discTrailingSilence), end});
  }
  std::sort(silence.begin(), silence.end(), [](const SilentStretch& a, const SilentStretch& b) {
    return a.firstSample < b.firstSample;
  });
  for (const SilentStretch& stretch : silence) {
    if (stretch.endSample <= stretch.firstSample) continue;
    if (!silence_.empty() && stretch.firstSample <= silence_.back().endSample)
      silence_.back().endSample = std::max(silence_.back().endSample, stretch.endSample);
    else
      silence_.push_back(stretch);
  }
}

// Walks the range in pieces that lie in one track (or in none) and on one side of every
// silence edge, so that a sample costs its content alone.
void AudioPlan::Generate(uint64_t discByte, uint8_t* out, size_t count) const {
  uint64_t sample = discByte / 4;
  size_t skip = static_cast<size_t>(discByte % 4), done = 0;
  while (done < count) {
    const Track* track = nullptr;
    uint64_t end = std::numeric_limits<uint64_t>::max();
    const auto next = std::upper_bound(tracks_.begin(), tracks_.end(), sample,
                                       [](uint64_t s, const Track& t) { return s < t.origin; });
    if (next != tracks_.end()) end = next->origin;
    if (next != tracks_.begin() && sample < (next - 1)->end) {
      track = &*(next - 1);
      end = track->end;
    }
    const auto quiet =
        std::partition_point(silence_.begin(), silence_.end(),
                             [&](const SilentStretch& s) { return s.endSample <= sample; });
    bool silent = false;
    if (quiet != silence_.end()) {
      silent = quiet->firstSample <= sample;
      end = std::min(end, silent ? quiet->endSample : quiet->firstSample);
    }
    // Within a fade the gain changes from sample to sample; elsewhere a sample is its content.
    bool faded = false;
    if (track != nullptr && !silent) {
      const TrackAudio& audio = track->audio;
      const uint64_t inStart = track->start + audio.leadingSilence;
      const uint64_t inEnd = inStart + audio.fadeIn;
      const uint64_t outEnd = track->end - audio.trailingSilence;
      const uint64_t outStart = outEnd - std::min<uint64_t>(audio.fadeOut, outEnd - track->start);
      faded = (sample >= inStart && sample < inEnd) || (sample >= outStart && sample < outEnd);
      for (const uint64_t edge : {inStart, inEnd, outStart, outEnd})
        if (edge > sample) end = std::min(end, edge);
    }
    if (silent)
      WriteSamples(sample, end, skip, out, done, count, [](uint64_t) { return Frame{}; });
    else if (faded)
      WriteSamples(sample, end, skip, out, done, count,
                   [&](uint64_t s) { return TrackFrame(seed_, *track, s); });
    else if (track != nullptr && track->audio.content != AudioContent::Noise)
      WriteSamples(sample, end, skip, out, done, count,
                   [&](uint64_t s) { return ContentFrame(seed_, *track, s); });
    else
      WriteSamples(sample, end, skip, out, done, count,
                   [&](uint64_t s) { return NoiseFrame(seed_, s); });
  }
}

}  // namespace cdareader::sim
