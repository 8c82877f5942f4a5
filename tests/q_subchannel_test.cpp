// The Q sub-channel: the CRC and the frames' decoding against the simulated drive's own
// encoding, the forms a drive gives it in, and the index search of GetTrackIndexes on
// simulated discs with pregaps, extra indexes, catalogue and ISRC frames and damaged Q.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/q_channel.h"
#include "sim/q_subchannel.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::ReaderPtr;
using testing::SimRig;

TEST(QChannel, CrcIsTheCcittPolynomialFromZeroInverted) {
  // The published check value of this CRC (CRC-16/GSM) over "123456789".
  const char* check = "123456789";
  EXPECT_EQ(QCrc(reinterpret_cast<const uint8_t*>(check), 9), 0xCE3C);
}

// A disc of four tracks: pregaps of 150 and 33 sectors (none before track 4), extra indexes
// in tracks 1 and 3, a catalogue number and ISRCs, pre-emphasis on track 3 only.
std::shared_ptr<sim::VirtualDisc> IndexedDisc() {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {3000, 2500, 4000, 1800};
  spec.pregapSectors = {0, 150, 33, 0};
  spec.indexOffsets = {{750, 751, 2999}, {}, {1, 1234}};
  spec.controlFlags = {0, CDAR_CONTROL_COPY_PERMITTED, CDAR_CONTROL_PRE_EMPHASIS};
  spec.isrcs = {"USRC17607839", "", "GBAYE0601498", "FRZ039800212"};
  spec.mcn = "0724384960650";
  spec.seed = 3;
  return sim::VirtualDisc::Generate(spec);
}

TEST(QChannel, FramesDecodeAsTheDriveEncodesThem) {
  const auto disc = IndexedDisc();
  int positions = 0, others = 0;
  for (int64_t lba = 0; lba < disc->leadOut(); lba += 7) {
    const sim::QFrame q = sim::QFrameOf(*disc, lba);
    const QFrame frame = DecodeQFrame(q.data());
    ASSERT_TRUE(frame.crcOk) << lba;
    if (frame.adr != 1) {
      ++others;
      continue;
    }
    ++positions;
    const sim::QPosition expected = sim::QPositionOf(*disc, lba);
    EXPECT_EQ(frame.track, expected.track) << lba;
    EXPECT_EQ(frame.index, expected.index) << lba;
    EXPECT_EQ(frame.relative, expected.relative) << lba;
    EXPECT_EQ(frame.absolute, lba + 150) << lba;
    EXPECT_EQ(frame.control, expected.control) << lba;
    // Out of raw P-W, the same frame.
    uint8_t pw[sim::kRawPwBytes], back[kQFrameBytes];
    sim::SpreadOverPw(q, expected.index == 0, pw);
    QFromRawPw(pw, back);
    EXPECT_EQ(std::memcmp(back, q.data(), kQFrameBytes), 0);
  }
  EXPECT_GT(positions, 1000);
  EXPECT_GT(others, 10);  // catalogue and ISRC frames
}

TEST(QChannel, EveryChangedBitFailsTheCrc) {
  const auto disc = IndexedDisc();
  const sim::QFrame q = sim::QFrameOf(*disc, 4321);
  for (size_t bit = 0; bit < kQFrameBytes * 8; ++bit) {
    sim::QFrame damaged = q;
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> bit % 8);
    EXPECT_FALSE(DecodeQFrame(damaged.data()).crcOk) << bit;
  }
}

TEST(QChannel, CurrentPositionReplyDecodes) {
  // READ SUB-CHANNEL format 1, MSF: track 2 index 0, 00:04:10 on the disc, 00:01:05 to go.
  const uint8_t reply[16] = {0, 0x15, 0, 12, 1, 0x12, 2, 0, 0, 0, 4, 10, 0, 0, 1, 5};
  QFrame frame;
  ASSERT_TRUE(DecodeCurrentPosition(reply, sizeof reply, frame));
  EXPECT_EQ(frame.control, 2);
  EXPECT_EQ(frame.track, 2);
  EXPECT_EQ(frame.index, 0);
  EXPECT_EQ(frame.absolute, 4u * 75 + 10);
  EXPECT_EQ(frame.relative, 80u);
  uint8_t other[16] = {};
  std::memcpy(other, reply, sizeof other);
  other[4] = 2;  // a catalogue number reply is no position
  EXPECT_FALSE(DecodeCurrentPosition(other, sizeof other, frame));
}

// The indexes the disc has, as GetTrackIndexes gives them.
std::vector<uint32_t> ExpectedIndexes(const sim::VirtualDisc& disc, size_t i) {
  const sim::VirtualTrack& track = disc.tracks()[i];
  std::vector<uint32_t> lbas = {track.pregapStart, track.start};
  lbas.insert(lbas.end(), track.indexes.begin(), track.indexes.end());
  return lbas;
}

std::vector<uint32_t> IndexesOf(const CdarTrackIndexes& found) {
  return std::vector<uint32_t>(found.indexLba, found.indexLba + found.indexCount);
}

struct FormCase {
  const char* name;
  bool formattedRefused;
  bool rawRefused;
  bool formattedWithoutCrc;
  uint32_t acceptedReads;
  double qDamage;
  uint32_t expectedForm;
};

class IndexSearch : public ::testing::TestWithParam<FormCase> {};

TEST_P(IndexSearch, FindsEveryIndexToTheSector) {
  const FormCase& c = GetParam();
  const auto disc = IndexedDisc();
  SimRig rig(disc);
  rig.drive().faults.formattedQRefused = c.formattedRefused;
  rig.drive().faults.rawPwRefused = c.rawRefused;
  rig.drive().faults.formattedQWithoutCrc = c.formattedWithoutCrc;
  rig.drive().acceptedReads = c.acceptedReads;
  if (!(c.acceptedReads & sim::kReadCd)) {
    // A drive of the vendor table that reads audio with READ(10).
    rig.drive().cdDaSupported = false;
    rig.drive().identity.vendor = "TOSHIBA";
  }
  rig.drive().faults.qDamageRate = c.qDamage;
  rig.drive().faults.qDamageSeed = 11;
  ReaderPtr reader = rig.Initialized();
  uint32_t damaged = 0;
  for (size_t i = 0; i < disc->tracks().size(); ++i) {
    CdarTrackIndexes found = {};
    found.size = sizeof found;
    ASSERT_EQ(reader->Interface2()->GetTrackIndexes(disc->tracks()[i].number, &found), S_OK);
    EXPECT_EQ(IndexesOf(found), ExpectedIndexes(*disc, i)) << "track " << i + 1;
    EXPECT_EQ(found.track, disc->tracks()[i].number);
    EXPECT_EQ(found.qControl, disc->tracks()[i].control);  // the TOC's, as the sectors say
    EXPECT_EQ(found.qForm, c.expectedForm);
    // A search, not a read of the disc: a bounded number of single-sector reads.
    EXPECT_LT(found.qReads, 80u) << "track " << i + 1;
    damaged += found.damagedQFrames;
  }
  if (c.formattedWithoutCrc)
    EXPECT_EQ(damaged, QReader::kQRetries + 1u);  // the first sector's, before raw P-W
  else if (c.qDamage > 0 && c.expectedForm != CDAR_Q_CURRENT_POSITION)
    EXPECT_GT(damaged, 0u);
  else
    EXPECT_EQ(damaged, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IndexSearch,
    ::testing::Values(
        FormCase{"FormattedQ", false, false, false, sim::kReadCd, 0.0, CDAR_Q_FORMATTED},
        FormCase{"RawPwWhereFormattedIsRefused", true, false, false, sim::kReadCd, 0.0,
                 CDAR_Q_RAW_PW},
        FormCase{"RawPwWhereFormattedQHasNoCrc", false, false, true, sim::kReadCd, 0.0,
                 CDAR_Q_RAW_PW},
        FormCase{"CurrentPositionWhereBothAreRefused", true, true, false, sim::kReadCd, 0.0,
                 CDAR_Q_CURRENT_POSITION},
        FormCase{"CurrentPositionOnADriveWithoutReadCd", false, false, false, sim::kRead10, 0.0,
                 CDAR_Q_CURRENT_POSITION},
        FormCase{"DamagedFormattedQ", false, false, false, sim::kReadCd, 0.3, CDAR_Q_FORMATTED},
        FormCase{"DamagedRawPw", true, false, false, sim::kReadCd, 0.3, CDAR_Q_RAW_PW}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST(IndexSearchFaults, ADriveWithoutAnyQFailsTheSlot) {
  SimRig rig(IndexedDisc());
  rig.drive().faults.formattedQRefused = true;
  rig.drive().faults.rawPwRefused = true;
  rig.drive().faults.subChannelRefused = true;
  ReaderPtr reader = rig.Initialized();
  CdarTrackIndexes found = {};
  found.size = sizeof found;
  EXPECT_EQ(reader->Interface2()->GetTrackIndexes(2, &found), E_FAIL);
  // The form is found once: the next track asks nothing of the drive.
  const size_t commands = rig.platform.commands.size();
  EXPECT_EQ(reader->Interface2()->GetTrackIndexes(3, &found), E_FAIL);
  EXPECT_EQ(rig.platform.commands.size(), commands);
}

TEST(IndexSearchFaults, AnswersAreKeptAndArgumentsChecked) {
  const auto disc = IndexedDisc();
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  CdarTrackIndexes found = {};
  found.size = sizeof found;
  EXPECT_EQ(r->GetTrackIndexes(1, nullptr), E_INVALIDARG);
  found.size = sizeof found - 1;
  EXPECT_EQ(r->GetTrackIndexes(1, &found), E_INVALIDARG);
  found.size = sizeof found;
  EXPECT_EQ(r->GetTrackIndexes(0, &found), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->GetTrackIndexes(5, &found), STATUS_BAD_ARGUMENT);
  ASSERT_EQ(r->GetTrackIndexes(3, &found), S_OK);
  const size_t commands = rig.platform.commands.size();
  ASSERT_EQ(r->GetTrackIndexes(3, &found), S_OK);
  EXPECT_EQ(rig.platform.commands.size(), commands);
  EXPECT_EQ(IndexesOf(found), ExpectedIndexes(*disc, 2));
}

TEST(IndexSearchFaults, FlagsAreAsTheSectorsSayThem) {
  // The table of contents says no pre-emphasis on track 2 and pre-emphasis on track 3; the
  // sectors say otherwise, and copy permission on track 2.
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {1000, 1000, 1000};
  spec.controlFlags = {0, 0, CDAR_CONTROL_PRE_EMPHASIS};
  spec.qControlFlags = {-1, CDAR_CONTROL_PRE_EMPHASIS | CDAR_CONTROL_COPY_PERMITTED, 0};
  const auto disc = sim::VirtualDisc::Generate(spec);
  std::string error;
  EXPECT_FALSE(disc->WriteImage("unwritten.cue", "unwritten.bin", error));
  EXPECT_NE(error.find("track 2's Q sub-channel"), std::string::npos) << error;
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  const uint32_t expected[] = {0, CDAR_CONTROL_PRE_EMPHASIS | CDAR_CONTROL_COPY_PERMITTED, 0};
  for (uint32_t track = 1; track <= 3; ++track) {
    CdarTrackIndexes found = {};
    found.size = sizeof found;
    ASSERT_EQ(reader->Interface2()->GetTrackIndexes(track, &found), S_OK);
    EXPECT_EQ(found.qControl, expected[track - 1]) << track;
  }
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  ASSERT_EQ(reader->Interface2()->GetDiscToc(&toc), S_OK);
  EXPECT_EQ(toc.tracks[2].control, CDAR_CONTROL_PRE_EMPHASIS);
}

TEST(IndexSearchFaults, DataTracksHaveNone) {
  const auto disc = testing::GenerateDisc({3000, 2000}, 2, {false, true});
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  CdarTrackIndexes found = {};
  found.size = sizeof found;
  EXPECT_EQ(reader->Interface2()->GetTrackIndexes(2, &found), E_FAIL);
  ASSERT_EQ(reader->Interface2()->GetTrackIndexes(1, &found), S_OK);
  EXPECT_EQ(IndexesOf(found), (std::vector<uint32_t>{0, 0}));
}

TEST(IndexSearchFaults, APregapAsLongAsTheTrackBeforeIt) {
  // The search backwards meets the previous track's start.
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {40, 3000};
  spec.pregapSectors = {0, 2000};
  const auto disc = sim::VirtualDisc::Generate(spec);
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  CdarTrackIndexes found = {};
  found.size = sizeof found;
  ASSERT_EQ(reader->Interface2()->GetTrackIndexes(2, &found), S_OK);
  EXPECT_EQ(IndexesOf(found), ExpectedIndexes(*disc, 1));
  ASSERT_EQ(reader->Interface2()->GetTrackIndexes(1, &found), S_OK);
  EXPECT_EQ(IndexesOf(found), ExpectedIndexes(*disc, 0));
}

}  // namespace
}  // namespace cdareader
