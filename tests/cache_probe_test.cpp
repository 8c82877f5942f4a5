// What the library finds of a drive's cache, and that it then reads past it: caches of recent
// sectors from 75 KB to beyond what it measures, one cached run, read-ahead, on a long disc
// and on one of a single short track; the size found never below the cache's, and a secure
// read of a drive that corrupts now and then confirms only the disc's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "extract/cache_probe.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

TEST(CacheProbe, FindsTheCacheAndReadsPastIt) {
  struct Case {
    const char* name;
    uint32_t discSectors;
    sim::DriveCache cache;
    uint32_t kind;
    uint32_t most;  // the size found is at most this (0: any)
  } const cases[] = {
      {"no cache", 6000, {sim::CacheKind::None, 0, 0}, CDAR_CACHE_NONE, 0},
      {"75 KB of recent sectors", 6000, {sim::CacheKind::Recent, 32, 0}, CDAR_CACHE_RECENT, 160},
      {"1 MB of recent sectors", 6000, {sim::CacheKind::Recent, 446, 0}, CDAR_CACHE_RECENT, 1000},
      {"4 MB of recent sectors and read-ahead",
       12000,
       {sim::CacheKind::Recent, 1784, 100},
       CDAR_CACHE_RECENT,
       3800},
      {"8 MB of recent sectors", 12000, {sim::CacheKind::Recent, 3566, 0}, CDAR_CACHE_RECENT, 0},
      {"more than is measured", 12000, {sim::CacheKind::Recent, 6000, 0}, CDAR_CACHE_RECENT, 0},
      {"one cached run with read-ahead",
       6000,
       {sim::CacheKind::Segment, 892, 64},
       CDAR_CACHE_SEGMENT,
       0},
      // A disc of one track of 12 seconds: a small cache is found as small, so that the
      // track can be read past it.
      {"a short disc, 0.7 MB of recent sectors",
       900,
       {sim::CacheKind::Recent, 300, 0},
       CDAR_CACHE_RECENT,
       500},
      {"a short disc, 75 KB of recent sectors",
       900,
       {sim::CacheKind::Recent, 32, 0},
       CDAR_CACHE_RECENT,
       160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({c.discSectors}, 31));
    sim::DriveFaults& faults = rig.drive().faults;
    faults.cache = c.cache;
    faults.corruptionRate = 0.002;
    faults.c2 = sim::C2Mode::Absent;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    uint32_t granted = 0;
    ASSERT_EQ(r->SetTransferSize(222, &granted), S_OK);
    ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, CDAR_DEFAULT_RETRIES), S_OK);
    ASSERT_EQ(r->SelectRange(0, c.discSectors), S_OK);
    const std::vector<uint8_t> audio = testing::ReadRange(r, 75 * kSector);
    const CdarReadReport report = testing::ReportOf(*reader);
    EXPECT_EQ(report.cacheKind, c.kind);
    if (c.kind == CDAR_CACHE_RECENT) {
      // Too small a size would let a check read what the cache holds.
      EXPECT_GE(report.cacheSectors + report.readAheadSectors, c.cache.sectors + c.cache.readAhead);
      if (c.most > 0) {
        EXPECT_LE(report.cacheSectors, c.most);
      }
    }
    if (c.cache.readAhead > 0) {
      EXPECT_GT(report.readAheadSectors, 0u);
    }
    EXPECT_LE(report.readAheadSectors, c.cache.readAhead + 27);
    // Read securely past the cache: every sector confirmed, each the disc's.
    EXPECT_EQ(report.suspiciousSectors, 0u);
    EXPECT_EQ(report.confirmedSectors, c.discSectors);
    EXPECT_EQ(report.cacheNotEmptied, 0u);
    EXPECT_TRUE(audio == DiscBytes(*rig.disc, 0, size_t{c.discSectors} * kSector));
  }
}

// A drive that keeps one run may read on further than the probe saw it do: a read that
// begins within that reach of the one before goes on with its run, which still holds the
// sectors before it. Both are counted with the most it may read ahead.
TEST(CacheProbe, ARunGoesOnAsFarAsTheDriveMayReadAhead) {
  CacheModel model;
  model.kind = CacheKind::Segment;
  model.readAhead = 54;       // seen
  model.readAheadMost = 243;  // not seen
  ReadHistory history;
  history.Add(1000, 3);
  history.Add(1068, 3);  // within 243 sectors of the first read's end: the same run
  EXPECT_TRUE(MayBeCached(model, history, 1001, 1));
  history.Add(1500, 3);  // beyond: a run of its own, the cache emptied of the one before
  EXPECT_FALSE(MayBeCached(model, history, 1001, 1));
  EXPECT_TRUE(MayBeCached(model, history, 1700, 1));  // its own reach ahead
}

// A cache that holds more than the disc's audio beside a track cannot be emptied: no check
// proves anything, the sectors are suspicious and the report says why.
TEST(CacheProbe, ACacheLargerThanTheRestOfTheDiscIsSaid) {
  SimRig rig(GenerateDisc({900}, 32));
  rig.drive().faults.cache = {sim::CacheKind::Recent, 850, 0};
  rig.drive().faults.c2 = sim::C2Mode::Absent;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, 2), S_OK);
  ASSERT_EQ(r->SelectRange(0, 900), S_OK);
  const std::vector<uint8_t> audio = testing::ReadRange(r, 75 * kSector);
  EXPECT_EQ(audio.size(), 900 * kSector);
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_RECENT);
  EXPECT_GT(report.cacheNotEmptied, 0u);
  EXPECT_EQ(report.confirmedSectors, 0u);
  EXPECT_EQ(report.suspiciousSectors, 900u);
  EXPECT_EQ(report.anchored, 0u);
}

}  // namespace
}  // namespace cdareader
