// Sector addressing: the four conversions between packed MSF values, frames, LBAs and
// milliseconds.
#include <gtest/gtest.h>

#include "disc/packed_msf.h"

namespace cdareader {
namespace {

struct TocCase {
  uint32_t address;
  uint32_t lba;
};

TEST(SectorAddressing, TocAddressesBecomeLbas) {
  const TocCase cases[] = {
      {0x000200, 0},          // 00:02:00 is LBA 0
      {0x00014A, 0},          // 00:01:74: before LBA 0
      {0x000000, 0},          // 00:00:00
      {0x0001FF, 0},          // the largest value below 0x200
      {0x000201, 1},          // 00:02:01
      {0x010000, 4500 - 150},  // 01:00:00
      {0x4A0000, 74 * 4500 - 150},
  };
  for (const TocCase& c : cases)
    EXPECT_EQ(TocMsfToLba(PackedMsf(c.address)), c.lba) << std::hex << c.address;
}

struct FramesCase {
  uint32_t frames;
  uint32_t packed;
};

TEST(SectorAddressing, FrameCountsPackAndUnpack) {
  const FramesCase cases[] = {
      {0, 0x000000},
      {27, 0x00001B},
      {74, 0x00004A},
      {75, 0x000100},
      {100, 0x000119},
      {4499, 0x003B4A},
      {4500, 0x010000},
      {4500 + 2 * 75 + 10, 0x01020A},
      {74 * 4500, 0x4A0000},
      {255 * 4500 + 59 * 75 + 74, 0xFF3B4A},  // the largest exact count
  };
  for (const FramesCase& c : cases) {
    EXPECT_EQ(FramesToMsf(c.frames).value, c.packed) << c.frames;
    EXPECT_EQ(MsfToFrames(PackedMsf(c.packed)), c.frames) << std::hex << c.packed;
  }
}

TEST(SectorAddressing, FramesToMsfWrapsTheMinuteByteFrom256Minutes) {
  EXPECT_EQ(FramesToMsf(256 * 4500).value, 0x000000u);
  EXPECT_EQ(FramesToMsf(256 * 4500 + 76).value, 0x000101u);
}

TEST(SectorAddressing, MsfToFramesTakesEachByteAsItStands) {
  // Seconds and frames beyond their normal range are counted, not carried.
  EXPECT_EQ(MsfToFrames(PackedMsf(0x00FFFF)), 255u * 75 + 255);
  EXPECT_EQ(MsfToFrames(PackedMsf(0xFF000000u | 0x000001)), 1u);  // the top byte is not read
}

TEST(SectorAddressing, PackedCountsCompareLikeTheirFrameCounts) {
  EXPECT_TRUE(FramesToMsf(15) < FramesToMsf(27));
  EXPECT_TRUE(FramesToMsf(74) < FramesToMsf(75));
  EXPECT_FALSE(FramesToMsf(4500) < FramesToMsf(4499));
}

struct MillisecondsCase {
  uint32_t frames;
  uint32_t milliseconds;
};

TEST(SectorAddressing, FramesBecomeMilliseconds) {
  const MillisecondsCase cases[] = {
      {0, 0},
      {1, 13},
      {3, 40},
      {75, 1000},
      {18000, 240000},
      {74 * 4500, 74u * 60 * 1000},  // products with 2352 x 10 exceed 32 bits
      {79 * 4500, 79u * 60 * 1000},
      {99 * 4500 + 59 * 75 + 74, 99u * 60000 + 59000 + 986},
  };
  for (const MillisecondsCase& c : cases)
    EXPECT_EQ(FramesToMilliseconds(c.frames), c.milliseconds) << c.frames;
}

}  // namespace
}  // namespace cdareader

// --- Disc open and table of contents; track table and positioning ---

#include <cstring>

#include "engine/cd_audio_reader.h"
#include "platform/system_constants.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

// A READ TOC reply of the given header and descriptors {control, number, lba}.
struct Descriptor {
  uint8_t control;
  uint8_t number;
  uint32_t lba;
};
std::vector<uint8_t> TocReply(uint8_t first, uint8_t last, std::vector<Descriptor> descriptors) {
  std::vector<uint8_t> reply(4, 0);
  reply[2] = first;
  reply[3] = last;
  for (const Descriptor& d : descriptors) {
    const uint32_t f = d.lba + 150;
    const uint8_t bytes[8] = {0, uint8_t(0x10 | d.control), d.number, 0, 0,
                              uint8_t(f / 4500), uint8_t(f / 75 % 60), uint8_t(f % 75)};
    reply.insert(reply.end(), bytes, bytes + 8);
  }
  const size_t length = reply.size() - 2;
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  return reply;
}

// An initialized object on a disc of three audio tracks; each test then opens again.
struct DiscOpenFixture : ::testing::Test {
  DiscOpenFixture() : rig(GenerateDisc({1500, 1500, 1500})) {
    reader = rig.Initialized();
    rig.platform.commands.clear();
    rig.platform.sleeps.clear();
  }
  size_t TocCommands() const {
    size_t n = 0;
    for (const sim::CommandRecord& r : rig.platform.commands) n += r.cdb[0] == 0x43;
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
  EXPECT_EQ(rig.platform.sleeps, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(300)));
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
  rig.platform.allocationFails = [](size_t bytes, uint64_t) { return bytes == sizeof(MciCdDevice); };
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(reader->disc().driveLetter(), 0);
  EXPECT_EQ(reader->disc().lastAudioTrackLength(), 0u);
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

// The multimedia service is asked for the length with these commands, and its answer keeps
// whole seconds.
TEST(DiscOpen, TheMultimediaLengthKeepsWholeSeconds) {
  SimRig rig(GenerateDisc({3000, 20000}));
  rig.platform.mciLength = 3 | 25 << 8 | 40 << 16;
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->disc().lastAudioTrackLength(), MsfToFrames(PackedMsf(3, 25, 0)));
  const std::vector<sim::MciRecord>& mci = rig.platform.mciCommands;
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

// Without an answer from the multimedia service the last audio track is measured from the
// table of contents in whole seconds, so that it can still be read; on an enhanced CD the
// gap before the data session is not part of it.
TEST(DiscOpen, WithoutTheMultimediaServiceTheLengthComesFromTheToc) {
  struct Case {
    const char* name;
    sim::SimulatedPlatform::MciMode mode;
    std::vector<uint32_t> lengths;
    std::vector<bool> data;
    bool secondSession;
    PackedMsf expected;
  };
  using Mode = sim::SimulatedPlatform::MciMode;
  const Case cases[] = {
      {"open fails", Mode::FailsOpen, {600, 4530}, {}, false, PackedMsf(1, 0, 0)},
      {"set fails", Mode::FailsSet, {600, 4530}, {}, false, PackedMsf(1, 0, 0)},
      {"status fails", Mode::FailsStatus, {600, 4530}, {}, false, PackedMsf(1, 0, 0)},
      {"enhanced CD", Mode::FailsOpen, {600, 1520, 3000}, {false, false, true}, true,
       PackedMsf(0, 20, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::GeneratedDiscSpec spec;
    spec.trackSectors = c.lengths;
    spec.dataTracks = c.data;
    spec.dataInSecondSession = c.secondSession;
    SimRig rig(sim::VirtualDisc::Generate(spec));
    rig.platform.mciMode = c.mode;
    ReaderPtr reader = rig.Initialized();
    EXPECT_EQ(reader->disc().lastAudioTrackLength(), MsfToFrames(c.expected));
    uint32_t length = 0;
    EXPECT_EQ(reader->Interface()->SelectTrack(2, &length), S_OK);
    EXPECT_EQ(length, MsfToFrames(c.expected));
    EXPECT_EQ(length % 75, 0u);
  }
}

TEST(TrackTable, TwelveTracksGiveThirteenRecords) {
  std::vector<uint32_t> lengths(12, 900);
  lengths[3] = 18000;   // exactly 4 minutes
  lengths[11] = 333000;  // 74 minutes
  SimRig rig(GenerateDisc(lengths));
  ReaderPtr reader = rig.Initialized();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(reader->Interface()->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 12);
  EXPECT_EQ(table[0].trackNumber, 0u);
  EXPECT_EQ(table[0].kind, 0u);
  EXPECT_EQ(table[0].lengthSectors, 0u);
  EXPECT_EQ(table[0].lengthMs, 0u);
  for (uint32_t i = 1; i <= 12; ++i) {
    EXPECT_EQ(table[i].trackNumber, i);
    EXPECT_EQ(table[i].kind, 1u);
    EXPECT_EQ(table[i].lengthSectors, lengths[i - 1]);
  }
  EXPECT_EQ(table[4].lengthMs, 240000u);
  EXPECT_EQ(table[12].lengthMs, 4440000u);
  EXPECT_EQ(table[1].lengthMs, 12000u);
  // A second call releases the first table.
  const size_t live = rig.platform.LiveAllocations();
  ASSERT_EQ(reader->Interface()->GetTrackList(&count, &table), S_OK);
  EXPECT_EQ(rig.platform.LiveAllocations(), live);
  EXPECT_EQ(rig.platform.badFrees, 0u);
}

TEST(TrackTable, RefusalsAndTheirStatuses) {
  SimRig rig(GenerateDisc({900, 900, 900}, 1, {false, true, false}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(r->GetTrackList(nullptr, &table), E_INVALIDARG);
  EXPECT_EQ(r->GetTrackList(&count, nullptr), E_INVALIDARG);
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  EXPECT_EQ(table[2].kind, 2u);
  EXPECT_EQ(table[2].lengthSectors, 900u);
  EXPECT_EQ(r->SelectTrack(2, &length), E_FAIL);  // data track
  EXPECT_EQ(r->SeekTrack(2, 0), S_OK);            // before the last audio track
  EXPECT_EQ(r->SelectTrack(0, &length), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->SelectTrack(4, &length), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->SelectTrack(1, nullptr), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->SeekTrack(0, 0), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->SeekTrack(4, 0), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->SelectTrack(0x10001, &length), S_OK);  // low 16 bits: track 1
  EXPECT_EQ(reader->disc().currentTrack(), 1u);
  EXPECT_EQ(length, 900u);
}

TEST(TrackTable, TheTrackAfterTheLastAudioTrackCannotBeSought) {
  SimRig rig(GenerateDisc({900, 900, 900}, 1, {false, false, true}));
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(reader->disc().lastAudioTrack(), 2);
  EXPECT_EQ(reader->Interface()->SeekTrack(3, 0), STATUS_BAD_ARGUMENT);
}

TEST(TrackTable, SeekTrackSetsTheRangeAndArmsAFreshOverlap) {
  SimRig rig(GenerateDisc({900, 1200}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  // A read with overlap leaves a retained sector and no first read pending.
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
  std::vector<uint8_t> buffer(25 * 2352);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 25 * 2352, &bytesRead), S_OK);
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 1u);
  ASSERT_FALSE(reader->readPath().firstReadPending());
  ASSERT_EQ(r->SeekTrack(1, 0x000200), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().rangeEnd(), 900u);
  EXPECT_EQ(reader->disc().rangePosition(), 150u);
  EXPECT_TRUE(reader->readPath().firstReadPending());
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 0u);
  ASSERT_EQ(r->SeekTrack(0x10002, 0), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 900u);
  EXPECT_EQ(reader->disc().rangeEnd(), 2100u);  // the last audio track, 16 whole seconds
  EXPECT_EQ(reader->disc().currentTrack(), 2u);
}

TEST(TrackTable, AnOffsetAtOrPastTheEndDeliversNothing) {
  SimRig rig(GenerateDisc({900, 900}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  std::vector<uint8_t> buffer(10 * 2352);
  for (uint32_t offset : {0x000C00u /* 12 s = 900 */, 0x010000u, 0xFF3B4Au}) {
    ASSERT_EQ(r->SeekTrack(1, offset), S_OK);
    uint32_t bytesRead = 7;
    EXPECT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 0u);
  }
}

// SelectTrack only rewinds the position of the range SeekTrack set.
TEST(TrackTable, SelectTrackRewindsThePositionOnly) {
  SimRig rig(GenerateDisc({900, 900}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->SeekTrack(1, 0x000100), S_OK);
  uint32_t length = 0;
  ASSERT_EQ(r->SelectTrack(2, &length), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().rangeEnd(), 900u);
  EXPECT_EQ(reader->disc().rangePosition(), 0u);
  EXPECT_EQ(reader->disc().currentTrack(), 2u);
}

// GetTrackList refuses while no disc is open, and for a table whose last track is below its
// first, rather than describing leftovers or an impossible count.
TEST(TrackTable, NoTableWithoutAnOpenDiscOrForAnInvertedToc) {
  SimRig rig(GenerateDisc({900, 900}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  rig.drive().faults.tocInvalidOpcode = true;
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  rig.drive().faults.tocInvalidOpcode = false;
  rig.drive().faults.tocReply = TocReply(5, 3, {{0, 5, 0}, {0, 0xAA, 900}});
  EXPECT_EQ(reader->disc().Open('D'), S_OK);
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  EXPECT_EQ(table, nullptr);
}

// Tracks are numbered from the disc's first track: on a disc that starts at track 3, track 3
// is the first descriptor.
TEST(TrackTable, ADiscWhoseFirstTrackIsNotOneIsDescribedRight) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {750, 1500, 2250};
  spec.firstTrackNumber = 3;
  SimRig rig(sim::VirtualDisc::Generate(spec));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  EXPECT_EQ(reader->disc().firstTrack(), 3);
  EXPECT_EQ(reader->disc().lastAudioTrack(), 5);
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 3);
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(table[i].trackNumber, i + 2);
    EXPECT_EQ(table[i].lengthSectors, spec.trackSectors[i - 1]);
  }
  uint32_t length = 0;
  ASSERT_EQ(r->SelectTrack(4, &length), S_OK);
  EXPECT_EQ(length, 1500u);
  ASSERT_EQ(r->SeekTrack(4, 0), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 750u);
  EXPECT_EQ(reader->disc().rangeEnd(), 2250u);
  EXPECT_EQ(r->SeekTrack(2, 0), STATUS_BAD_ARGUMENT);
  const std::vector<uint8_t> audio = testing::RipTrack(r, 5, 27 * 2352);
  EXPECT_EQ(audio, testing::DiscBytes(*rig.disc, 2250 * 2352, 2250 * 2352));
}

}  // namespace
}  // namespace cdareader
