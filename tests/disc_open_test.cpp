// Disc open: the table of contents, the first and last audio tracks, the last one's length.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "platform/system_constants.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;
using testing::TocReply;

// An initialized object on a disc of three audio tracks; each test then opens again.
struct DiscOpenFixture : ::testing::Test {
  DiscOpenFixture() : rig(GenerateDisc({1500, 1500, 1500})) {
    reader = rig.Initialized();
    rig.platform.commands.clear();
    rig.platform.sleeps.clear();
  }
  // READ TOC of the table of contents (format 0), not of the session information.
  size_t TocCommands() const {
    size_t n = 0;
    for (const sim::CommandRecord& r : rig.platform.commands)
      n += r.cdb[0] == 0x43 && (r.cdb[2] & 0x0F) == 0;
    return n;
  }
  SimRig rig;
  ReaderPtr reader;
};

TEST_F(DiscOpenFixture, AReadTocRefusedAsInvalidIsAskedOnce) {
  rig.drive().faults.tocInvalidOpcode = true;
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(TocCommands(), 1u);
  EXPECT_EQ(reader->disc().driveLetter(), 0);
  EXPECT_TRUE(rig.platform.sleeps.empty());
}

TEST_F(DiscOpenFixture, ADriveNeverReadyIsAskedTenTimesWithPauses) {
  rig.drive().faults.tocNotReadyTimes = 1000;
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(TocCommands(), 10u);
  EXPECT_EQ(rig.platform.sleeps,
            std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(300)));
  EXPECT_EQ(reader->disc().driveLetter(), 0);
}

TEST_F(DiscOpenFixture, ADriveThatBecomesReadyIsOpenedAfterItsPauses) {
  rig.drive().faults.tocNotReadyTimes = 3;
  EXPECT_EQ(reader->disc().Open('D'), S_OK);
  EXPECT_EQ(TocCommands(), 4u);
  EXPECT_EQ(rig.platform.sleeps.size(), 3u);
}

TEST_F(DiscOpenFixture, BadTablesOfContentsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
  };
  const Case cases[] = {
      {"empty", {0, 0, 1, 1}},
      {"first track 0", TocReply(0, 1, {{0, 0, 0}, {0, 1, 100}, {0, 0xAA, 200}})},
      {"last track 100", TocReply(1, 100, {{0, 1, 0}, {0, 0xAA, 200}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.platform.commands.clear();
    rig.drive().faults.tocReply = c.reply;
    EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
    EXPECT_EQ(TocCommands(), 1u);
    EXPECT_EQ(reader->disc().driveLetter(), 0);
    EXPECT_EQ(reader->disc().firstTrack(), 0);
    EXPECT_EQ(reader->disc().lastAudioTrack(), 0);
  }
}

TEST_F(DiscOpenFixture, EitherCaseOfTheLetterOpensTheDrive) {
  EXPECT_EQ(reader->disc().Open('d'), S_OK);
  EXPECT_EQ(reader->disc().driveLetter(), 'D');
  EXPECT_EQ(reader->disc().Open('D'), S_OK);
  EXPECT_EQ(reader->disc().driveLetter(), 'D');
  // Each successful open replaces the error mode.
  EXPECT_EQ(rig.platform.errorModesSet.back(), SEM_NOALIGNMENTFAULTEXCEPT);
}

// Failures before the table of contents is read leave the open disc as it was.
TEST_F(DiscOpenFixture, ALetterThatIsNoDiscoveredCdDriveLeavesTheOpenDisc) {
  rig.platform.SetDriveType('C', DRIVE_FIXED);
  rig.platform.SetDriveType('Q', DRIVE_CDROM);  // a CD root that discovery never saw
  EXPECT_EQ(reader->disc().Open('C'), E_FAIL);
  EXPECT_EQ(reader->disc().Open('Q'), STATUS_BAD_ARGUMENT);
  rig.platform.SetDriveType('[', DRIVE_CDROM);
  EXPECT_EQ(reader->disc().Open('?'), E_FAIL);  // no such root
  EXPECT_EQ(reader->disc().driveLetter(), 'D');
  EXPECT_EQ(reader->disc().lastAudioTrack(), 3);
  EXPECT_TRUE(rig.platform.commands.empty());
}

// The TOC buffer is allocated at the first open and kept: an object whose Initialize found
// the drives but opened no disc shows its failure.
TEST(DiscOpen, MemoryFailuresCloseTheDisc) {
  SimRig rig(GenerateDisc({1500, 1500, 1500}));
  ReaderPtr reader = testing::MakeReader(rig.platform);
  ASSERT_EQ(reader->Interface()->Initialize(0, 'Z'), STATUS_BAD_ARGUMENT);
  ASSERT_EQ(reader->disc().toc(), nullptr);
  rig.platform.allocationFails = [](size_t bytes, uint64_t) { return bytes == kTocBytes; };
  EXPECT_EQ(reader->disc().Open('D'), E_OUTOFMEMORY);
  EXPECT_EQ(reader->disc().driveLetter(), 0);
  EXPECT_EQ(reader->disc().toc(), nullptr);
  rig.platform.allocationFails = [](size_t bytes, uint64_t) {
    return bytes == sizeof(MciCdDevice);
  };
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(reader->disc().driveLetter(), 0);
  EXPECT_EQ(reader->disc().multimediaLength(), 0u);
}

TEST(DiscOpen, TheLastAudioTrackOfAMixedDisc) {
  // Audio tracks 1 to 10 and a data track 11.
  std::vector<uint32_t> lengths(11, 600);
  std::vector<bool> data(11, false);
  data[10] = true;
  SimRig rig(GenerateDisc(lengths, 1, data));
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->disc().firstTrack(), 1);
  EXPECT_EQ(reader->disc().lastAudioTrack(), 10);
  EXPECT_EQ(reader->disc().lastAudioTrackLength(), 600u);  // 8 s
}

TEST(DiscOpen, ADiscOfDataTracksOnlyReportsItsLastTrack) {
  SimRig rig(GenerateDisc({600, 600}, 1, {true, true}));
  ReaderPtr reader = testing::MakeReader(rig.platform);
  // The open itself succeeds; calibration refuses nothing here as the disc has two tracks.
  reader->Interface()->Initialize(0, 'D');
  EXPECT_EQ(reader->disc().Open('D'), S_OK);
  EXPECT_EQ(reader->disc().lastAudioTrack(), 2);
}

// The multimedia service is asked for the last audio track's length with these commands, as
// the system always has; its whole seconds decide nothing.
TEST(DiscOpen, TheMultimediaServiceIsAskedButDecidesNoLength) {
  SimRig rig(GenerateDisc({3000, 20000}));
  rig.platform.mciLength = 3 | 25 << 8 | 40 << 16;
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->disc().multimediaLength(), MsfToFrames(PackedMsf(3, 25, 0)));
  EXPECT_EQ(reader->disc().lastAudioTrackLength(), 20000u);
  const sim::RecentLog<sim::MciRecord>& mci = rig.platform.mciCommands;
  ASSERT_EQ(mci.size(), 4u);
  EXPECT_EQ(mci[0].message, MCI_OPEN);
  EXPECT_EQ(mci[0].flags, 0x3300u);
  EXPECT_EQ(mci[0].deviceType, 0x204u);
  EXPECT_EQ(mci[0].element, "D:");
  EXPECT_EQ(mci[1].message, MCI_SET);
  EXPECT_EQ(mci[1].flags, 0x400u);
  EXPECT_EQ(mci[1].timeFormat, 2u);
  EXPECT_EQ(mci[2].message, MCI_STATUS);
  EXPECT_EQ(mci[2].flags, 0x110u);
  EXPECT_EQ(mci[2].item, 1u);
  EXPECT_EQ(mci[2].track, 2u);
  EXPECT_EQ(mci[3].message, MCI_CLOSE);
  EXPECT_EQ(mci[3].flags, 2u);
}

// Every length comes from the table of contents to the sector, the last audio track's too,
// whatever the multimedia service says. The gap between sessions is left out only where the
// session information shows that the next track opens a later session (an enhanced CD), not
// where a data track follows in the same session (a mixed-mode CD); a drive that does not
// tell its sessions has the gap taken out before a data track that follows the last audio
// track.
TEST(DiscOpen, EveryLengthIsExactAndTheSessionGapIsLeftOutOnlyBeforeALaterSession) {
  struct Case {
    const char* name;
    sim::SimulatedPlatform::MciMode mode;
    std::vector<uint32_t> lengths;
    std::vector<bool> data;
    bool secondSession;
    bool sessionInfoRefused;
    uint32_t expected;  // the last audio track, track 2
  };
  using Mode = sim::SimulatedPlatform::MciMode;
  const Case cases[] = {
      {"service answers", Mode::Answers, {600, 4531}, {}, false, false, 4531},
      {"open fails", Mode::FailsOpen, {600, 4530}, {}, false, false, 4530},
      {"set fails", Mode::FailsSet, {600, 4530}, {}, false, false, 4530},
      {"status fails", Mode::FailsStatus, {600, 1234}, {}, false, false, 1234},
      {"enhanced CD", Mode::Answers, {600, 15000, 3000}, {false, false, true}, true, false, 15000},
      {"mixed-mode CD",
       Mode::Answers,
       {600, 15000, 3000},
       {false, false, true},
       false,
       false,
       15000},
      {"enhanced CD, sessions untold",
       Mode::Answers,
       {600, 15000, 3000},
       {false, false, true},
       true,
       true,
       15000},
      // Without session information the gap is assumed, as it always was.
      {"mixed-mode CD, sessions untold",
       Mode::Answers,
       {600, 15000, 3000},
       {false, false, true},
       false,
       true,
       15000 - 11400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::GeneratedDiscSpec spec;
    spec.trackSectors = c.lengths;
    spec.dataTracks = c.data;
    spec.dataInSecondSession = c.secondSession;
    SimRig rig(sim::VirtualDisc::Generate(spec));
    rig.platform.mciMode = c.mode;
    rig.drive().faults.sessionInfoRefused = c.sessionInfoRefused;
    ReaderPtr reader = rig.Initialized();
    EXPECT_EQ(reader->disc().lastAudioTrackLength(), c.expected);
    uint32_t length = 0;
    EXPECT_EQ(reader->Interface()->SelectTrack(2, &length), S_OK);
    EXPECT_EQ(length, c.expected);
    uint16_t count = 0;
    TrackInfo* table = nullptr;
    ASSERT_EQ(reader->Interface()->GetTrackList(&count, &table), S_OK);
    EXPECT_EQ(table[2].lengthSectors, c.expected);
    EXPECT_EQ(table[2].lengthMs, FramesToMilliseconds(c.expected));
    EXPECT_EQ(reader->disc().sessionCount(), c.secondSession && !c.sessionInfoRefused ? 2 : 1);
  }
}

}  // namespace
}  // namespace cdareader
