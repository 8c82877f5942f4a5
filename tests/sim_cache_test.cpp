// The simulated drive's caches: what each kind holds after the reads the engine sends, which
// reads it serves, with which bytes and start errors, and what a read it cannot serve from
// there does. Scripted start errors tell the reads apart: every sector's bytes show the start
// error of the read from the disc that delivered it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "command_blocks.h"
#include "sim/simulated_drive.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

using cdareader::testing::ReadCdBlock;

constexpr uint32_t kSector = 2352;

struct CacheDrive : ::testing::Test {
  CacheDrive() {
    GeneratedDiscSpec spec;
    spec.trackSectors = {3000};
    spec.seed = 11;
    disc = VirtualDisc::Generate(spec);
    drive.disc = disc;
    // Each read from the disc starts at its own error, in whole samples: 4, 8, 12, ...
    for (int32_t i = 1; i <= 64; ++i) drive.faults.scriptedStartErrors.push_back(4 * i);
  }
  // A READ CD of count sectors at lba; fails the test unless it succeeds.
  std::vector<uint8_t> Read(uint32_t lba, uint32_t count) {
    std::vector<uint8_t> cdb = ReadCdBlock(lba, count);
    std::vector<uint8_t> data(size_t{count} * kSector);
    const CommandResult result =
        drive.Execute(cdb.data(), cdb.size(), data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(result.status, kStatusGood);
    return data;
  }
  // The disc's bytes of count sector slots from lba for a read that started error bytes early.
  std::vector<uint8_t> Disc(int64_t lba, uint32_t count, int32_t error) const {
    std::vector<uint8_t> out(size_t{count} * kSector);
    disc->ReadBytes(lba * kSector - error, out.data(), out.size());
    return out;
  }
  // Sector i of a reply.
  static std::vector<uint8_t> SectorOf(const std::vector<uint8_t>& data, uint32_t i) {
    return {data.begin() + i * kSector, data.begin() + (i + 1) * kSector};
  }
  std::vector<int64_t> Held() const { return drive.cacheContents().Lbas(); }
  static std::vector<int64_t> Run(int64_t first, int64_t count) {
    std::vector<int64_t> lbas;
    for (int64_t i = 0; i < count; ++i) lbas.push_back(first + i);
    return lbas;
  }
  static std::vector<int64_t> Join(std::vector<std::vector<int64_t>> parts) {
    std::vector<int64_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  std::shared_ptr<VirtualDisc> disc;
  SimulatedDrive drive;
};

// --- Recent ---

TEST_F(CacheDrive, RecentServesAnEarlierReadWithTheBytesItDelivered) {
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(100, 4);  // start error 4
  Read(500, 4);  // 8
  EXPECT_EQ(Read(100, 4), Disc(100, 4, 4));
  EXPECT_EQ(drive.cacheHits, 1u);
  EXPECT_EQ(drive.physicalReads, 2u);
  EXPECT_EQ(drive.startErrors.back(), 4);
  // The hit used no start error: the next read from the disc takes the third.
  EXPECT_EQ(Read(900, 1), Disc(900, 1, 12));
}

TEST_F(CacheDrive, RecentDropsTheLeastRecentlyFilledOrServedSlotsBeyondItsSize) {
  drive.faults.cache = {CacheKind::Recent, 8, 0};
  Read(100, 4);
  Read(200, 4);
  EXPECT_EQ(Held(), Join({Run(100, 4), Run(200, 4)}));
  Read(100, 1);  // served: 100 is now the most recent
  EXPECT_EQ(Held(), Join({Run(101, 3), Run(200, 4), {100}}));
  Read(300, 2);  // 101 and 102 go
  EXPECT_EQ(Held(), Join({{103}, Run(200, 4), {100}, Run(300, 2)}));
  EXPECT_EQ(drive.cacheHits, 1u);
  // A dropped slot is read from the disc again, with a new start error.
  EXPECT_EQ(Read(101, 1), Disc(101, 1, 16));
  EXPECT_EQ(drive.cacheHits, 1u);
}

TEST_F(CacheDrive, RandomJitterStaysWithTheCachedSlots) {
  drive.faults.scriptedStartErrors.clear();
  drive.faults.jitterBytes = 300;
  drive.faults.jitterInSamples = true;
  drive.faults.jitterSeed = 5;
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  for (uint32_t lba = 100; lba < 1000; lba += 100) {
    SCOPED_TRACE(lba);
    const std::vector<uint8_t> first = Read(lba, 6);
    const int32_t error = drive.startErrors.back();
    EXPECT_EQ(error % 4, 0);
    EXPECT_EQ(first, Disc(lba, 6, error));
    EXPECT_EQ(Read(lba, 6), first);
    EXPECT_EQ(drive.startErrors.back(), error);
  }
  EXPECT_EQ(drive.cacheHits, 9u);
}

// --- Segment ---

TEST_F(CacheDrive, ASegmentServesReadsThatStartInsideAndIsEmptiedByOneElsewhere) {
  drive.faults.cache = {CacheKind::Segment, 16, 0};
  Read(100, 8);  // 4
  EXPECT_EQ(Read(104, 4), Disc(104, 4, 4));
  EXPECT_EQ(drive.cacheHits, 1u);
  Read(500, 2);  // 8: the segment now holds this read alone
  EXPECT_EQ(Held(), Run(500, 2));
  EXPECT_EQ(Read(100, 1), Disc(100, 1, 12));
  EXPECT_EQ(drive.cacheHits, 1u);
}

TEST_F(CacheDrive, ASegmentKeepsTheLastSectorsOfALongReadAndItsReadAhead) {
  drive.faults.cache = {CacheKind::Segment, 6, 0};
  Read(100, 10);
  EXPECT_EQ(Held(), Run(104, 6));
  drive.faults.cache = {CacheKind::Segment, 6, 4};
  Read(300, 10);
  EXPECT_EQ(Held(), Run(308, 6));
}

// --- Read-ahead ---

TEST_F(CacheDrive, ReadAheadServesTheNextSectorsAtTheSameStartError) {
  drive.faults.cache = {CacheKind::None, 0, 8};
  Read(100, 4);                    // 4
  EXPECT_EQ(Held(), Run(104, 8));  // the requested sectors are not kept
  EXPECT_EQ(drive.readAheadSectors, 8u);
  EXPECT_EQ(drive.discSectors, 12u);
  EXPECT_EQ(Read(104, 4), Disc(104, 4, 4));
  EXPECT_EQ(drive.cacheHits, 1u);
  EXPECT_EQ(Held(), Run(104, 8));  // a hit changes nothing
  EXPECT_EQ(Read(100, 1), Disc(100, 1, 8));
  EXPECT_EQ(Held(), Run(101, 8));  // the buffer holds the last read's read-ahead alone
}

TEST_F(CacheDrive, ReadAheadStopsWhereTheDriveStopsReading) {
  drive.faults.cache = {CacheKind::Recent, 64, 20};
  drive.faults.leadOutReadable = 10;
  Read(3002, 4);  // the drive reads up to 3009
  EXPECT_EQ(Held(), Run(3002, 8));
  EXPECT_EQ(drive.readAheadSectors, 4u);
  // Without a cache the buffer holds that much read-ahead alone: none of the read, nothing
  // of the read before.
  drive.faults.cache = {CacheKind::None, 0, 8};
  Read(100, 4);
  EXPECT_EQ(Held(), Run(104, 8));
  Read(3000, 7);
  EXPECT_EQ(Held(), Run(3007, 3));
}

TEST_F(CacheDrive, RecentHoldsTheReadAheadAfterTheRead) {
  drive.faults.cache = {CacheKind::Recent, 10, 4};
  Read(100, 8);
  EXPECT_EQ(Held(), Run(102, 10));  // the read-ahead came last: 100 and 101 went
}

// --- Reads that meet the cache's edge ---

TEST_F(CacheDrive, AReadThatStartsInsideContinuesFromTheDiscWithoutANewStartError) {
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(100, 8);  // 4
  const std::vector<uint8_t> data = Read(104, 10);
  EXPECT_EQ(data, Disc(104, 10, 4));
  EXPECT_EQ(drive.cacheHits, 1u);
  EXPECT_EQ(drive.physicalReads, 2u);
  EXPECT_EQ(drive.discSectors, 14u);
  EXPECT_EQ(Held(), Run(100, 14));
  EXPECT_EQ(Read(900, 1), Disc(900, 1, 8));  // the second scripted error is still unused
}

// The continuation goes on from the last sector served, whichever read filled it.
TEST_F(CacheDrive, AContinuationFollowsTheLastSectorServed) {
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(100, 4);  // 4
  Read(104, 4);  // 8: 104 was not held, so this read came from the disc
  const std::vector<uint8_t> data = Read(100, 12);
  for (uint32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SectorOf(data, i), Disc(100 + i, 1, i < 4 ? 4 : 8));
  }
  EXPECT_EQ(drive.startErrors.back(), 4);  // the error of the first sector delivered
}

TEST_F(CacheDrive, AReadThatStartsOutsideIsReadFromTheDiscEvenWhereSectorsAreHeld) {
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(104, 4);  // 4
  EXPECT_EQ(Read(100, 8), Disc(100, 8, 8));
  EXPECT_EQ(drive.cacheHits, 0u);
  EXPECT_EQ(drive.physicalReads, 2u);
  EXPECT_EQ(Read(104, 1), Disc(104, 1, 8));  // the slot now holds the second read's bytes
  EXPECT_EQ(drive.cacheHits, 1u);
}

TEST_F(CacheDrive, WithoutACacheEveryReadComesFromTheDisc) {
  Read(100, 4);
  EXPECT_EQ(Read(100, 4), Disc(100, 4, 8));
  EXPECT_EQ(drive.cacheHits, 0u);
  EXPECT_TRUE(Held().empty());
}

TEST_F(CacheDrive, AFailedReadLeavesTheCacheAndClearingEmptiesIt) {
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(100, 4);
  drive.faults.failAllReads = true;
  std::vector<uint8_t> cdb = ReadCdBlock(200, 4), data(4 * kSector);
  EXPECT_EQ(drive.Execute(cdb.data(), cdb.size(), data.data(), 4 * kSector).status,
            kStatusCheckCondition);
  EXPECT_EQ(drive.mediumErrors, 1u);
  drive.faults.failAllReads = false;
  EXPECT_EQ(Held(), Run(100, 4));
  drive.ClearCache();
  EXPECT_TRUE(Held().empty());
  EXPECT_EQ(Read(100, 4), Disc(100, 4, 8));
  EXPECT_EQ(drive.cacheHits, 0u);
}

// Other read forms share the cache: READ(10) is served with what READ CD delivered.
TEST_F(CacheDrive, EveryReadFormMeetsTheSameCache) {
  drive.acceptedReads = kReadCd | kRead10;
  drive.faults.cache = {CacheKind::Recent, 64, 0};
  Read(100, 4);
  const std::vector<uint8_t> cdb = {0x28, 0, 0, 0, 0, 100, 0, 0, 4, 0};
  std::vector<uint8_t> data(4 * kSector);
  ASSERT_EQ(drive.Execute(cdb.data(), cdb.size(), data.data(), 4 * kSector).status, kStatusGood);
  EXPECT_EQ(data, Disc(100, 4, 4));
  EXPECT_EQ(drive.cacheHits, 1u);
}

}  // namespace
}  // namespace cdareader::sim
