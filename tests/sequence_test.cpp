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

struct PropertyCase {
  const char* name;
  bool aspi;
  uint32_t overlap;
  uint32_t jitter;  // each read starts up to this many bytes early or late
  uint32_t bufferBytes;
  uint64_t seed;
  bool aspiLater = false;  // the manager completes each request after a while
};

// Every track read after SeekTrack(t, 0) is the disc's byte stream from one constant offset,
// that of the first read after positioning, for every byte but a zero-filled tail in the
// track's last sector. Without jitter the offset is 0: bit-exact from the first sector.
TEST(WholeSequence, EveryTrackIsOneContinuousStream) {
  const PropertyCase cases[] = {
      {"pass-through, no jitter, no overlap", false, 0, 0, 27 * kSector, 1},
      {"pass-through, no jitter, overlap 1", false, 1, 0, 25 * kSector + 1000, 2},
      {"pass-through, jitter 500, overlap 1", false, 1, 500, 25 * kSector, 3},
      {"pass-through, jitter 1150, overlap 1", false, 1, 1150, 7 * kSector, 4},
      {"pass-through, jitter 500, overlap 2", false, 2, 500, 64 * kSector + 17, 5},
      {"pass-through, jitter 1170, overlap 3", false, 3, 1170, 21 * kSector, 6},
      {"pass-through, jitter 800, overlap 2, a sector at a time", false, 2, 800, kSector, 10},
      {"ASPI, no jitter, overlap 2", true, 2, 0, 23 * kSector, 7},
      {"ASPI, jitter 700, overlap 2", true, 2, 700, 100 * kSector, 8},
      {"ASPI completing later, jitter 300, overlap 1", true, 1, 300, 25 * kSector, 9, true},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(testing::GenerateDisc({1800, 1337, 751, 2000}, c.seed));
    if (c.aspi) rig.UseAspi();
    if (c.aspiLater) rig.platform.aspiCompletion = sim::AspiCompletion::Later;
    rig.drive().faults.jitterBytes = c.jitter;
    rig.drive().faults.jitterSeed = c.seed * 31;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(27, c.overlap), S_OK);
    uint16_t count = 0;
    TrackInfo* table = nullptr;
    ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
    ASSERT_EQ(count, 4);
    for (uint32_t t = 1; t <= count; ++t) {
      SCOPED_TRACE("track " + std::to_string(t));
      const size_t firstRead = rig.drive().startErrors.size();
      const std::vector<uint8_t> audio = testing::RipTrack(r, t, c.bufferBytes);
      ASSERT_EQ(audio.size(), size_t{table[t].lengthSectors} * kSector);
      ASSERT_GT(rig.drive().startErrors.size(), firstRead);
      const int32_t offset = rig.drive().startErrors[firstRead];
      if (c.jitter == 0) {
        EXPECT_EQ(offset, 0);
      }
      const std::vector<uint8_t> expected = DiscBytes(
          *rig.disc, int64_t{rig.disc->tracks()[t - 1].start} * kSector - offset, audio.size());
      const auto mismatch = std::mismatch(audio.begin(), audio.end(), expected.begin());
      const size_t good = static_cast<size_t>(mismatch.first - audio.begin());
      EXPECT_GE(good, audio.size() - kSector) << "first difference at byte " << good;
      EXPECT_TRUE(std::all_of(mismatch.first, audio.end(), [](uint8_t b) { return b == 0; }));
    }
    reader.reset();
    EXPECT_EQ(rig.platform.LiveAllocations(), 0u);
    EXPECT_EQ(rig.platform.OpenHandles(), 0u);
  }
}

// The same property over many seeded geometries: overlaps 1 to 3, jitter up to the overlap's
// reach (and under a sector, so the zero tail stays in the last sector), and host buffers
// from one sector up, each with a partial sector at its end.
TEST(WholeSequence, EveryTrackIsOneStreamForManyGeometries) {
  std::mt19937 generator(2026);
  auto random = [&generator] { return static_cast<uint32_t>(generator()); };
  for (int round = 0; round < 40; ++round) {
    const uint32_t overlap = 1 + round % 3;
    const uint32_t reach = (overlap * kSector - 12) / 2 - 1;
    const uint32_t jitter = std::min<uint32_t>(random() % (reach + 1), 1170);
    const uint32_t sectors = 1 + random() % 40;
    const uint32_t bufferBytes = sectors * kSector + random() % kSector;
    const uint32_t total = 2 * overlap + 1 + random() % 27;
    SCOPED_TRACE("round " + std::to_string(round) + ": overlap " + std::to_string(overlap) +
                 ", jitter " + std::to_string(jitter) + ", buffer " + std::to_string(bufferBytes) +
                 ", command " + std::to_string(total));
    SimRig rig(testing::GenerateDisc({200 + random() % 700, 200 + random() % 700}, 100 + round));
    rig.drive().faults.jitterBytes = jitter;
    rig.drive().faults.jitterSeed = 7 + round;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(total, overlap), S_OK);
    for (uint32_t t = 1; t <= 2; ++t) {
      uint32_t length = 0;
      ASSERT_EQ(r->SelectTrack(t, &length), S_OK);
      const size_t firstRead = rig.drive().startErrors.size();
      const std::vector<uint8_t> audio = testing::RipTrack(r, t, bufferBytes);
      ASSERT_EQ(audio.size(), size_t{length} * kSector);
      const int32_t offset = rig.drive().startErrors[firstRead];
      const std::vector<uint8_t> expected = DiscBytes(
          *rig.disc, int64_t{rig.disc->tracks()[t - 1].start} * kSector - offset, audio.size());
      const auto mismatch = std::mismatch(audio.begin(), audio.end(), expected.begin());
      ASSERT_GE(static_cast<size_t>(mismatch.first - audio.begin()), audio.size() - kSector)
          << "track " << t;
      ASSERT_TRUE(std::all_of(mismatch.first, audio.end(), [](uint8_t b) { return b == 0; }))
          << "track " << t;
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
