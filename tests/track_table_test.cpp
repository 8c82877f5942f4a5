// The track table, one track's length, and the extraction range.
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

// CONTROL bit 2 marks a data track: 1, 2 and 3 (pre-emphasis, copy permitted) and 8 (four
// channels) are audio; 4 and 6 are data.
TEST(TrackTable, TheControlNibbleTellsAudioFromData) {
  SimRig rig(GenerateDisc({600, 600, 600, 600, 600, 600}));
  // The reply must be in place before Initialized(), because opening the disc is what reads the
  // table. Its tracks keep the generated disc's 600-sector spacing, and the last descriptor, 0xAA,
  // is the lead-out that ends track 6 at 3600.
  rig.drive().faults.tocReply = TocReply(1, 6,
                                         {{1, 1, 0},
                                          {2, 2, 600},
                                          {3, 3, 1200},
                                          {8, 4, 1800},
                                          {4, 5, 2400},
                                          {6, 6, 3000},
                                          {6, 0xAA, 3600}});
  ReaderPtr reader = rig.Initialized();
  // Tracks 5 and 6 are data, so the last audio track is 4 although the table goes on to 6.
  EXPECT_EQ(reader->disc().lastAudioTrack(), 4);
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(reader->Interface()->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 6);
  const uint32_t kinds[] = {CDAR_TRACK_AUDIO, CDAR_TRACK_AUDIO, CDAR_TRACK_AUDIO,
                            CDAR_TRACK_AUDIO, CDAR_TRACK_DATA,  CDAR_TRACK_DATA};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table[i + 1].kind, kinds[i]) << "track " << i + 1;
  uint32_t length = 0;
  EXPECT_EQ(reader->Interface()->SelectTrack(4, &length), S_OK);
  EXPECT_EQ(reader->Interface()->SelectTrack(6, &length), E_FAIL);
}

TEST(TrackTable, TwelveTracksGiveThirteenRecords) {
  // This vector is indexed from 0 and the returned table from 1, so lengths[3] is track 4 and is
  // checked below at table[4].
  std::vector<uint32_t> lengths(12, 900);
  lengths[3] = 18000;    // exactly 4 minutes
  lengths[11] = 333000;  // 74 minutes
  SimRig rig(GenerateDisc(lengths));
  ReaderPtr reader = rig.Initialized();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(reader->Interface()->GetTrackList(&count, &table), S_OK);
  ASSERT_EQ(count, 12);
  // Record 0 stands for no track and stays zeroed. It is why twelve tracks need thirteen records,
  // and the count does not include it.
  EXPECT_EQ(table[0].trackNumber, 0u);
  EXPECT_EQ(table[0].kind, 0u);
  EXPECT_EQ(table[0].lengthSectors, 0u);
  EXPECT_EQ(table[0].lengthMs, 0u);
  for (uint32_t i = 1; i <= 12; ++i) {
    EXPECT_EQ(table[i].trackNumber, i);
    EXPECT_EQ(table[i].kind, 1u);
    EXPECT_EQ(table[i].lengthSectors, lengths[i - 1]);
  }
  // A sector lasts 1/75 second: 18000 / 75 = 240 s, 333000 / 75 = 4440 s and 900 / 75 = 12 s.
  EXPECT_EQ(table[4].lengthMs, 240000u);
  EXPECT_EQ(table[12].lengthMs, 4440000u);
  EXPECT_EQ(table[1].lengthMs, 12000u);
  // A second call releases the first table.
  const size_t live = rig.platform.LiveAllocations();
  // An equal allocation count shows that the old table went as the new one came, so a caller must
  // not keep the pointer from an earlier call.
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
  // GetTrackList answers a null output pointer with E_INVALIDARG, while SelectTrack below answers
  // one with STATUS_BAD_ARGUMENT.
  EXPECT_EQ(r->GetTrackList(nullptr, &table), E_INVALIDARG);
  EXPECT_EQ(r->GetTrackList(&count, nullptr), E_INVALIDARG);
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  EXPECT_EQ(table[2].kind, 2u);
  EXPECT_EQ(table[2].lengthSectors, 900u);
  // Track 2 exists but holds data, which SelectTrack reports as E_FAIL; STATUS_BAD_ARGUMENT is for
  // numbers outside 1 to 3. SeekTrack does not look at the track's kind here, only at its place up
  // to the last audio track.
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
  // Track 3 is on the disc, yet SeekTrack's upper limit is the last audio track, 2, so it is
  // refused like a number the disc does not have.
  EXPECT_EQ(reader->Interface()->SeekTrack(3, 0), STATUS_BAD_ARGUMENT);
}

TEST(TrackTable, SeekTrackSetsTheRangeAndArmsAFreshOverlap) {
  SimRig rig(GenerateDisc({900, 1200}));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  // A read with overlap leaves a retained sector and no first read pending.
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
  // With an overlap of 1, one 27-sector command yields 25 new sectors, so this buffer is filled by
  // a single request.
  std::vector<uint8_t> buffer(25 * 2352);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 25 * 2352, &bytesRead), S_OK);
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 1u);
  ASSERT_FALSE(reader->readPath().firstReadPending());
  // The offset packs minutes, seconds and frames into one byte each from bit 16 down: 0x000200 is
  // 2 s, or 2 * 75 = 150 sectors. It moves only the position; the range still starts at the
  // track's first sector.
  ASSERT_EQ(r->SeekTrack(1, 0x000200), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().rangeEnd(), 900u);
  EXPECT_EQ(reader->disc().rangePosition(), 150u);
  EXPECT_TRUE(reader->readPath().firstReadPending());
  // The retained sector belongs to the old position. Kept across a seek, it would be matched
  // against audio from somewhere else.
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 0u);
  // Only the low 16 bits name the track, so 0x10002 is track 2, whose range runs from 900 to 900 +
  // 1200 = 2100.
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
  // The three offsets are exactly the end, one minute (4500 sectors) and 255:59:74, far beyond the
  // track.
  for (uint32_t offset : {0x000C00u /* 12 s = 900 */, 0x010000u, 0xFF3B4Au}) {
    ASSERT_EQ(r->SeekTrack(1, offset), S_OK);
    // The nonzero start value proves that the call itself writes the 0. S_OK with no bytes is how
    // the end of a range is told, and ReadRange stops on it.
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
  // The position goes from 75 back to 0, the start of track 1's range, and not to 900 where track
  // 2 begins. Reading on would therefore deliver track 1, though the current track is now 2.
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
  // The first open succeeded, so this failed one must also stop the earlier disc's table from
  // being served.
  EXPECT_EQ(reader->disc().Open('D'), E_FAIL);
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  rig.drive().faults.tocInvalidOpcode = false;
  // First 5 and last 3 would give a count of 3 - 5 + 1 = -1, which a uint16_t holds as 65535. Open
  // accepts such a reply, so the refusal has to come from GetTrackList.
  rig.drive().faults.tocReply = TocReply(5, 3, {{0, 5, 0}, {0, 0xAA, 900}});
  EXPECT_EQ(reader->disc().Open('D'), S_OK);
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  EXPECT_EQ(table, nullptr);
}

// Tracks are numbered from the disc's first track: on a disc that starts at track 3, track 3
// is the first descriptor.
TEST(TrackTable, ADiscWhoseFirstTrackIsNotOneIsDescribedRight) {
  // The spec is filled in by hand because GenerateDisc has no parameter for the first track's
  // number.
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
  // Records are indexed by place, not by track number: table[1] describes track 3 and table[3]
  // track 5.
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(table[i].trackNumber, i + 2);
    EXPECT_EQ(table[i].lengthSectors, spec.trackSectors[i - 1]);
  }
  uint32_t length = 0;
  // SelectTrack and SeekTrack take the disc's own numbers, so 4 means the second descriptor, with
  // 1500 sectors starting at 750.
  ASSERT_EQ(r->SelectTrack(4, &length), S_OK);
  EXPECT_EQ(length, 1500u);
  ASSERT_EQ(r->SeekTrack(4, 0), S_OK);
  EXPECT_EQ(reader->disc().rangeStart(), 750u);
  EXPECT_EQ(reader->disc().rangeEnd(), 2250u);
  EXPECT_EQ(r->SeekTrack(2, 0), STATUS_BAD_ARGUMENT);
  const std::vector<uint8_t> audio = testing::RipTrack(r, 5, 27 * 2352);
  // Track 5 starts at 750 + 1500 = 2250 and is itself 2250 sectors long, so the offset and the
  // size happen to be equal.
  EXPECT_EQ(audio, testing::DiscBytes(*rig.disc, 2250 * 2352, 2250 * 2352));
}

}  // namespace
}  // namespace cdareader
