// Calibration: the trial reads of every disc open, raising the overlap while they fail.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

constexpr uint32_t kSector = 2352;

using testing::DiscBytes;
using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

TEST(Calibration, ADriveThatReadsEveryCommandKeepsTheOverlap) {
  SimRig rig(GenerateDisc({3000, 3000}));
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 0u);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 27u);
  // Each phase: one trial of four requests of 27 sectors.
  EXPECT_EQ(rig.ReadCounts(), std::vector<uint32_t>(8, 27));
  // The range ends on the first track, positioned where the last trial stopped.
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().rangePosition(), 4u * 27);
  EXPECT_TRUE(reader->readPath().firstReadPending());
}

TEST(Calibration, AFirstTrialThatFailsRaisesTheOverlapToOne) {
  SimRig rig(GenerateDisc({3000, 3000}));
  rig.drive().faults.failFirstReads = 3;
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 1u);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 25u);
  // Trial 1: three attempts of 27; trial 2 with overlap 1 and n 27: 28, then 29s; phase 2
  // with n 25: 26, then 27s.
  const std::vector<uint32_t> expected = {27, 27, 27, 28, 29, 29, 29, 26, 27, 27, 27};
  EXPECT_EQ(rig.ReadCounts(), expected);
}

// A drive on which every read fails: 15 trials of phase 1, each ending after the three
// attempts of its first request.
TEST(Calibration, ADriveOnWhichEveryReadFailsGoesThroughEveryOverlap) {
  SimRig rig(GenerateDisc({3000, 3000}));
  rig.drive().faults.failAllReads = true;
  ReaderPtr reader = testing::MakeReader(rig.platform);
  EXPECT_EQ(reader->Interface()->Initialize(1, 'D'), STATUS_CALIBRATION_FAILED);
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 13u);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 1u);
  EXPECT_EQ(reader->clientContext(), 0u);
  std::vector<uint32_t> expected;
  const uint32_t firstRequests[] = {27, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 14};
  for (uint32_t count : firstRequests) expected.insert(expected.end(), 3, count);
  EXPECT_EQ(rig.ReadCounts(), expected);
  EXPECT_EQ(rig.ReadCommands(), 45u);
}

// A track too short for the trials never makes a disc unopenable: the trials read a range of
// the audio run that holds it, from its end back (the last audio track) or from its start on
// (the first), in the same run; a disc whose audio has room for no trial at all opens without
// them. The trials stay within the disc's audio.
TEST(Calibration, ATrackTooShortForTheTrialsGivesWayToTheAudioAroundIt) {
  const struct {
    const char* name;
    std::vector<uint32_t> tracks;
    uint32_t total;  // sectors per read command
    bool trials;     // some trial reads were made
  } cases[] = {
      {"a last track of a second and a half", {3000, 150}, 100, true},
      {"a first track of 54 sectors", {54, 500, 400}, 27, true},
      {"a last track of 54 sectors", {500, 400, 54}, 27, true},
      {"99 tracks of two sectors", std::vector<uint32_t>(99, 2), 27, true},
      {"a disc of 40 sectors", {40}, 27, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc(c.tracks));
    uint32_t audio = 0;
    for (uint32_t t : c.tracks) audio += t;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(c.total, 0), S_OK);
    rig.platform.commands.clear();
    EXPECT_EQ(r->OpenDisc('D'), S_OK);
    EXPECT_EQ(reader->readPath().overlap().overlapSectors, 0u);
    EXPECT_EQ(rig.ReadCounts().empty(), !c.trials);
    for (const sim::CommandRecord& command : rig.platform.commands) {
      if (command.cdb.empty() || command.cdb[0] != 0xBE) continue;
      const uint32_t lba = uint32_t{command.cdb[2]} << 24 | command.cdb[3] << 16 |
                           command.cdb[4] << 8 | command.cdb[5];
      const uint32_t count = uint32_t{command.cdb[6]} << 16 | command.cdb[7] << 8 | command.cdb[8];
      EXPECT_LE(lba + count, audio);
    }
    // Read as any disc: the first and the last track exactly.
    EXPECT_EQ(testing::RipTrack(r, 1, 27 * kSector),
              DiscBytes(*rig.disc, 0, c.tracks[0] * kSector));
  }
}

TEST(Calibration, ASingleDataTrackIsNoAudioDisc) {
  SimRig rig(GenerateDisc({3000}, 1, {true}));
  ReaderPtr reader = testing::MakeReader(rig.platform);
  EXPECT_EQ(reader->Interface()->Initialize(0, 'D'), STATUS_DISC_NOT_READY);
  EXPECT_EQ(rig.ReadCommands(), 0u);
}

// Phase 2 trial-reads the first track even when it is a data track.
TEST(Calibration, AFirstDataTrackIsTrialReadWithTheAudioCommand) {
  SimRig rig(GenerateDisc({1500, 3000}, 1, {true, false}));
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().currentTrack(), 1u);
  const sim::CommandRecord& last = rig.platform.commands.back();
  EXPECT_EQ(last.cdb[0], 0xBE);
  EXPECT_LT(last.cdb[5], 200);  // inside track 1
}

TEST(Calibration, ABusyObjectFailsTheCalibration) {
  SimRig rig(GenerateDisc({3000, 3000}));
  ReaderPtr reader = rig.Initialized();
  reader->readPath().busy = true;
  rig.platform.commands.clear();
  EXPECT_EQ(reader->OpenDiscAndCalibrate('D', 27), STATUS_CALIBRATION_FAILED);
  EXPECT_EQ(reader->Interface()->OpenDisc('D'), E_FAIL);
  EXPECT_EQ(rig.ReadCommands(), 0u);
  reader->readPath().busy = false;
}

TEST(Calibration, OpenDiscRefusals) {
  SimRig rig(GenerateDisc({3000, 3000}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  EXPECT_EQ(r->OpenDisc(0), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->OpenDisc('E'), E_FAIL);
  EXPECT_EQ(r->OpenDisc('%'), E_FAIL);
  EXPECT_EQ(reader->OpenDiscAndCalibrate('E', 27), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(reader->OpenDiscAndCalibrate('%', 27), STATUS_BAD_ARGUMENT);
  rig.drive().cdDaSupported = false;
  rig.drive().identity.vendor = "ACME";
  EXPECT_EQ(reader->OpenDiscAndCalibrate('d', 27), E_FAIL);  // no read form for the drive
  rig.drive().identity.vendor = "PLEXTOR";
  rig.drive().acceptedReads = sim::kVendorD8;
  EXPECT_EQ(r->OpenDisc('d'), S_OK);
  EXPECT_EQ(reader->commands().readKind, ReadCommandKind::VendorD8);
}

}  // namespace
}  // namespace cdareader
