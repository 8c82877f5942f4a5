// The host's reads and the sizes of each read command, on a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "extract/anchor.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

// The read commands of a stream after the vote on its first read: the first command, then
// those after the 25 reads of a vote of a drive that begins its reads where asked.
std::vector<uint32_t> AfterTheVote(std::vector<uint32_t> counts) {
  if (counts.size() > 25) counts.erase(counts.begin() + 1, counts.begin() + 26);
  return counts;
}

// An object initialized on a drive with two long audio tracks. The drive is known before each
// test begins (its cache probed, where it begins its reads proven by a vote).
struct ReadFixture : ::testing::Test {
  ReadFixture() : rig(GenerateDisc({3000, 3000})) {
    reader = rig.Initialized();
    r = reader->Interface();
    EXPECT_EQ(r->SetReadSize(27, 1), S_OK);
    EXPECT_EQ(r->SeekTrack(2, FramesToMsf(1000).value), S_OK);
    testing::ReadRange(r, 27 * kSector);
    EXPECT_EQ(testing::ReportOf(*reader).jitter, CDAR_JITTER_ACCURATE);
  }
  // offset in sectors from the track's start.
  void Position(uint32_t total, uint32_t ov, uint32_t track = 1, uint32_t offset = 0) {
    ASSERT_EQ(r->SetReadSize(total, ov), S_OK);
    ASSERT_EQ(r->SeekTrack(track, FramesToMsf(offset).value), S_OK);
    rig.platform.commands.clear();
  }
  SimRig rig;
  ReaderPtr reader;
  ICdAudioReader* r = nullptr;
};

// 42 whole sectors and part of one more: requests of 27, 15 and 0 sectors. The request for 0
// still reads (the overlap, when there is one) and delivers nothing; the partial sector at the
// end of the buffer stays untouched. A stream's first read holds the usual 27 sectors at most,
// the overlap at both ends included.
TEST_F(ReadFixture, ABufferIsCutIntoRequests) {
  struct Case {
    uint32_t total, ov;
    std::vector<uint32_t> counts;
  };
  const Case cases[] = {{27, 0, {27, 15, 0}}, {31, 2, {27, 23, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ov);
    Position(c.total, c.ov);
    std::vector<uint8_t> buffer(42 * kSector + 1000, 0xEE);
    uint32_t bytesRead = 0;
    ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 42 * kSector);
    EXPECT_EQ(AfterTheVote(rig.ReadCounts()), c.counts);
    EXPECT_EQ(testing::ReportOf(*reader).reReads, 25u);
    for (size_t i = 42 * kSector; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    buffer.resize(42 * kSector);
    EXPECT_EQ(buffer, DiscBytes(*rig.disc, 0, 42 * kSector));
    EXPECT_EQ(reader->disc().rangePosition(), 42u);
  }
}

// A request for no whole sector reads the stream's first command and delivers nothing; what it
// read waits for the next request. A request of 0 bytes reads nothing.
TEST_F(ReadFixture, BuffersSmallerThanASector) {
  Position(31, 2);
  uint8_t buffer[2000];
  uint32_t bytesRead = 9;
  ASSERT_EQ(r->ReadAudio(buffer, sizeof buffer, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_EQ(AfterTheVote(rig.ReadCounts()), std::vector<uint32_t>{27});
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 2u);
  rig.platform.commands.clear();
  bytesRead = 9;
  ASSERT_EQ(r->ReadAudio(buffer, 0, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_TRUE(rig.platform.commands.empty());
  std::vector<uint8_t> sectors(23 * kSector);
  ASSERT_EQ(r->ReadAudio(sectors.data(), 23 * kSector, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 23 * kSector);
  EXPECT_TRUE(rig.platform.commands.empty());
  EXPECT_EQ(sectors, DiscBytes(*rig.disc, 0, 23 * kSector));
}

TEST_F(ReadFixture, ARangeThatEndsInsideTheBuffer) {
  Position(27, 0, 1, 3000 - 10);  // 10 sectors left
  std::vector<uint8_t> buffer(27 * kSector);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 10 * kSector);
  EXPECT_EQ(AfterTheVote(rig.ReadCounts()), std::vector<uint32_t>{10});
  ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
}

// With all the sectors left already retained, and more retained than the range has left, no
// command is sent: the read before reached past the range's end, into the next track, and
// what is left of it after the range's last sector stays, for a range that continues the
// stream. When the retained sectors are exactly those left, they are read instead, so that a
// tail stays for the stream to go on with.
TEST_F(ReadFixture, TheLastSectorsComeFromTheOverlap) {
  std::vector<uint8_t> buffer(27 * kSector);
  uint32_t bytesRead = 0;
  // 28 sectors left: the stream's first read (of the usual size: 23 new sectors) and one of 4
  // deliver 27; 2 are retained and 1 is left.
  Position(31, 2, 1, 3000 - 28);
  ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
  ASSERT_EQ(bytesRead, 27 * kSector);
  ASSERT_EQ(AfterTheVote(rig.ReadCounts()), (std::vector<uint32_t>{27, 8}));
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 2u);
  rig.platform.commands.clear();
  ASSERT_EQ(r->ReadAudio(buffer.data(), 2 * kSector, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, kSector);
  EXPECT_TRUE(rig.platform.commands.empty());
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 1u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + kSector),
            DiscBytes(*rig.disc, 2999 * kSector, kSector));
  EXPECT_EQ(std::vector<uint8_t>(reader->readPath().overlap().overlapBuffer,
                                 reader->readPath().overlap().overlapBuffer + kSector),
            DiscBytes(*rig.disc, 3000 * kSector, kSector));

  // 29 sectors left: then 2 left and 2 retained; they are read, and 2 retained after them.
  Position(31, 2, 1, 3000 - 29);
  ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 2u);
  rig.platform.commands.clear();
  ASSERT_EQ(r->ReadAudio(buffer.data(), 2 * kSector, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 2 * kSector);
  EXPECT_EQ(rig.ReadCounts(), std::vector<uint32_t>{6});
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 2u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2 * kSector),
            DiscBytes(*rig.disc, 2998 * kSector, 2 * kSector));
}

TEST_F(ReadFixture, TheLastRetainedSectorsAreDeliveredWithoutACommandWhenTwoAreHeld) {
  Position(31, 2, 1, 3000 - 5);
  std::vector<uint8_t> buffer(4 * kSector);
  uint32_t bytesRead = 0;
  // 4 delivered; the first read holds the fifth too, and the tail retained after it.
  ASSERT_EQ(r->ReadAudio(buffer.data(), 4 * kSector, &bytesRead), S_OK);
  rig.platform.commands.clear();
  ASSERT_EQ(r->ReadAudio(buffer.data(), kSector, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, kSector);
  EXPECT_TRUE(rig.platform.commands.empty());
}

// A drive that always starts 4 bytes early: every match is at offset 0, nothing moves, and the
// stream is the track's bytes from 4 bytes before its first sector.
TEST_F(ReadFixture, AConstantStartErrorCarriesThrough) {
  rig.drive().faults.constantOffset = 4;
  Position(27, 1, 2);
  const std::vector<uint8_t> audio = testing::RipTrack(r, 2, 40 * kSector);
  ASSERT_EQ(audio.size(), 3000u * kSector);
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 3000 * kSector - 4, 3000 * kSector));
}

// Where a stream's first read began is proven by the vote of a group of reads that each begin
// a sector lower than the one before, every one from the disc. The place most of them give
// stands when it has the votes that chance cannot give a drive jittering on every read: 25 of
// 32 when they differ by whole samples within one either way, fewer when they spread wider
// (then a drive of few places cannot be what gives them). The first read is moved to that
// place. A group whose votes fall short leaves the stream unanchored at its arithmetic place.
TEST(Anchoring, AStreamBeginsWhereTheVoteSays) {
  struct Case {
    const char* name;
    int32_t first;               // the start error of the stream's first read, bytes early
    std::vector<int32_t> group;  // those of the group's reads in order (then 0)
    bool anchored;
    uint32_t jitter;  // the record after the vote
    int32_t shift;    // where the stream begins, bytes early
  } const cases[] = {
      {"a drive that begins where asked", 0, {}, true, CDAR_JITTER_ACCURATE, 0},
      {"a first read 8 bytes early, the group where asked", 8, {}, true, CDAR_JITTER_SEEN, 0},
      {"a first read a sample late", -4, {}, true, CDAR_JITTER_SEEN, 0},
      {"every read a sample off either way",
       4,
       {4, -4, 0, 4, -4, 0,  4, 4, -4, 0,  0, 4, -4, -4, 4, 0,
        4, -4, 0, 4, 4,  -4, 0, 4, 4,  -4, 0, 4, 4,  0,  4, 4},
       false,
       CDAR_JITTER_SEEN,
       4},
      {"24 of 32 at one place, the rest within a sample",
       0,
       {4, -4, 0, 0, 4, -4, 0, 0, 4, 0, 0, -4, 0, 0, 4, 0,
        0, -4, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0},
       false,
       CDAR_JITTER_SEEN,
       0},
      {"a drive jittering widely on some reads",
       300,
       {-200, 0, 0, 150, 0, 0, 0},
       true,
       CDAR_JITTER_SEEN,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({3000, 3000}));
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
    ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
    // The first read, the five reads of the probe (the drive has no cache), the vote that
    // finds the drive begins its reads where asked (a read in the middle of the disc and 25
    // that agree with it), then the group of the stream's first read.
    std::vector<int32_t> script = {c.first, 0, 0, 0, 0, 0};
    script.insert(script.end(), 26, 0);
    script.insert(script.end(), c.group.begin(), c.group.end());
    rig.drive().faults.scriptedStartErrors = script;
    std::vector<uint8_t> audio(100 * kSector);
    uint32_t got = 0;
    ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
    EXPECT_EQ(audio, DiscBytes(*rig.disc, 3000 * kSector - c.shift, audio.size()));
    const CdarReadReport report = testing::ReportOf(*reader);
    EXPECT_EQ(report.probeCommands, 5u);  // two fresh reads, one again, one far, one ahead
    EXPECT_EQ(report.anchored, c.anchored ? 1u : 0u);
    EXPECT_EQ(report.jitter, c.jitter);
    EXPECT_GE(report.reReads, 26u + 5u);
    EXPECT_LE(report.reReads, 26u + 32u);
  }
}

// The votes a place needs: for three places 25 of 32, the chance of a wrong place gathering
// them below one in a million; fewer as the places grow.
TEST(Anchoring, TheVotesNeededKeepChanceAgreementBelowOneInAMillion) {
  const struct {
    uint32_t places, votes;
  } cases[] = {{0, 25}, {3, 25}, {5, 20}, {7, 18}, {11, 15}, {21, 12}, {251, 6}, {1001, 5}};
  for (const auto& c : cases) EXPECT_EQ(VotesNeeded(c.places), c.votes) << c.places;
  uint32_t previous = VotesNeeded(3);
  for (uint32_t places = 4; places < 4000; places += 7) {
    EXPECT_LE(VotesNeeded(places), previous) << places;
    previous = VotesNeeded(places);
  }
}

TEST_F(ReadFixture, ABusyObjectTurnsTheReadAway) {
  Position(27, 1);
  reader->readPath().busy = true;
  std::vector<uint8_t> buffer(30 * kSector);
  uint32_t bytesRead = 5;
  EXPECT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead),
            STATUS_BUSY);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_TRUE(rig.platform.commands.empty());
  EXPECT_EQ(reader->disc().rangePosition(), 0u);
  reader->readPath().busy = false;
}

// Three failed commands on the third request: the first two requests are delivered, and the
// next call starts with the failed sectors.
TEST_F(ReadFixture, AReadThatFailsThreeTimesStopsTheCall) {
  Position(27, 1);  // 25 new sectors per request: the third reads from sector 50
  int failed = 0;
  rig.drive().onCommand = [&failed](const uint8_t* cdb, size_t, uint8_t*,
                                    uint32_t) -> std::optional<sim::CommandResult> {
    const uint32_t lba = uint32_t{cdb[2]} << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
    if (cdb[0] != 0xBE || lba != 50 || failed == 3) return std::nullopt;
    ++failed;
    return sim::CheckCondition(0x0B, 0x47);  // ABORTED COMMAND, a parity error on the bus
  };
  std::vector<uint8_t> buffer(75 * kSector);
  uint32_t bytesRead = 0;
  EXPECT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), E_FAIL);
  EXPECT_EQ(bytesRead, 50 * kSector);
  EXPECT_EQ(reader->disc().rangePosition(), 50u);
  EXPECT_EQ(failed, 3);
  ASSERT_EQ(r->ReadAudio(buffer.data(), 25 * kSector, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 25 * kSector);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 25 * kSector),
            DiscBytes(*rig.disc, 50 * kSector, 25 * kSector));
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.failedCommands, 3u);
  EXPECT_EQ(report.unverifiedJoins, 0u);
}

// A read the disc fails (MEDIUM ERROR, the failing sector named) is read again at once up to
// that sector and then in smaller pieces, until the reads that hold the sector get it: the
// stream goes on exact, with larger commands again after the damage, and the size in force
// stays.
TEST_F(ReadFixture, AReadTheDiscFailsIsReadAgainInSmallerPieces) {
  Position(27, 1);
  ICdAudioReader2* r2 = reader->Interface2();
  uint32_t granted = 0;
  ASSERT_EQ(r2->SetTransferSize(222, &granted), S_OK);
  int failures = 0;
  std::vector<uint32_t> sizes;
  rig.drive().onCommand = [&](const uint8_t* cdb, size_t, uint8_t*,
                              uint32_t) -> std::optional<sim::CommandResult> {
    if (cdb[0] != 0xBE) return std::nullopt;
    const uint32_t lba = uint32_t{cdb[2]} << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
    const uint32_t count = uint32_t{cdb[6]} << 16 | cdb[7] << 8 | cdb[8];
    if (failures == 4) sizes.push_back(count);
    if (lba > 500 || lba + count <= 500 || failures == 4) return std::nullopt;
    ++failures;
    sim::CommandResult result = sim::CheckCondition(3, 0x11);
    result.sense[0] |= 0x80;  // the information field names sector 500
    result.sense[3] = 0;
    result.sense[4] = 0;
    result.sense[5] = 500 >> 8;
    result.sense[6] = 500 & 0xFF;
    return result;
  };
  ASSERT_EQ(r2->SelectRange(0, 3000), S_OK);
  const std::vector<uint8_t> audio = testing::ReadRange(r2, 75 * kSector);
  EXPECT_EQ(failures, 4);
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 0, 3000 * kSector));
  EXPECT_EQ(reader->readPath().commandCeiling(), 222u);
  // Large again past the damage.
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 222u);
  EXPECT_EQ(testing::ReportOf(*reader).unverifiedJoins, 0u);
}

// Memory that runs out fails the request with nothing changed: the overlap buffer, the work
// buffer (the usual 27 sectors and room for a later request's 27 new ones with the overlap at
// both ends and a sector for an offset: 32), and the shift buffer that a late read of no new
// sectors needs (its tail begins in the tail retained before).
TEST_F(ReadFixture, MissingMemoryFailsTheRequestAndChangesNothing) {
  struct Case {
    const char* name;
    size_t bytes;  // the allocation that fails
    bool lateAndEmpty;
  };
  const Case cases[] = {{"overlap buffer", 2 * kSector, false},
                        {"work buffer", 32 * kSector, false},
                        {"shift buffer", 2 * kSector, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({3000}));
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(31, 2), S_OK);
    ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
    std::vector<uint8_t> buffer(27 * kSector);
    uint32_t bytesRead = 0;
    uint32_t request = 27 * kSector;
    if (c.lateAndEmpty) {
      // Prime, then a drive that reads late and a request for no whole sector.
      ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
      rig.drive().faults.constantOffset = -100;
      request = 1000;
    }
    const uint32_t position = reader->disc().rangePosition();
    const uint32_t retained = reader->readPath().overlap().retainedSectors;
    rig.platform.allocationFails = [&](size_t bytes, uint64_t) { return bytes == c.bytes; };
    EXPECT_EQ(r->ReadAudio(buffer.data(), request, &bytesRead), E_FAIL);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(reader->disc().rangePosition(), position);
    EXPECT_EQ(reader->readPath().overlap().retainedSectors, retained);
    EXPECT_FALSE(reader->readPath().busy);
    rig.platform.allocationFails = nullptr;
    ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 27 * kSector);
    EXPECT_EQ(buffer, DiscBytes(*rig.disc, int64_t{position} * kSector, 27 * kSector));
  }
}

// The work buffer is allocated at a stream's first request and serves the ones after it; a
// larger read size allocates it again once, and when that allocation fails the read fails
// with nothing held or lost, and the next one goes on with the stream. (Blocks smaller than
// a sector are the transport's request blocks.)
TEST_F(ReadFixture, TheWorkBufferIsAllocatedOnceAndAgainOnlyWhenARequestNeedsMore) {
  std::vector<size_t> sizes;
  bool fail = false;
  rig.platform.allocationFails = [&](size_t bytes, uint64_t) {
    if (bytes >= kSector) sizes.push_back(bytes);
    return fail && bytes == 45 * kSector;
  };
  Position(27, 2);
  std::vector<uint8_t> audio, buffer(40 * kSector);
  uint32_t bytesRead = 0;
  auto read = [&](uint32_t sectors) {
    ASSERT_EQ(r->ReadAudio(buffer.data(), sectors * kSector, &bytesRead), S_OK);
    audio.insert(audio.end(), buffer.begin(), buffer.begin() + bytesRead);
  };
  read(23);
  rig.drive().faults.constantOffset = -100;  // late from here on: the shift buffer once
  for (int i = 0; i < 20; ++i) read(23);
  // The overlap buffer of the larger overlap; the work buffer of the reads before serves, and
  // a late read of 23 new sectors needs no shift buffer.
  EXPECT_EQ(sizes, (std::vector<size_t>{2 * kSector}));

  // 40 new sectors, the overlap of 2 at each end and a sector for an offset: 45 sectors.
  ASSERT_EQ(r->SetReadSize(44, 2), S_OK);
  fail = true;
  sizes.clear();
  const size_t live = rig.platform.LiveAllocations();
  const uint32_t position = reader->disc().rangePosition();
  EXPECT_EQ(r->ReadAudio(buffer.data(), 40 * kSector, &bytesRead), E_FAIL);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_EQ(reader->disc().rangePosition(), position);
  EXPECT_EQ(reader->readPath().workBuffer(), nullptr);
  EXPECT_EQ(rig.platform.LiveAllocations(), live - 1);  // the smaller work buffer went
  fail = false;
  for (int i = 0; i < 5; ++i) read(40);
  EXPECT_EQ(sizes, (std::vector<size_t>{45 * kSector, 45 * kSector}));
  EXPECT_EQ(rig.platform.LiveAllocations(), live);
  // The stream went on across the failure and the change of size: 21 x 23 + 5 x 40 sectors,
  // from a drive reading 100 bytes late since the second request.
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 0, audio.size()));
  EXPECT_EQ(audio.size(), (21 * 23 + 5 * 40) * kSector);
  rig.platform.allocationFails = nullptr;  // the object's release allocates, after these locals
}

TEST_F(ReadFixture, MissingPointers) {
  Position(27, 0);
  uint32_t bytesRead = 7;
  EXPECT_EQ(r->ReadAudio(nullptr, 2352, &bytesRead), E_FAIL);
  EXPECT_EQ(bytesRead, 0u);
  uint8_t buffer[2352];
  // Nowhere to report the bytes delivered: refused before anything is read.
  EXPECT_EQ(r->ReadAudio(buffer, sizeof buffer, nullptr), E_INVALIDARG);
  EXPECT_TRUE(rig.platform.commands.empty());
}

// --- Read sizing ---

TEST_F(ReadFixture, SetReadSizeSplitsACommandIntoNewSectorsAndOverlap) {
  struct Case {
    uint32_t total, overlap;
    uint32_t ov, perRead;
  };
  const Case cases[] = {{27, 3, 3, 21}, {10, 20, 4, 2},    {27, 0, 0, 27},           {1, 5, 0, 1},
                        {0, 0, 0, 0},   {100, 40, 40, 20}, {0x1001B, 0x10001, 1, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(r->SetReadSize(c.total, c.overlap), S_OK);
    EXPECT_EQ(reader->readPath().overlap().overlapSectors, c.ov);
    EXPECT_EQ(reader->readPath().sectorsPerRead(), c.perRead);
  }
}

TEST_F(ReadFixture, SetOverlapKeepsItsLimits) {
  ASSERT_EQ(r->SetReadSize(27, 0), S_OK);
  EXPECT_EQ(reader->readPath().SetOverlap(14), E_INVALIDARG);
  EXPECT_EQ(reader->readPath().SetOverlap(-1), E_INVALIDARG);
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 0u);
  ASSERT_EQ(r->SetReadSize(27, 0), S_OK);
  EXPECT_EQ(reader->readPath().SetOverlap(13), S_OK);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 1u);
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 13u);
}

// A change of overlap between two reads keeps the stream aligned: a larger overlap keeps the
// retained sectors in a larger buffer, a smaller one keeps as many of them as it holds, and
// the reads after either change go on where the stream was, on a drive whose later reads
// start late.
TEST_F(ReadFixture, ChangingTheOverlapKeepsTheStreamAligned) {
  Position(27, 1);
  std::vector<uint8_t> audio;
  auto read = [&](uint32_t sectors) {
    std::vector<uint8_t> buffer(sectors * kSector);
    uint32_t bytesRead = 0;
    ASSERT_EQ(r->ReadAudio(buffer.data(), sectors * kSector, &bytesRead), S_OK);
    ASSERT_EQ(bytesRead, sectors * kSector);
    audio.insert(audio.end(), buffer.begin(), buffer.end());
  };
  read(25);
  rig.drive().faults.constantOffset = -50;  // later than the first read
  read(25);
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 1u);

  ASSERT_EQ(r->SetReadSize(27, 3), S_OK);
  EXPECT_NE(reader->readPath().overlap().overlapBuffer, nullptr);
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 1u);
  rig.platform.commands.clear();
  read(21);
  EXPECT_EQ(rig.ReadCounts(), std::vector<uint32_t>{27});
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 3u);

  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 1u);
  read(25);
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 0, audio.size()));
  EXPECT_EQ(testing::ReportOf(*reader).unverifiedJoins, 0u);
}

}  // namespace
}  // namespace cdareader

namespace cdareader {
namespace {

// A drive seen to begin a read elsewhere stays one that may, for the rest of the disc: a later
// vote of reads that all began where asked does not make it trusted. A stream that then begins
// in silence and joins in silence is unproven, and when its one read with sound began off, the
// range ends not anchored rather than "clean" with its last sectors shifted.
TEST(Anchoring, ADriveSeenToJitterIsNotTrustedAfterALuckyVote) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {3000, 3000};
  spec.seed = 12;
  spec.trackAudio.resize(2);
  spec.trackAudio[1].leadingSilence = 100 * 588;  // sectors 3000 to 3099
  SimRig rig(sim::VirtualDisc::Generate(spec));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  std::vector<uint8_t> audio;
  // The drive probed, then a stream whose first read begins 8 bytes early: seen to jitter.
  ASSERT_EQ(r->SelectRange(0, 100), S_OK);
  testing::ReadRange(r, 75 * kSector);
  rig.drive().faults.scriptedStartErrors = {8};
  ASSERT_EQ(r->SelectRange(500, 100), S_OK);
  audio = testing::ReadRange(r, 75 * kSector);
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 500 * kSector, audio.size()));
  EXPECT_EQ(testing::ReportOf(*reader).jitter, CDAR_JITTER_SEEN);
  // A stream whose reads all begin where asked: its vote is unanimous.
  ASSERT_EQ(r->SelectRange(1000, 100), S_OK);
  audio = testing::ReadRange(r, 75 * kSector);
  EXPECT_EQ(testing::ReportOf(*reader).anchored, 1u);
  EXPECT_EQ(testing::ReportOf(*reader).jitter, CDAR_JITTER_SEEN);
  // Silence from 3060, sound from 3100 to the range's end at 3110; every read after the
  // first begins 4 bytes early.
  int reads = 0;
  rig.drive().faults.startErrorAt = [&](int64_t, uint32_t) -> std::optional<int32_t> {
    return reads++ == 0 ? 0 : 4;
  };
  ASSERT_EQ(r->SelectRange(3060, 50), S_OK);
  audio = testing::ReadRange(r, 75 * kSector);
  ASSERT_EQ(audio.size(), 50 * kSector);
  EXPECT_GT(reads, 1);
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_NE(audio, DiscBytes(*rig.disc, 3060 * kSector, audio.size()));  // the shift is there
  EXPECT_GT(report.silentJoins, 0u);
  EXPECT_TRUE(report.anchored == 0 || report.restarts > 0) << "said clean, yet shifted";
}

// Joins in silence at the end of one range, trusted for a drive known to begin where asked,
// are proof no more when the next range, going on with the stream, sees it begin elsewhere:
// the restart is counted in that range, at its start, where a host looks for it.
TEST(Anchoring, ARestartFromBeforeTheRangeIsCountedAtItsStart) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {2000, 2000};
  spec.seed = 16;
  spec.trackAudio.resize(2);
  spec.trackAudio[0].trailingSilence = 300 * 588;  // sectors 1700 to 1999
  SimRig rig(sim::VirtualDisc::Generate(spec));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SelectRange(0, 2000), S_OK);
  testing::ReadRange(r, 75 * kSector);
  CdarReadReport report = testing::ReportOf(*reader);
  ASSERT_EQ(report.jitter, CDAR_JITTER_ACCURATE);
  ASSERT_GT(report.silentJoins, 0u);
  ASSERT_EQ(report.restarts, 0u);
  // One read in the second range begins 8 bytes early.
  bool early = false;
  rig.drive().faults.startErrorAt = [&](int64_t lba, uint32_t) -> std::optional<int32_t> {
    if (early || lba < 2100) return std::nullopt;
    early = true;
    return 8;
  };
  ASSERT_EQ(r->SelectRange(2000, 2000), S_OK);
  testing::ReadRange(r, 75 * kSector);
  ASSERT_TRUE(early);
  report = testing::ReportOf(*reader);
  EXPECT_EQ(report.jitter, CDAR_JITTER_SEEN);
  ASSERT_GE(report.restarts, 1u);
  EXPECT_EQ(report.restartLbas[0], 2000u);
}

// A drive that keeps the last 1 MB it read, wherever it lies: reads that verify others come
// from the disc all the same. The vote on a stream's first read empties the cache first; its
// reads, served from there, would agree with the first read however it began.
TEST(CacheDefeat, AVoteReadsFromTheDiscPastTheCache) {
  SimRig rig(GenerateDisc({4000, 4000, 4000}));
  rig.drive().faults.cache = {sim::CacheKind::Recent, 446, 0};
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  // A stream elsewhere first: the cache is probed then, not between the next stream's first
  // read and its vote.
  ASSERT_EQ(r->SeekTrack(3, 0), S_OK);
  std::vector<uint8_t> before(27 * kSector);
  uint32_t read = 0;
  ASSERT_EQ(r->ReadAudio(before.data(), 27 * kSector, &read), S_OK);
  ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
  // The stream's first read begins 8 bytes early; every read after it where asked.
  rig.drive().faults.scriptedStartErrors = {8};
  std::vector<uint8_t> audio(100 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 4000 * kSector, audio.size()));
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_RECENT);
  EXPECT_GE(report.cacheSectors, 446u);
  EXPECT_GT(report.cacheDefeatCommands, 0u);
  EXPECT_EQ(report.anchored, 1u);
  EXPECT_EQ(report.jitter, CDAR_JITTER_SEEN);
}

// A drive that keeps one run of sectors, the last it read: a join whose read began beyond the
// overlap's reach is read again, and that read comes from the disc: the cache, which holds the
// failed read, is emptied first. Served from the cache it would fail alike, and the join would
// go unverified.
TEST(CacheDefeat, AJoinReadAgainComesFromTheDisc) {
  SimRig rig(GenerateDisc({4000, 4000, 4000}));
  rig.drive().faults.cache = {sim::CacheKind::Segment, 892, 0};
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
  std::vector<uint8_t> audio(26 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(audio.data(), 26 * kSector, &got), S_OK);  // the first read, voted on
  // Something else read far away (another program, the drive's own doing): the cache holds
  // that run now, and the next join's read comes from the disc. It begins 5000 bytes early,
  // beyond the overlap's reach.
  uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, 100, 0, 0, 1, 0xF8, 0, 0};
  std::vector<uint8_t> far(kSector);
  ASSERT_EQ(rig.drive().Execute(cdb, sizeof cdb, far.data(), kSector).status, sim::kStatusGood);
  bool early = false;
  rig.drive().faults.startErrorAt = [&](int64_t, uint32_t) -> std::optional<int32_t> {
    if (early) return std::nullopt;
    early = true;
    return 5000;
  };
  std::vector<uint8_t> rest(200 * kSector);
  ASSERT_EQ(r->ReadAudio(rest.data(), static_cast<uint32_t>(rest.size()), &got), S_OK);
  EXPECT_TRUE(early);
  EXPECT_EQ(rest, DiscBytes(*rig.disc, (4000 + 26) * kSector, rest.size()));
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_SEGMENT);
  EXPECT_EQ(report.unverifiedJoins, 0u);
  EXPECT_EQ(report.restarts, 0u);
  EXPECT_GT(report.reReads, 0u);
  EXPECT_GT(report.cacheDefeatCommands, 0u);
}

}  // namespace
}  // namespace cdareader
