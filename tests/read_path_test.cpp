// The host's reads and the sizes of each read command, on a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

// The read commands of a stream's first request of count sectors: it is read until three
// reads agree, with a one-sector read far away before each repetition to defeat the drive's
// cache.
std::vector<uint32_t> AnchoredFirst(uint32_t count, std::vector<uint32_t> after = {}) {
  std::vector<uint32_t> counts = {count, 1, count, 1, count};
  counts.insert(counts.end(), after.begin(), after.end());
  return counts;
}

// An object initialized on a drive with two long audio tracks, positioned at track 1.
struct ReadFixture : ::testing::Test {
  ReadFixture() : rig(GenerateDisc({3000, 3000})) {
    reader = rig.Initialized();
    r = reader->Interface();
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
// end of the buffer stays untouched.
TEST_F(ReadFixture, ABufferIsCutIntoRequests) {
  struct Case {
    uint32_t total, ov;
    std::vector<uint32_t> counts;
  };
  const Case cases[] = {{27, 0, AnchoredFirst(27, {15, 0})}, {31, 2, AnchoredFirst(29, {19, 4})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ov);
    Position(c.total, c.ov);
    std::vector<uint8_t> buffer(42 * kSector + 1000, 0xEE);
    uint32_t bytesRead = 0;
    ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 42 * kSector);
    EXPECT_EQ(rig.ReadCounts(), c.counts);
    for (size_t i = 42 * kSector; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    buffer.resize(42 * kSector);
    EXPECT_EQ(buffer, DiscBytes(*rig.disc, 0, 42 * kSector));
    EXPECT_EQ(reader->disc().rangePosition(), 42u);
  }
}

TEST_F(ReadFixture, BuffersSmallerThanASector) {
  Position(31, 2);
  uint8_t buffer[2000];
  uint32_t bytesRead = 9;
  ASSERT_EQ(r->ReadAudio(buffer, sizeof buffer, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_EQ(rig.ReadCounts(), AnchoredFirst(2));  // the first request after positioning
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 2u);
  rig.platform.commands.clear();
  bytesRead = 9;
  ASSERT_EQ(r->ReadAudio(buffer, 0, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
  EXPECT_TRUE(rig.platform.commands.empty());
}

TEST_F(ReadFixture, ARangeThatEndsInsideTheBuffer) {
  Position(27, 0, 1, 3000 - 10);  // 10 sectors left
  std::vector<uint8_t> buffer(27 * kSector);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 10 * kSector);
  EXPECT_EQ(rig.ReadCounts(), AnchoredFirst(10));
  ASSERT_EQ(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, 0u);
}

// With all the sectors left already retained, no command is sent. The read before reached
// past the range's end, into the next track, so a full overlap was retained; what is left of
// it after the range's last sector stays, for a range that continues the stream.
TEST_F(ReadFixture, TheLastSectorsComeFromTheOverlap) {
  Position(31, 2, 1, 3000 - 3);  // 3 sectors left
  std::vector<uint8_t> buffer(2 * kSector);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 2 * kSector, &bytesRead), S_OK);
  ASSERT_EQ(bytesRead, 2 * kSector);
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
}

TEST_F(ReadFixture, TheLastRetainedSectorsAreDeliveredWithoutACommandWhenTwoAreHeld) {
  Position(31, 2, 1, 3000 - 5);
  std::vector<uint8_t> buffer(4 * kSector);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 4 * kSector, &bytesRead), S_OK);  // 4 delivered, 1 held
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

// A stream's first read is read again (a far read before each repetition) until three reads
// start alike; the stream then starts where they did. When twelve reads give no three alike,
// the start read most often is taken, the first of them on a tie, and the stream is not
// anchored. Only that one content is kept while the reads go on: one copy, not one per read.
TEST_F(ReadFixture, AStreamStartsWhereMostFirstReadsStart) {
  struct Case {
    const char* name;
    std::vector<int32_t> starts;  // the start errors of the first read's repetitions, bytes
    int32_t shift;                // where the stream starts, bytes early
    bool anchored;
  } const cases[] = {
      {"three alike at once", {8, 8, 8}, 8, true},
      {"the third content to come is read three times", {4, 100, -36, -36, 4, -36}, -36, true},
      {"no three alike: the most often read",
       {20, 40, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220},
       40,
       false},
      {"no three alike, a tie: the first of them",
       {12, 24, 24, 12, 48, 60, 72, 84, 96, 108, 120, 132},
       12,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The far reads between the repetitions start where the drive is told to: at 0.
    std::vector<int32_t> script;
    for (int32_t start : c.starts) {
      if (!script.empty()) script.push_back(0);
      script.push_back(start);
    }
    SimRig rig(GenerateDisc({3000, 3000}));
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
    ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
    rig.drive().faults.scriptedStartErrors = script;  // from the next read command on
    // The first read is of 25 new sectors and the overlap after them: its copies are of 26.
    int copies = 0;
    rig.platform.allocationFails = [&](size_t bytes, uint64_t) {
      copies += bytes == 26 * kSector;
      return false;
    };
    std::vector<uint8_t> audio(100 * kSector);
    uint32_t got = 0;
    ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
    EXPECT_EQ(audio, DiscBytes(*rig.disc, 3000 * kSector - c.shift, audio.size()));
    EXPECT_EQ(testing::ReportOf(*reader).anchored, c.anchored ? 1u : 0u);
    EXPECT_EQ(testing::ReportOf(*reader).reReads, c.starts.size() - 1);
    EXPECT_EQ(copies, 1);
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
    return sim::CheckCondition(3, 0x11);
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

TEST_F(ReadFixture, MissingMemoryFailsTheRequestAndChangesNothing) {
  struct Case {
    const char* name;
    size_t bytes;  // the allocation that fails
    bool needsBackwardMatch;
  };
  const Case cases[] = {{"overlap buffer", 2 * kSector, false},
                        {"work buffer", 31 * kSector, false},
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
    if (c.needsBackwardMatch) {
      // Prime, then a late read needs the shift buffer.
      ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
      rig.drive().faults.constantOffset = -100;
    }
    const uint32_t position = reader->disc().rangePosition();
    const uint32_t retained = reader->readPath().overlap().retainedSectors;
    rig.platform.allocationFails = [&](size_t bytes, uint64_t) { return bytes == c.bytes; };
    EXPECT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), E_FAIL);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(reader->disc().rangePosition(), position);
    EXPECT_EQ(reader->readPath().overlap().retainedSectors, retained);
    EXPECT_FALSE(reader->readPath().busy);
    rig.platform.allocationFails = nullptr;
    ASSERT_EQ(r->ReadAudio(buffer.data(), 27 * kSector, &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 27 * kSector);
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
    return fail && bytes == 44 * kSector;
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
  // The overlap buffer, the work buffer (23 new sectors and 2 of overlap at each end), the
  // one copy of the anchoring reads, which agree (25 sectors), and the shift buffer.
  EXPECT_EQ(sizes, (std::vector<size_t>{2 * kSector, 27 * kSector, 25 * kSector, 2 * kSector}));

  // 40 new sectors and the overlap of 2 at each end: one buffer of 44 sectors.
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
  EXPECT_EQ(sizes, (std::vector<size_t>{44 * kSector, 44 * kSector}));
  EXPECT_EQ(rig.platform.LiveAllocations(), live);
  // The stream went on across the failure and the change of size: 21 x 23 + 5 x 40 sectors,
  // from a drive reading 100 bytes late since the second request.
  EXPECT_EQ(audio, DiscBytes(*rig.disc, 0, audio.size()));
  EXPECT_EQ(audio.size(), (21 * 23 + 5 * 40) * kSector);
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
  rig.drive().faults.constantOffset = -50;  // later than the first read: needs the shift buffer
  read(25);
  ASSERT_NE(reader->readPath().overlap().shiftBuffer, nullptr);
  ASSERT_EQ(reader->readPath().overlap().retainedSectors, 1u);

  ASSERT_EQ(r->SetReadSize(27, 3), S_OK);
  EXPECT_NE(reader->readPath().overlap().overlapBuffer, nullptr);
  EXPECT_EQ(reader->readPath().overlap().shiftBuffer, nullptr);  // allocated again at need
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
