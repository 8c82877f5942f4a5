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
      {0x000200, 0},           // 00:02:00 is LBA 0
      {0x00014A, 0},           // 00:01:74: before LBA 0
      {0x000000, 0},           // 00:00:00
      {0x0001FF, 0},           // the largest value below 0x200
      {0x000201, 1},           // 00:02:01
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
      {0, 0x000000},         {27, 0x00001B},
      {74, 0x00004A},        {75, 0x000100},
      {100, 0x000119},       {4499, 0x003B4A},
      {4500, 0x010000},      {4500 + 2 * 75 + 10, 0x01020A},
      {74 * 4500, 0x4A0000}, {255 * 4500 + 59 * 75 + 74, 0xFF3B4A},  // the largest exact count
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
