// The audio of generated discs: what a track is made of (seeded noise, a tone, a square wave,
// dither, silence or a seeded mix of them), where it is silent and where it fades, and the
// samples themselves, a pure function of the disc's settings and the sample's position, so
// that a 74-minute disc costs no memory and any byte range is produced on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdareader::sim {

enum class AudioContent : uint8_t {
  Noise,    // a seeded tone with noise in which no stretch of 12 bytes repeats in practice
  Tone,     // a sine of toneHz at amplitude, the same on both channels; exactly periodic
  Square,   // +amplitude for the first half of each squarePeriod, -amplitude for the rest
  Dither,   // seeded values -1, 0 or +1, each sample and channel on its own
  Silence,  // digital silence
  Mixed,    // seeded stretches of noise, tones, dither and silence: music with quiet passages
};

// The sound of a generated audio track. Lengths count samples: 16-bit stereo samples of 4
// bytes, 588 to a sector, 44,100 to a second. A track's audio runs from its INDEX 01 to the
// next track's INDEX 00 (or the end of its session or disc); its pregap, when it holds audio,
// holds the same content, without the track's silence and fades.
struct TrackAudio {
  AudioContent content = AudioContent::Noise;
  // Tone: the frequency in Hz (1 to 22,050). The samples repeat exactly every
  // 44,100 / gcd(toneHz, 44,100) samples: 44.1 for 1000 Hz, so every 441.
  uint32_t toneHz = 1000;
  // Square: the period in samples (values below 2 count as 2); the first (period + 1) / 2
  // samples are positive.
  uint32_t squarePeriod = 100;
  uint16_t amplitude = 8000;  // Tone and Square: the peak sample value, at most 32,767
  // Digital silence over the first and the last samples of the track's audio; a track
  // shorter than both is silent throughout.
  uint32_t leadingSilence = 0;
  uint32_t trailingSilence = 0;
  // Linear ramps of the amplitude over the fadeIn samples after the leading silence and the
  // fadeOut samples before the trailing silence: sample k (from 0) of a ramp of n samples is
  // scaled by (k + 1) / (n + 1) fading in and by (n - k) / (n + 1) fading out, so the
  // samples approach zero towards the silence without being forced to zero.
  uint32_t fadeIn = 0;
  uint32_t fadeOut = 0;

  bool operator==(const TrackAudio&) const = default;
};

// Digital silence over the disc's samples [firstSample, endSample), counted from the first
// sample of LBA 0 (sample n lies in LBA n / 588), so it may start and end inside a sector.
struct SilentStretch {
  uint64_t firstSample = 0;
  uint64_t endSample = 0;

  bool operator==(const SilentStretch&) const = default;
};

// The audio tracks of a generated disc and the silence over them, placed in disc samples;
// produces their bytes. Built once per disc and then only read.
class AudioPlan {
 public:
  struct Track {
    uint8_t number = 0;
    uint64_t origin =
        0;  // the track's first sample (INDEX 00, else INDEX 01): its content's phase 0
    uint64_t start = 0;  // the sample of INDEX 01
    uint64_t end = 0;    // the end of the track's audio
    TrackAudio audio;
  };

  AudioPlan() = default;
  // tracks in disc order, not overlapping. The silence is the tracks' own, silence (anywhere),
  // discLeadingSilence samples from sample 0 and discTrailingSilence samples before the end
  // of the last track.
  AudioPlan(uint64_t seed, std::vector<Track> tracks, std::vector<SilentStretch> silence,
            uint64_t discLeadingSilence, uint64_t discTrailingSilence);

  // The bytes [discByte, discByte + count) of the disc's audio, where byte 0 is the first of
  // LBA 0. Samples outside every track are noise.
  void Generate(uint64_t discByte, uint8_t* out, size_t count) const;

  // Every silent stretch, sorted and merged, the tracks' leading and trailing silence included.
  const std::vector<SilentStretch>& silence() const { return silence_; }

 private:
  uint64_t seed_ = 0;
  std::vector<Track> tracks_;
  std::vector<SilentStretch> silence_;
};

// Seeded noise, the content AudioContent::Noise: 16-bit stereo samples of a tone with noise,
// a function of the seed and the byte position alone (byte 0 the first of LBA 0), so that no
// stretch of 12 bytes repeats in practice.
void GenerateAudioBytes(uint64_t seed, uint64_t discByte, uint8_t* out, size_t count);

}  // namespace cdareader::sim
