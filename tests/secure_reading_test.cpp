// What "ok" promises, held against the disc's bytes: discs like real ones (digital silence
// between and inside tracks and at both ends, silent pregaps, tones, square waves, +-1 dither,
// fades) on drives like real ones (constant read offsets that are no whole number of sectors,
// jitter down to a sample, caches of recent sectors, of one run and of read-ahead, transient
// wrong bytes, damaged stretches with each kind of C2 pointers, read errors). Every track a
// rip calls ok is exact at its arithmetic place; on drives that give no cause for doubt every
// track is ok.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;
constexpr uint32_t kSectorSamples = 588;

// A disc like a real one, seeded: a few tracks, each of mixed content or of one kind, with
// silence at their starts and ends (ending anywhere in a sector), silent pregaps, fades, and
// silence at the disc's start.
sim::GeneratedDiscSpec RealDisc(std::mt19937_64& random, uint32_t tracks, uint32_t shortest,
                                uint32_t longest) {
  sim::GeneratedDiscSpec spec;
  spec.seed = random();
  auto pick = [&](uint64_t n) { return random() % n; };
  for (uint32_t t = 0; t < tracks; ++t) {
    spec.trackSectors.push_back(static_cast<uint32_t>(shortest + pick(longest - shortest + 1)));
    sim::TrackAudio audio;
    const sim::AudioContent kinds[] = {sim::AudioContent::Mixed,  sim::AudioContent::Mixed,
                                       sim::AudioContent::Noise,  sim::AudioContent::Tone,
                                       sim::AudioContent::Square, sim::AudioContent::Dither};
    audio.content = kinds[pick(6)];
    audio.toneHz = static_cast<uint32_t>(100 + pick(2000));
    audio.squarePeriod = static_cast<uint32_t>(20 + pick(400));
    audio.leadingSilence = static_cast<uint32_t>(pick(2 * 44100));
    audio.trailingSilence = static_cast<uint32_t>(pick(44100));
    audio.fadeIn = static_cast<uint32_t>(pick(20000));
    audio.fadeOut = static_cast<uint32_t>(pick(20000));
    spec.trackAudio.push_back(audio);
    spec.pregapSectors.push_back(t == 0 ? 0 : static_cast<uint32_t>(pick(3) == 0 ? pick(150) : 0));
    spec.silentPregaps.push_back(true);
  }
  spec.silentPregapsInFile = true;
  spec.discLeadingSilence = static_cast<uint32_t>(pick(3 * 44100));
  return spec;
}

// A drive's faults, and how the rip reads.
struct DriveCase {
  std::string name;
  int32_t offsetSamples = 0;  // the drive's constant offset, taken out by the read offset
  uint32_t jitter = 0;
  bool jitterInSamples = true;
  double jitterRate = 0.0;
  sim::DriveCache cache;
  double corruption = 0.0;  // per sector
  std::vector<sim::DamageStretch> damage;
  sim::C2Mode c2 = sim::C2Mode::Honest;
  double c2Miss = 0.0;
  double readErrors = 0.0;
  bool secure = false;
  bool useC2 = true;
  bool expectAllOk = false;  // a drive that gives no cause for doubt
};

struct TrackRip {
  std::vector<uint8_t> audio;
  CdarReadReport report;
  bool read = false;
};

// The rip's verdict of a track, as a ripper takes it from the read report: everything
// verified, nothing filled in but the samples the read offset places beyond the disc's audio
// (beyond its reach, a drive returns none), in secure mode every sector confirmed.
bool Ok(const TrackRip& rip, bool secure, uint32_t beyondTheDisc) {
  const CdarReadReport& r = rip.report;
  if (!rip.read || !r.anchored || r.unverifiedJoins > 0 || r.restarts > 0 ||
      r.zeroFilledBytes > beyondTheDisc)
    return false;
  return !secure || r.suspiciousSectors == 0;
}

std::string Describe(const CdarReadReport& r) {
  return "anchored " + std::to_string(r.anchored) + ", unverified joins " +
         std::to_string(r.unverifiedJoins) + ", restarts " + std::to_string(r.restarts) +
         ", silent joins " + std::to_string(r.silentJoins) + ", filled " +
         std::to_string(r.zeroFilledBytes) + ", suspicious " + std::to_string(r.suspiciousSectors) +
         ", confirmed " + std::to_string(r.confirmedSectors) + "+" +
         std::to_string(r.c2ConfirmedSectors) + ", jitter " + std::to_string(r.jitter) +
         ", cache " + std::to_string(r.cacheKind) + " of " + std::to_string(r.cacheSectors) +
         ", commands " + std::to_string(r.readCommands) + " (probe " +
         std::to_string(r.probeCommands) + ", defeat " + std::to_string(r.cacheDefeatCommands) +
         ", again " + std::to_string(r.reReads) + "), cache not emptied " +
         std::to_string(r.cacheNotEmptied);
}

// Rips every audio track of the disc in order, as one stream (each track a range of its own).
std::vector<TrackRip> Rip(SimRig& rig, const DriveCase& c) {
  sim::DriveFaults& faults = rig.drive().faults;
  faults.constantOffset = 4 * c.offsetSamples;
  faults.jitterBytes = c.jitter;
  faults.jitterInSamples = c.jitterInSamples;
  faults.jitterRate = c.jitterRate;
  faults.jitterSeed = 17;
  faults.cache = c.cache;
  faults.corruptionRate = c.corruption;
  faults.damage = c.damage;
  faults.c2 = c.c2;
  faults.c2MissShare = c.c2Miss;
  faults.readFailureRate = c.readErrors;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  EXPECT_EQ(r->SetReadSize(27, 1), S_OK);
  uint32_t granted = 0;
  EXPECT_EQ(r->SetTransferSize(222, &granted), S_OK);
  EXPECT_EQ(r->SetReadOffset(c.offsetSamples), S_OK);
  const uint32_t mode = c.secure ? CDAR_READ_SECURE | (c.useC2 ? 0 : CDAR_READ_NO_C2) : 0;
  EXPECT_EQ(r->SetReadMode(mode, CDAR_DEFAULT_RETRIES), S_OK);
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  EXPECT_EQ(r->GetDiscToc(&toc), S_OK);
  std::vector<TrackRip> rips;
  for (uint32_t i = 0; i < toc.trackCount; ++i) {
    const CdarTocTrack& t = toc.tracks[i];
    TrackRip rip;
    if (r->SelectRange(t.startLba, t.lengthSectors) == S_OK) {
      int32_t failure = S_OK;
      // A read that fails is tried again a few times, as a ripper does.
      for (int attempt = 0; attempt < 4; ++attempt) {
        failure = S_OK;
        const std::vector<uint8_t> part = testing::ReadRange(r, 75 * kSector, &failure);
        rip.audio.insert(rip.audio.end(), part.begin(), part.end());
        if (failure == S_OK) break;
      }
      rip.read = failure == S_OK && rip.audio.size() == size_t{t.lengthSectors} * kSector;
    }
    rip.report = testing::ReportOf(*reader);
    rips.push_back(rip);
  }
  return rips;
}

// Rips seeded discs on a drive and holds every track against the disc: never ok and wrong; on
// a drive that gives no cause for doubt, every track ok once audio that tells places apart
// has been read.
void CheckDrive(const DriveCase& c, int discs, uint64_t seed, uint32_t& okTracks,
                uint32_t& tracks) {
  std::mt19937_64 random(seed);
  for (int d = 0; d < discs; ++d) {
    // Room for the probe of a cache, and for emptying it, beside each track.
    const bool cached = c.cache.kind != sim::CacheKind::None;
    const sim::GeneratedDiscSpec spec = RealDisc(random, 3, cached ? 1200 : 400, 1500);
    const auto disc = sim::VirtualDisc::Generate(spec);
    SCOPED_TRACE("disc seed " + std::to_string(spec.seed));
    SimRig rig(disc);
    const std::vector<TrackRip> rips = Rip(rig, c);
    // Until a track whose audio tells places apart (noise, music, dither) has been read,
    // nothing proves where a drive begins its reads: tones and square waves repeat.
    bool told = false;
    for (size_t t = 0; t < rips.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const sim::AudioContent kind = spec.trackAudio[t].content;
      told = told || (kind != sim::AudioContent::Tone && kind != sim::AudioContent::Square);
      const sim::VirtualTrack& track = disc->tracks()[t];
      const uint32_t sectors = disc->TrackSpan(t);
      ++tracks;
      const int64_t offset = 4 * int64_t{c.offsetSamples};
      const bool first = t == 0, last = t + 1 == rips.size();
      const auto beyond = static_cast<uint32_t>((first && offset < 0 ? -offset : 0) +
                                                (last && offset > 0 ? offset : 0));
      if (!Ok(rips[t], c.secure, beyond)) {
        EXPECT_FALSE(c.expectAllOk && told)
            << "not ok on a drive that gives no cause for doubt: " << Describe(rips[t].report);
        continue;
      }
      ++okTracks;
      std::vector<uint8_t> expected =
          testing::DiscBytes(*disc, int64_t{track.start} * kSector, size_t{sectors} * kSector);
      // The samples the read offset places beyond what reads reach (before LBA 0, past the
      // audio's end) are silence.
      std::fill(expected.begin(), expected.begin() + (first && offset < 0 ? -offset : 0), 0);
      std::fill(expected.end() - (last && offset > 0 ? offset : 0), expected.end(), 0);
      ASSERT_EQ(rips[t].audio.size(), expected.size());
      if (rips[t].audio != expected) {
        size_t k = 0;
        while (rips[t].audio[k] == expected[k]) ++k;
        int64_t shift = 0;
        for (int64_t d = -3000; d <= 3000; ++d) {
          const int64_t at = int64_t{track.start} * kSector + int64_t(k) + 64 + d;
          if (testing::DiscBytes(*disc, at, 64) ==
              std::vector<uint8_t>(rips[t].audio.begin() + k + 64,
                                   rips[t].audio.begin() + k + 128)) {
            shift = d;
            break;
          }
        }
        ADD_FAILURE() << "ok, yet the audio differs from byte " << k << " (sector " << k / kSector
                      << "), then " << shift << " bytes off: " << Describe(rips[t].report);
      }
    }
  }
}

DriveCase Drive(const std::string& name, int32_t offsetSamples) {
  DriveCase c;
  c.name = name;
  c.offsetSamples = offsetSamples;
  return c;
}

DriveCase Jittering(const std::string& name, int32_t offsetSamples, uint32_t jitter, bool inSamples,
                    double rate) {
  DriveCase c = Drive(name, offsetSamples);
  c.jitter = jitter;
  c.jitterInSamples = inSamples;
  c.jitterRate = rate;
  return c;
}

// Offsets of a drive that are no whole number of sectors, either way.
int32_t OddOffset(std::mt19937_64& random) {
  int32_t samples = 0;
  while (samples % static_cast<int32_t>(kSectorSamples) == 0)
    samples = static_cast<int32_t>(random() % 2401) - 1200;
  return samples;
}

TEST(SecureReading, OkMeansTheDiscsBytesInBurstMode) {
  std::mt19937_64 random(20261225);
  std::vector<DriveCase> cases;
  cases.push_back(Drive("an accurate drive", OddOffset(random)));
  cases.back().expectAllOk = true;
  cases.push_back(Drive("a cache of 1 MB of recent sectors", OddOffset(random)));
  cases.back().cache = {sim::CacheKind::Recent, 446, 0};
  cases.back().expectAllOk = true;
  cases.push_back(Drive("one cached run and read-ahead", OddOffset(random)));
  cases.back().cache = {sim::CacheKind::Segment, 892, 64};
  cases.back().expectAllOk = true;
  cases.push_back(
      Jittering("a sample of jitter on a tenth of the reads", OddOffset(random), 1, true, 0.1));
  cases.push_back(Jittering("a sample of jitter on every read", OddOffset(random), 1, true, 1.0));
  cases.push_back(
      Jittering("five samples of jitter on every read, a cache", OddOffset(random), 5, true, 1.0));
  cases.back().cache = {sim::CacheKind::Recent, 1784, 32};
  cases.push_back(Jittering("300 bytes of jitter on a third of the reads", OddOffset(random), 300,
                            false, 0.33));
  uint32_t ok = 0, tracks = 0;
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.name + ", offset " + std::to_string(c.offsetSamples));
    CheckDrive(c, 3, random(), ok, tracks);
  }
  // Not every track was turned away: the property says something.
  EXPECT_GT(ok, tracks / 2);
}

TEST(SecureReading, OkMeansTheDiscsBytesInSecureMode) {
  std::mt19937_64 random(20261226);
  std::vector<DriveCase> cases;
  cases.push_back(Drive("an accurate drive", OddOffset(random)));
  cases.back().expectAllOk = true;
  cases.push_back(Drive("transient wrong bytes on one sector in a thousand, a cache, no C2",
                        OddOffset(random)));
  cases.back().corruption = 0.001;
  cases.back().cache = {sim::CacheKind::Recent, 446, 0};
  cases.back().useC2 = false;
  cases.back().expectAllOk = true;
  // A block shorter than the cache: read again without emptying it, it would come from there.
  cases.push_back(
      Drive("transient wrong bytes, a cache of 4 MB with read-ahead, no C2", OddOffset(random)));
  cases.back().corruption = 0.002;
  cases.back().cache = {sim::CacheKind::Recent, 1784, 64};
  cases.back().useC2 = false;
  cases.back().expectAllOk = true;
  cases.push_back(Drive("a damaged stretch, honest C2", OddOffset(random)));
  cases.back().damage = {{1000, 1040, 0.4}};
  cases.push_back(Drive("a damaged stretch, C2 that misses half", OddOffset(random)));
  cases.back().damage = {{1500, 1560, 0.5}};
  cases.back().c2 = sim::C2Mode::Partial;
  cases.back().c2Miss = 0.5;
  // Reads ahead further than a probe sees: what it may still hold is counted with the most.
  cases.push_back(
      Drive("a damaged stretch, one cached run read 64 sectors ahead, no C2", OddOffset(random)));
  cases.back().damage = {{700, 760, 0.3}};
  cases.back().cache = {sim::CacheKind::Segment, 892, 64};
  cases.back().c2 = sim::C2Mode::Absent;
  cases.push_back(Drive("a damaged stretch, no C2", OddOffset(random)));
  cases.back().damage = {{600, 630, 0.6}};
  cases.back().c2 = sim::C2Mode::Absent;
  cases.push_back(
      Jittering("read errors and jitter on a tenth of the reads", OddOffset(random), 1, true, 0.1));
  cases.back().readErrors = 0.02;
  uint32_t ok = 0, tracks = 0;
  for (DriveCase& c : cases) {
    c.secure = true;
    SCOPED_TRACE(c.name + ", offset " + std::to_string(c.offsetSamples));
    CheckDrive(c, 2, random(), ok, tracks);
  }
  EXPECT_GT(ok, tracks / 2);
}

}  // namespace
}  // namespace cdareader
