// The read offset and every shift below a sector hold whatever the audio is: through digital
// silence inside a track, silent pregaps, square waves and +-1 dither that match at many
// distances, an overlap whose retained bytes lie in the silence before the disc's first
// sector, and tracks that all begin with silence; on drives whose offsets are no whole
// number of sectors, early and late. Each track is read as a ripper reads a disc, one range
// after another, in both read modes, and held against the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

struct OffsetCase {
  std::string name;
  sim::GeneratedDiscSpec spec;
  int32_t driveSamples;  // the drive begins this many samples early (negative: late)
  uint32_t overlap = 1;
  uint32_t readSize = 27;
  bool provable = true;  // the audio tells places apart somewhere
};

sim::GeneratedDiscSpec Tracks(std::vector<uint32_t> sectors, uint64_t seed) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = std::move(sectors);
  spec.seed = seed;
  return spec;
}

std::vector<OffsetCase> Cases() {
  std::vector<OffsetCase> cases;
  {
    // Sectors 1300 to 1599 zeroed: the end of track 1 and the start of track 2 are silence.
    OffsetCase c{"silence across a track's start", Tracks({1500, 1800, 1201}, 1), 667};
    c.spec.silence = {{1300 * 588, 1600 * 588}};
    cases.push_back(c);
  }
  {
    OffsetCase c{"silent pregaps", Tracks({1500, 1800, 1201}, 2), 667};
    c.spec.pregapSectors = {0, 150, 75};
    c.spec.silentPregaps = {false, true, true};
    cases.push_back(c);
  }
  {
    OffsetCase c{"a square wave and +-1 dither", Tracks({900, 900, 900}, 3), 667};
    c.spec.trackAudio.resize(3);
    c.spec.trackAudio[1].content = sim::AudioContent::Square;
    c.spec.trackAudio[1].squarePeriod = 100;
    c.spec.trackAudio[2].content = sim::AudioContent::Dither;
    cases.push_back(c);
  }
  {
    OffsetCase c{"a tone after music", Tracks({900, 900}, 4), -294};
    c.spec.trackAudio.resize(2);
    c.spec.trackAudio[1].content = sim::AudioContent::Tone;
    c.spec.trackAudio[1].toneHz = 1000;
    cases.push_back(c);
  }
  {
    // Nothing on the disc tells places apart, so nothing tells whether the drive begins its
    // reads where asked: the audio is right on this drive, but no track can be proven so.
    OffsetCase c{"a disc of one tone", Tracks({900, 900}, 4), -294};
    c.spec.audio.content = sim::AudioContent::Tone;
    c.spec.audio.toneHz = 1000;
    c.provable = false;
    cases.push_back(c);
  }
  {
    OffsetCase c{"an overlap of 13 sectors over the silence before LBA 0", Tracks({1500, 1800}, 5),
                 667, 13, 27 + 26};
    c.spec.discLeadingSilence = 44100;
    cases.push_back(c);
  }
  {
    OffsetCase c{"every track begins with two seconds of silence, the drive 12 samples early",
                 Tracks({1500, 1800, 1201}, 6), 12};
    c.spec.audio.leadingSilence = 2 * 44100;
    cases.push_back(c);
  }
  {
    OffsetCase c{"every track begins with two seconds of silence, the drive 294 samples late",
                 Tracks({1500, 1800, 1201}, 7), -294};
    c.spec.audio.leadingSilence = 2 * 44100;
    c.spec.audio.trailingSilence = 44100;
    cases.push_back(c);
  }
  return cases;
}

TEST(ReadOffset, HoldsThroughAudioThatTellsNoPlacesApart) {
  for (const OffsetCase& c : Cases()) {
    for (const uint32_t mode : {CDAR_READ_BURST, CDAR_READ_SECURE}) {
      SCOPED_TRACE(c.name + (mode == CDAR_READ_SECURE ? ", secure" : ", burst"));
      const auto disc = sim::VirtualDisc::Generate(c.spec);
      SimRig rig(disc);
      rig.drive().faults.constantOffset = 4 * c.driveSamples;
      ReaderPtr reader = rig.Initialized();
      ICdAudioReader2* r = reader->Interface2();
      ASSERT_EQ(r->SetReadSize(c.readSize, c.overlap), S_OK);
      ASSERT_EQ(r->SetReadOffset(c.driveSamples), S_OK);
      ASSERT_EQ(r->SetReadMode(mode, CDAR_DEFAULT_RETRIES), S_OK);
      const int64_t offset = 4 * int64_t{c.driveSamples};
      uint32_t silentJoins = 0;
      for (size_t t = 0; t < disc->tracks().size(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const uint32_t start = disc->tracks()[t].start, sectors = disc->TrackSpan(t);
        ASSERT_EQ(r->SelectRange(start, sectors), S_OK);
        const std::vector<uint8_t> audio = testing::ReadRange(r, 75 * kSector);
        const CdarReadReport report = testing::ReportOf(*reader);
        // The samples the offset places beyond the disc are silence, and counted.
        std::vector<uint8_t> expected =
            testing::DiscBytes(*disc, int64_t{start} * kSector, size_t{sectors} * kSector);
        const bool first = t == 0, last = t + 1 == disc->tracks().size();
        const int64_t before = first && offset < 0 ? -offset : 0;
        const int64_t after = last && offset > 0 ? offset : 0;
        std::fill(expected.begin(), expected.begin() + before, 0);
        std::fill(expected.end() - after, expected.end(), 0);
        ASSERT_EQ(audio.size(), expected.size());
        EXPECT_TRUE(audio == expected);
        EXPECT_EQ(report.zeroFilledBytes, before + after);
        EXPECT_EQ(report.unverifiedJoins, 0u);
        EXPECT_EQ(report.suspiciousSectors, 0u);
        if (c.provable) {
          EXPECT_EQ(report.anchored, 1u);
          EXPECT_EQ(report.restarts, 0u);
        } else {
          EXPECT_TRUE(report.anchored == 0 || report.restarts > 0);
        }
        silentJoins += report.silentJoins;
      }
      // The audio gave joins that prove nothing; they were counted apart, the place kept.
      EXPECT_GT(silentJoins, 0u);
    }
  }
}

}  // namespace
}  // namespace cdareader
