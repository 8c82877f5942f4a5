// Whole sequences through the interface, from the first call to the last Release, on a
// simulated drive: the audio of every track, with and without jitter, on both transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

// A drive and a disc, and how a host reads every track of it in order.
struct StreamCase {
  std::string name;
  std::vector<uint32_t> tracks;  // sectors of each track
  uint32_t overlap = 1;
  uint32_t jitter = 0;  // each jittering read starts up to this much early or late
  double jitterRate = 1.0;
  bool jitterInSamples = false;
  int32_t driveOffsetSamples = 0;  // a constant start error, positive when early
  int32_t readOffsetSamples = 0;   // the host's read-offset correction
  uint32_t bufferBytes = 25 * kSector;
  uint32_t total = 27;  // sectors per read command
  bool aspi = false;
  bool aspiLater = false;
  uint64_t seed = 1;
  uint32_t leadInReadable = 0;  // sectors before LBA 0 the drive reads
};

// What reading every track in order gave: each track's audio and report, and the one shift
// by which the whole stream follows the disc (delivered byte k is disc byte k + shift).
struct StreamRip {
  std::vector<std::vector<uint8_t>> audio;
  std::vector<CdarReadReport> reports;
  int64_t shift = 0;
  bool aligned = false;  // the stream follows the disc at that shift from its first byte
  int64_t firstDifference = -1;
};

// Silence only where the read offset places samples beyond the disc's audio: before LBA 0 at
// the start of the first track for a negative one, past the audio's end at the end of the last
// track for a positive one (no read asks for sectors outside the audio). A drive that begins a
// read early at LBA 0, or late at the end of the audio, returns some of the silence beyond it:
// the count there may be lower by up to the jitter.
void ExpectSilenceOnlyBeyondTheAudio(const StreamCase& c, size_t t, uint32_t filled) {
  const bool first = t == 0, last = t + 1 == c.tracks.size();
  const int64_t offset = 4 * int64_t{c.readOffsetSamples};
  int64_t most = 0, least = 0;
  if (first && offset < 0) {
    most = -offset;
    least = std::max<int64_t>(0, -offset - (c.jitterInSamples ? 4 : 1) * int64_t{c.jitter});
  }
  // And the lead-out's silence a drive that begins a read late at the audio's end returns.
  if (last && offset > 0)
    most += offset,
        least += std::max<int64_t>(0, offset - (c.jitterInSamples ? 4 : 1) * int64_t{c.jitter});
  EXPECT_GE(filled, least);
  EXPECT_LE(filled, most);
}

StreamRip RipInOrder(SimRig& rig, const StreamCase& c) {
  StreamRip rip;
  if (c.aspi) rig.UseAspi();
  if (c.aspiLater) rig.platform.aspiCompletion = sim::AspiCompletion::Later;
  sim::DriveFaults& faults = rig.drive().faults;
  faults.jitterBytes = c.jitter;
  faults.jitterRate = c.jitterRate;
  faults.jitterInSamples = c.jitterInSamples;
  faults.jitterSeed = c.seed * 31;
  faults.constantOffset = 4 * c.driveOffsetSamples;
  faults.leadInReadable = c.leadInReadable;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  EXPECT_EQ(r->SetReadSize(c.total, c.overlap), S_OK);
  EXPECT_EQ(r->SetReadOffset(c.readOffsetSamples), S_OK);
  std::vector<uint8_t> stream;
  for (uint32_t t = 1; t <= c.tracks.size(); ++t) {
    rip.audio.push_back(testing::RipTrack(r, t, c.bufferBytes));
    rip.reports.push_back(testing::ReportOf(*reader));
    stream.insert(stream.end(), rip.audio.back().begin(), rip.audio.back().end());
  }
  // The shift is found at the first sound, within the reach of any start error.
  const int64_t reach = 4 * (std::abs(c.driveOffsetSamples) + std::abs(c.readOffsetSamples)) +
                        (c.jitterInSamples ? 4 : 1) * int64_t{c.jitter} + 4;
  const auto sound = std::find_if(stream.begin(), stream.end(), [](uint8_t b) { return b != 0; });
  const int64_t at = std::min<int64_t>(sound - stream.begin(), 1 << 20);
  const size_t probe = 64;
  for (int64_t step = 0; step <= 2 * reach && !rip.aligned; ++step) {
    const int64_t shift = step % 2 == 1 ? (step + 1) / 2 : -(step / 2);
    if (at + shift < 0) continue;
    rip.aligned = DiscBytes(*rig.disc, at + shift, probe) ==
                  std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + probe);
    if (rip.aligned) rip.shift = shift;
  }
  if (!rip.aligned) return rip;
  // Every byte follows at that shift; where it maps before the disc's first byte or past its
  // last, the stream holds silence, and so it does where the reports count silence filled in
  // at the stream's start or end (and nowhere else).
  const int64_t discBytes = int64_t{rig.disc->leadOut()} * kSector;
  const std::vector<uint8_t> expected = DiscBytes(*rig.disc, rip.shift, stream.size());
  const int64_t filledAtStart = rip.reports.front().zeroFilledBytes;
  const int64_t filledAtEnd = rip.reports.size() > 1 ? rip.reports.back().zeroFilledBytes : 0;
  for (size_t k = 0; k < stream.size(); ++k) {
    const int64_t discByte = int64_t(k) + rip.shift;
    const bool filled =
        int64_t(k) < filledAtStart || int64_t(k) >= int64_t(stream.size()) - filledAtEnd;
    const uint8_t want = filled || discByte < 0 || discByte >= discBytes ? 0 : expected[k];
    if (stream[k] != want) {
      rip.aligned = false;
      rip.firstDifference = int64_t(k);
      break;
    }
  }
  return rip;
}

// The central property: a disc whose tracks are each a random number of sectors, read in
// order, is one stream. Every track comes whole and bit-exact at one shift for the whole disc,
// joins verified, no silence filled in where the disc has audio; with jitter on only some
// reads the first read is anchored and the shift is the drive's own, and a drive whose reads
// start N samples early, corrected with a read offset of N, gives the disc exactly, first
// sample to last.
TEST(WholeSequence, ADiscReadInOrderIsOneExactStream) {
  std::mt19937 generator(2026);
  auto random = [&generator] { return static_cast<uint32_t>(generator()); };
  std::vector<StreamCase> cases = {
      {"no jitter, no overlap", {}, 0, 0},
      {"no jitter, overlap 1", {}, 1, 0, 1.0, false, 0, 0, 25 * kSector + 1000},
      {"jitter 500 on 30% of reads, overlap 1", {}, 1, 500, 0.3},
      {"jitter 1150 on 20% of reads, overlap 1, small buffers",
       {},
       1,
       1150,
       0.2,
       false,
       0,
       0,
       7 * kSector},
      {"jitter 120 samples on 30%, overlap 2", {}, 2, 120, 0.3, true, 0, 0, 64 * kSector + 17, 31},
      {"jitter 800 on 25%, overlap 2, a sector at a time", {}, 2, 800, 0.25, false, 0, 0, kSector},
      {"offset +667 samples, read offset +667", {}, 1, 0, 1.0, false, 667, 667},
      {"offset -1164 samples, read offset -1164, overlap 2", {}, 2, 0, 1.0, false, -1164, -1164},
      {"offset -48 samples, read offset -48, the drive reads before LBA 0",
       {},
       1,
       0,
       1.0,
       false,
       -48,
       -48,
       25 * kSector,
       27,
       false,
       false,
       1,
       150},
      {"offset +30 samples, jitter 400 on 30%, read offset +30", {}, 1, 400, 0.3, false, 30, 30},
      {"ASPI, jitter 700 on 30%, overlap 2", {}, 2, 700, 0.3, false, 0, 0, 100 * kSector, 27, true},
      {"ASPI completing later, jitter 300 on 30%",
       {},
       1,
       300,
       0.3,
       false,
       0,
       0,
       25 * kSector,
       27,
       true,
       true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    StreamCase& c = cases[i];
    c.seed = 1 + i;
    for (int t = 0; t < 4; ++t) c.tracks.push_back(300 + random() % 1800);
  }
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(testing::GenerateDisc(c.tracks, c.seed));
    const StreamRip rip = RipInOrder(rig, c);
    for (size_t t = 0; t < c.tracks.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      EXPECT_EQ(rip.audio[t].size(), size_t{c.tracks[t]} * kSector);
      if (c.overlap > 0) {
        EXPECT_EQ(rip.reports[t].unverifiedJoins, 0u);
      }
      ExpectSilenceOnlyBeyondTheAudio(c, t, rip.reports[t].zeroFilledBytes);
    }
    ASSERT_TRUE(rip.aligned) << "first difference at byte " << rip.firstDifference;
    if (c.jitter == 0 || c.jitterRate < 1.0) {
      // The drive's reads that did not jitter agree: the first read is anchored at the
      // drive's own offset, which the read offset takes out.
      EXPECT_EQ(rip.shift, -4 * (c.driveOffsetSamples - c.readOffsetSamples));
      EXPECT_EQ(rip.reports[0].anchored, 1u);
    }
  }
}

// The same property over many seeded geometries: overlaps 1 to 3, jitter on a fraction of the
// reads up to the overlap's reach, constant offsets and their corrections, and host buffers
// from one sector up, each with a partial sector at its end.
TEST(WholeSequence, ADiscReadInOrderIsOneExactStreamForManyGeometries) {
  std::mt19937 generator(7);
  auto random = [&generator] { return static_cast<uint32_t>(generator()); };
  for (int round = 0; round < 40; ++round) {
    StreamCase c;
    c.overlap = 1 + round % 3;
    const uint32_t reach = (c.overlap * kSector - 12) / 2 - 1;
    c.jitter = random() % (reach + 1);
    c.jitterRate = 0.05 * (1 + random() % 6);  // up to 30%
    c.driveOffsetSamples = round % 4 == 0 ? int32_t(random() % 3001) - 1500 : 0;
    c.readOffsetSamples = c.driveOffsetSamples;
    c.bufferBytes = (1 + random() % 40) * kSector + random() % kSector;
    c.total = 2 * c.overlap + 1 + random() % 27;
    c.seed = 100 + round;
    for (int t = 0; t < 3; ++t) c.tracks.push_back(150 + random() % 900);
    c.name = "round " + std::to_string(round) + ": overlap " + std::to_string(c.overlap) +
             ", jitter " + std::to_string(c.jitter) + ", offset " +
             std::to_string(c.driveOffsetSamples) + ", buffer " + std::to_string(c.bufferBytes) +
             ", command " + std::to_string(c.total);
    SCOPED_TRACE(c.name);
    SimRig rig(testing::GenerateDisc(c.tracks, c.seed));
    const StreamRip rip = RipInOrder(rig, c);
    ASSERT_TRUE(rip.aligned) << "first difference at byte " << rip.firstDifference << " shift "
                             << rip.shift;
    EXPECT_EQ(rip.shift, 0);
    for (size_t t = 0; t < c.tracks.size(); ++t) {
      EXPECT_EQ(rip.audio[t].size(), size_t{c.tracks[t]} * kSector) << "track " << t + 1;
      EXPECT_EQ(rip.reports[t].unverifiedJoins, 0u) << "track " << t + 1;
      SCOPED_TRACE("track " + std::to_string(t + 1));
      ExpectSilenceOnlyBeyondTheAudio(c, t, rip.reports[t].zeroFilledBytes);
    }
    EXPECT_EQ(rip.reports[0].anchored, 1u);
  }
}

// Jitter beyond the overlap's reach: the joins it breaks are re-read and, when no re-read
// finds the overlap either, counted with the first one's address. A rip is never reported
// clean while its audio is wrong.
TEST(WholeSequence, JitterBeyondTheReachIsNeverReportedClean) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    StreamCase c;
    c.tracks = {900, 700};
    c.overlap = 1;
    c.jitter = 2000;
    c.seed = seed;
    SimRig rig(testing::GenerateDisc(c.tracks, c.seed));
    const StreamRip rip = RipInOrder(rig, c);
    uint32_t unverified = 0;
    for (const CdarReadReport& report : rip.reports) {
      unverified += report.unverifiedJoins;
      EXPECT_GT(report.reReads, 0u);
      if (report.unverifiedJoins > 0) {
        EXPECT_NE(report.firstUnverifiedLba, CDAR_NO_LBA);
      }
    }
    if (!rip.aligned) {
      EXPECT_GT(unverified, 0u);
    }
  }
}

// The whole host sequence through the ten slots, ending with the last Release.
TEST(WholeSequence, AHostGoesFromCreateToRelease) {
  for (bool aspi : {false, true}) {
    SCOPED_TRACE(aspi ? "ASPI" : "pass-through");
    SimRig rig(testing::GenerateDisc({900, 1200}, 11));
    if (aspi) rig.UseAspi();
    CdAudioReader* object = CdAudioReader::Create(rig.platform);
    ASSERT_NE(object, nullptr);
    ICdAudioReader* r = object->Interface();
    void* same = nullptr;
    ASSERT_EQ(r->QueryInterface(&IID_ICdAudioReader, &same), S_OK);
    ASSERT_EQ(r->Release(), 1u);
    ASSERT_EQ(r->Initialize(42, 'd'), S_OK);
    uint16_t count = 0;
    TrackInfo* table = nullptr;
    ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
    uint32_t length = 0;
    ASSERT_EQ(r->SelectTrack(2, &length), S_OK);
    EXPECT_EQ(length, 1200u);
    ASSERT_EQ(r->SetReadSize(27, 2), S_OK);
    EXPECT_EQ(testing::RipTrack(r, 2, 30 * kSector),
              DiscBytes(*rig.disc, 900 * kSector, 1200 * kSector));
    ASSERT_EQ(r->OpenDisc('D'), S_OK);  // reopens and recalibrates with the sizes in force
    EXPECT_EQ(object->readPath().overlapSectors(), 2u);
    EXPECT_EQ(testing::RipTrack(r, 1, 30 * kSector), DiscBytes(*rig.disc, 0, 900 * kSector));
    // The drive's speed was raised at each open and is given back at the end.
    const uint16_t prior = 706;
    EXPECT_EQ(object->commands().savedSpeed['D' - 'A'], prior);
    EXPECT_EQ(r->Release(), 0u);
    EXPECT_EQ(rig.drive().speedsSet.back(), prior);
    EXPECT_EQ(rig.platform.LiveAllocations(), 0u);
    EXPECT_FALSE(rig.platform.AspiLoaded());
  }
}

// A disc change between calls: OpenDisc on the new disc, then every track of it.
TEST(WholeSequence, ADiscChangeIsFollowedByOpenDisc) {
  SimRig rig(testing::GenerateDisc({900, 900}, 21));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  auto next = testing::GenerateDisc({600, 700, 800}, 22);
  rig.drive().disc = next;
  ASSERT_EQ(r->OpenDisc('D'), S_OK);
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 3);
  for (uint32_t t = 1; t <= 3; ++t)
    EXPECT_EQ(testing::RipTrack(r, t, 27 * kSector),
              DiscBytes(*next, int64_t{next->tracks()[t - 1].start} * kSector,
                        size_t{table[t].lengthSectors} * kSector));
}

// An enhanced CD: the last audio track's length comes from the table of contents, less the
// gap before the data session, and reads to its end.
TEST(WholeSequence, TheLastAudioTrackOfAnEnhancedCdIsReadToItsEnd) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {900, 1500, 5000};
  spec.dataTracks = {false, false, true};
  spec.dataInSecondSession = true;
  SimRig rig(sim::VirtualDisc::Generate(spec));
  rig.platform.mciMode = sim::SimulatedPlatform::MciMode::FailsStatus;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(table[2].lengthSectors, 1500u);
  EXPECT_EQ(table[3].kind, 2u);
  EXPECT_EQ(testing::RipTrack(r, 2, 27 * kSector),
            DiscBytes(*rig.disc, 900 * kSector, 1500 * kSector));
}

// A second thread that calls ReadAudio while a read runs is turned away and disturbs
// nothing; the running read completes with the right audio.
TEST(WholeSequence, ASecondReaderIsTurnedAwayWhileAReadRuns) {
  SimRig rig(testing::GenerateDisc({3000}, 31));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);

  std::promise<void> inFlight;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool held = false;
  rig.drive().onCommand = [&](const uint8_t* cdb, size_t, uint8_t*,
                              uint32_t) -> std::optional<sim::CommandResult> {
    if (cdb[0] == 0xBE && !held) {
      held = true;
      inFlight.set_value();
      released.wait();
    }
    return std::nullopt;
  };
  std::vector<uint8_t> first(50 * kSector);
  uint32_t firstRead = 0;
  int32_t firstStatus = E_FAIL;
  std::thread reading([&] { firstStatus = r->ReadAudio(first.data(), 50 * kSector, &firstRead); });
  inFlight.get_future().wait();

  std::vector<uint8_t> second(10 * kSector, 0xEE);
  uint32_t secondRead = 77;
  EXPECT_EQ(r->ReadAudio(second.data(), 10 * kSector, &secondRead), STATUS_BUSY);
  EXPECT_EQ(secondRead, 0u);
  EXPECT_EQ(second, std::vector<uint8_t>(10 * kSector, 0xEE));
  release.set_value();
  reading.join();

  EXPECT_EQ(firstStatus, S_OK);
  EXPECT_EQ(firstRead, 50 * kSector);
  EXPECT_EQ(first, DiscBytes(*rig.disc, 0, 50 * kSector));
  EXPECT_EQ(reader->disc().rangePosition(), 50u);
  EXPECT_FALSE(reader->readPath().busy);
}

}  // namespace
}  // namespace cdareader
