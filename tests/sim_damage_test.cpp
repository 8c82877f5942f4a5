// Sectors the simulated drive delivers wrong and what its C2 error pointers say of them:
// transient corruption, damaged stretches (wrong bytes, sectors never read right, medium
// errors naming the sector) and the READ CD error fields of 294 and 296 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "command_blocks.h"
#include "sim/simulated_drive.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

using cdareader::testing::ReadCdBlock;

constexpr uint32_t kSector = 2352;
constexpr uint8_t kAudioOnly = 0xF8;
constexpr uint8_t kWithC2 = 0xFA;
constexpr uint8_t kWithC2AndBlock = 0xFC;

// One sector of a reply: its audio and its error field.
struct Slot {
  std::vector<uint8_t> audio;
  std::vector<uint8_t> errors;
};

struct FaultyDrive : ::testing::Test {
  FaultyDrive() {
    GeneratedDiscSpec spec;
    spec.trackSectors = {3000};
    spec.seed = 17;
    disc = VirtualDisc::Generate(spec);
    drive.disc = disc;
  }
  // A READ CD of count sectors at lba with the given byte 9, split into its sectors.
  CommandResult Read(uint32_t lba, uint32_t count, uint8_t fields = kAudioOnly) {
    const uint32_t unit = kSector + ErrorBytes(fields);
    std::vector<uint8_t> cdb = ReadCdBlock(lba, count, fields);
    std::vector<uint8_t> data(size_t{count} * unit);
    const CommandResult result =
        drive.Execute(cdb.data(), cdb.size(), data.data(), static_cast<uint32_t>(data.size()));
    slots.clear();
    if (result.status != kStatusGood) return result;
    for (uint32_t i = 0; i < count; ++i) {
      const auto at = data.begin() + i * unit;
      slots.push_back({{at, at + kSector}, {at + kSector, at + unit}});
    }
    return result;
  }
  static uint32_t ErrorBytes(uint8_t fields) {
    return fields == kWithC2 ? 294 : fields == kWithC2AndBlock ? 296 : 0;
  }
  std::vector<uint8_t> Disc(int64_t lba, int32_t error) const {
    std::vector<uint8_t> out(kSector);
    disc->ReadBytes(lba * kSector - error, out.data(), out.size());
    return out;
  }
  // The places where slot i of the last read differs from the disc at the read's error.
  std::vector<size_t> WrongPlaces(uint32_t lba, size_t i) const {
    const std::vector<uint8_t> truth = Disc(lba + i, drive.startErrors.back());
    std::vector<size_t> places;
    for (size_t k = 0; k < kSector; ++k)
      if (slots[i].audio[k] != truth[k]) places.push_back(k);
    return places;
  }
  // The audio bytes slot i's C2 bits flag.
  std::vector<size_t> FlaggedPlaces(size_t i) const {
    std::vector<size_t> places;
    for (size_t k = 0; k < kSector; ++k)
      if (slots[i].errors[k / 8] & (0x80 >> (k % 8))) places.push_back(k);
    return places;
  }
  static void ExpectCheck(const CommandResult& result, uint8_t key, uint8_t asc) {
    EXPECT_EQ(result.status, kStatusCheckCondition);
    EXPECT_EQ(result.sense[2] & 0x0F, key);
    EXPECT_EQ(result.sense[12], asc);
  }

  std::shared_ptr<VirtualDisc> disc;
  SimulatedDrive drive;
  std::vector<Slot> slots;
};

// --- Transient corruption ---

// Each read draws afresh for each sector: about the rate's share of the sectors come back
// wrong, 1 to 4 bytes of each, most reads of any sector right, and the C2 bits flag exactly
// the wrong bytes.
TEST_F(FaultyDrive, CorruptionIsTransientPerSectorAndFlaggedBitForBit) {
  drive.faults.corruptionRate = 0.05;
  drive.faults.corruptionSeed = 3;
  drive.faults.constantOffset = 588;
  const uint32_t reads = 200, count = 20;
  std::vector<uint32_t> wrongOf(count, 0);
  uint64_t wrong = 0;
  for (uint32_t r = 0; r < reads; ++r) {
    ASSERT_EQ(Read(1000, count, kWithC2).status, kStatusGood);
    for (uint32_t i = 0; i < count; ++i) {
      const std::vector<size_t> places = WrongPlaces(1000, i);
      EXPECT_EQ(places, FlaggedPlaces(i)) << "read " << r << " sector " << i;
      if (places.empty()) continue;
      EXPECT_LE(places.size(), 4u);
      ++wrong;
      ++wrongOf[i];
    }
  }
  EXPECT_GT(wrong, 140u);  // 200 expected of 4,000
  EXPECT_LT(wrong, 260u);
  EXPECT_EQ(drive.corruptedSectors, wrong);
  EXPECT_EQ(drive.c2FlaggedSectors, wrong);
  EXPECT_GT(drive.corruptedReads, 0u);
  EXPECT_LE(drive.corruptedReads, reads);
  for (uint32_t i = 0; i < count; ++i) EXPECT_LT(wrongOf[i], reads / 4) << i;
}

TEST_F(FaultyDrive, AReadWithoutCorruptionIsTheDisc) {
  ASSERT_EQ(Read(1000, 10, kWithC2).status, kStatusGood);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(WrongPlaces(1000, i).empty());
    EXPECT_TRUE(FlaggedPlaces(i).empty());
  }
  EXPECT_EQ(drive.c2FlaggedSectors, 0u);
}

// A cached slot is delivered as it was read: its wrong bytes and its C2 bits, asked for only
// now.
TEST_F(FaultyDrive, ACachedSlotKeepsItsWrongBytesAndItsC2Bits) {
  drive.faults.corruptionRate = 1.0;
  drive.faults.cache = {CacheKind::Recent, 16, 0};
  ASSERT_EQ(Read(500, 4).status, kStatusGood);
  const std::vector<Slot> first = slots;
  std::vector<std::vector<size_t>> wrong;
  for (size_t i = 0; i < 4; ++i) wrong.push_back(WrongPlaces(500, i));
  ASSERT_EQ(Read(500, 4, kWithC2).status, kStatusGood);
  EXPECT_EQ(drive.cacheHits, 1u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(slots[i].audio, first[i].audio);
    EXPECT_FALSE(wrong[i].empty());
    EXPECT_EQ(FlaggedPlaces(i), wrong[i]);
  }
  EXPECT_EQ(drive.corruptedSectors, 4u);  // delivered wrong by the read from the disc
  EXPECT_EQ(drive.cachedWrongSectors, 4u);
}

// --- Damaged stretches ---

// Reads of a damaged stretch differ from one another: a burst of 1 to 64 bytes at a fresh
// place each time, over the disc's bytes at the read's start error, flagged exactly.
TEST_F(FaultyDrive, DamagedSectorsComeBackWrongDifferentlyEachRead) {
  drive.faults.damage = {{2000, 2003, 0.6}};
  drive.faults.damageSeed = 8;
  drive.faults.constantOffset = -1176;
  std::set<std::vector<uint8_t>> versions;
  uint64_t wrong = 0, reads = 0;
  for (int r = 0; r < 300; ++r) {
    if (Read(1998, 8, kWithC2).status != kStatusGood) continue;
    ++reads;
    for (uint32_t i = 0; i < 8; ++i) {
      const std::vector<size_t> places = WrongPlaces(1998, i);
      EXPECT_EQ(places, FlaggedPlaces(i));
      const bool damaged = i >= 2 && i < 6;
      if (!damaged) {
        EXPECT_TRUE(places.empty()) << i;
        continue;
      }
      if (places.empty()) continue;
      ++wrong;
      EXPECT_LE(places.back() - places.front(), 63u);
      if (i == 2) versions.insert(slots[i].audio);
    }
  }
  EXPECT_GT(reads, 150u);
  EXPECT_EQ(drive.damagedSectors, wrong);
  EXPECT_GT(wrong, reads * 4 * 45 / 100);  // 0.6 of each read, and more where never right
  EXPECT_GT(versions.size(), reads / 3);
}

// A seeded share (rate / 4) of a stretch's sectors is never read right, the same sectors
// however they are read; the others are read right now and then.
TEST_F(FaultyDrive, SomeDamagedSectorsAreNeverReadRight) {
  auto alwaysWrong = [&](uint64_t seed, uint32_t perRead) {
    SimulatedDrive other(disc);
    other.faults.damage = {{1000, 1199, 0.8}};
    other.faults.damageSeed = seed;
    std::vector<uint32_t> wrongCount(200, 0), readCount(200, 0);
    for (int pass = 0; pass < 40; ++pass) {
      for (uint32_t lba = 1000; lba < 1200; lba += perRead) {
        std::vector<uint8_t> cdb = ReadCdBlock(lba, perRead);
        std::vector<uint8_t> data(size_t{perRead} * kSector);
        if (other.Execute(cdb.data(), cdb.size(), data.data(), static_cast<uint32_t>(data.size()))
                .status != kStatusGood)
          continue;
        for (uint32_t i = 0; i < perRead; ++i) {
          const std::vector<uint8_t> truth = Disc(lba + i, 0);
          ++readCount[lba - 1000 + i];
          wrongCount[lba - 1000 + i] +=
              !std::equal(truth.begin(), truth.end(), data.begin() + i * kSector);
        }
      }
    }
    std::set<uint32_t> never;
    for (uint32_t k = 0; k < 200; ++k) {
      EXPECT_GT(readCount[k], 10u) << k;
      if (wrongCount[k] == readCount[k]) never.insert(1000 + k);
    }
    return never;
  };
  const std::set<uint32_t> never = alwaysWrong(21, 1);
  EXPECT_GT(never.size(), 20u);  // 40 expected of 200
  EXPECT_LT(never.size(), 60u);
  EXPECT_EQ(alwaysWrong(21, 5), never);
  EXPECT_NE(alwaysWrong(22, 1), never);
}

// About rate / 10 of the reads of each damaged sector fail the command with MEDIUM ERROR,
// the fixed sense valid and its information field naming the sector.
TEST_F(FaultyDrive, ADamagedSectorFailsTheReadNamingItself) {
  drive.faults.damage = {{1500, 1500, 1.0}};
  drive.faults.damageSeed = 4;
  uint32_t failures = 0;
  for (int r = 0; r < 1000; ++r) {
    const CommandResult result = Read(1496, 8);
    if (result.status == kStatusGood) continue;
    ++failures;
    ExpectCheck(result, 3, 0x11);
    EXPECT_EQ(result.sense[0], 0xF0);
    EXPECT_EQ(std::vector<uint8_t>(result.sense + 3, result.sense + 7),
              (std::vector<uint8_t>{0, 0, 0x05, 0xDC}));  // 1500
    EXPECT_EQ(result.transferred, 0u);
  }
  EXPECT_GT(failures, 60u);
  EXPECT_LT(failures, 140u);
  EXPECT_EQ(drive.mediumErrors, failures);
  EXPECT_EQ(drive.physicalReads, 1000u);
  // Reads that miss the stretch never fail.
  for (int r = 0; r < 100; ++r) EXPECT_EQ(Read(1501, 8).status, kStatusGood);
}

// --- C2 error pointers ---

// The reply interleaves each sector's audio with its error field; 296 bytes end with the block
// error byte (the OR of the 294) and a pad byte. The transfer is cut to the buffer.
TEST_F(FaultyDrive, TheErrorFieldsFollowEachSector) {
  drive.faults.corruptionRate = 0.5;
  struct Case {
    uint8_t fields;
    uint32_t unit;
  } const cases[] = {{kAudioOnly, 2352}, {kWithC2, 2646}, {kWithC2AndBlock, 2648}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fields));
    const CommandResult result = Read(700, 6, c.fields);
    ASSERT_EQ(result.status, kStatusGood);
    EXPECT_EQ(result.transferred, 6 * c.unit);
    bool someFlagged = false;
    for (size_t i = 0; i < 6; ++i) {
      ASSERT_EQ(slots[i].errors.size(), c.unit - 2352);
      if (c.fields == kAudioOnly) continue;
      EXPECT_EQ(WrongPlaces(700, i), FlaggedPlaces(i));
      someFlagged |= !FlaggedPlaces(i).empty();
      if (c.fields != kWithC2AndBlock) continue;
      uint8_t block = 0;
      for (size_t k = 0; k < 294; ++k) block |= slots[i].errors[k];
      EXPECT_EQ(slots[i].errors[294], block);
      EXPECT_EQ(slots[i].errors[295], 0);
    }
    if (c.fields != kAudioOnly) {
      EXPECT_TRUE(someFlagged);
    }
  }
  // A buffer of two sectors and a part of the third takes that much.
  std::vector<uint8_t> cdb = ReadCdBlock(700, 6, kWithC2AndBlock);
  std::vector<uint8_t> data(6 * 2648, 0xEE);
  const uint32_t room = 2 * 2648 + 2400;
  EXPECT_EQ(drive.Execute(cdb.data(), cdb.size(), data.data(), room).transferred, room);
  EXPECT_EQ(data[room], 0xEE);
}

// Without C2 pointers the capabilities page says so and READ CD refuses the error field;
// with them it sets the bit. Byte 9's other values and any sub-channel stay refused.
TEST_F(FaultyDrive, C2PointersAreOfferedUnlessAbsent) {
  auto pageByte5 = [&]() {
    const std::vector<uint8_t> cdb = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 36, 0};
    std::vector<uint8_t> data(36);
    EXPECT_EQ(drive.Execute(cdb.data(), cdb.size(), data.data(), 36).status, kStatusGood);
    return data[8 + 5];
  };
  for (const C2Mode mode : {C2Mode::Honest, C2Mode::Partial}) {
    drive.faults.c2 = mode;
    EXPECT_EQ(pageByte5(), 0x73);
    EXPECT_EQ(Read(10, 1, kWithC2).status, kStatusGood);
    EXPECT_EQ(Read(10, 1, kWithC2AndBlock).status, kStatusGood);
  }
  drive.faults.c2 = C2Mode::Absent;
  EXPECT_EQ(pageByte5(), 0x63);
  const uint32_t before = drive.readCommands;
  ExpectCheck(Read(10, 1, kWithC2), 5, 0x24);
  ExpectCheck(Read(10, 1, kWithC2AndBlock), 5, 0x24);
  EXPECT_EQ(drive.readCommands, before);
  EXPECT_EQ(Read(10, 1, kAudioOnly).status, kStatusGood);
  drive.faults.c2 = C2Mode::Honest;
  for (const uint8_t fields : {0x10, 0xF0, 0xF9, 0xFB, 0xFE, 0x78}) {
    SCOPED_TRACE(int(fields));
    ExpectCheck(Read(10, 1, fields), 5, 0x24);
  }
  std::vector<uint8_t> cdb = ReadCdBlock(10, 1, kWithC2);
  cdb[10] = 0x04;  // corrected R-W sub-channel: never given
  std::vector<uint8_t> data(2646 + 96);
  ExpectCheck(drive.Execute(cdb.data(), cdb.size(), data.data(), 2646), 5, 0x24);
  cdb[10] = 0x01;  // raw P-W, refused by a drive that does not give it
  drive.faults.rawPwRefused = true;
  ExpectCheck(drive.Execute(cdb.data(), cdb.size(), data.data(), 2646 + 96), 5, 0x24);
  drive.faults.rawPwRefused = false;
  EXPECT_EQ(drive.Execute(cdb.data(), cdb.size(), data.data(), 2646 + 96).status, kStatusGood);
}

// A partial C2 leaves a share of the wrong sectors unflagged and flags the others exactly; a
// share of 1 flags nothing at all.
TEST_F(FaultyDrive, PartialC2LeavesSomeWrongSectorsUnflagged) {
  for (const double share : {0.4, 1.0}) {
    SCOPED_TRACE(share);
    drive = SimulatedDrive(disc);
    drive.faults.corruptionRate = 0.3;
    drive.faults.c2 = C2Mode::Partial;
    drive.faults.c2MissShare = share;
    drive.faults.c2Seed = 6;
    uint32_t wrong = 0, unflagged = 0;
    for (int r = 0; r < 100; ++r) {
      ASSERT_EQ(Read(300, 10, kWithC2).status, kStatusGood);
      for (size_t i = 0; i < 10; ++i) {
        const std::vector<size_t> places = WrongPlaces(300, i), flagged = FlaggedPlaces(i);
        if (places.empty()) {
          EXPECT_TRUE(flagged.empty());
          continue;
        }
        ++wrong;
        if (flagged.empty())
          ++unflagged;
        else
          EXPECT_EQ(flagged, places);
      }
    }
    ASSERT_GT(wrong, 200u);
    if (share == 1.0) {
      EXPECT_EQ(unflagged, wrong);
      EXPECT_EQ(drive.c2FlaggedSectors, 0u);
    } else {
      EXPECT_GT(unflagged, wrong * 3 / 10);
      EXPECT_LT(unflagged, wrong * 5 / 10);
      EXPECT_EQ(drive.c2FlaggedSectors, wrong - unflagged);
    }
  }
}

// The forms without an error field deliver the same wrong bytes, 2352 bytes a sector.
TEST_F(FaultyDrive, OtherReadFormsDeliverAudioAlone) {
  drive.acceptedReads = kAllReadForms;
  drive.faults.corruptionRate = 1.0;
  const std::vector<uint8_t> cdb = {0xD8, 0, 0, 0, 0x03, 0x20, 0, 0, 0, 2, 0, 0};  // 800, 2
  std::vector<uint8_t> data(2 * kSector + 10, 0xEE);
  const CommandResult result =
      drive.Execute(cdb.data(), cdb.size(), data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_EQ(result.status, kStatusGood);
  EXPECT_EQ(result.transferred, 2 * kSector);
  EXPECT_NE(std::vector<uint8_t>(data.begin(), data.begin() + kSector), Disc(800, 0));
  EXPECT_EQ(drive.corruptedSectors, 2u);
  EXPECT_EQ(drive.c2FlaggedSectors, 0u);
}

}  // namespace
}  // namespace cdareader::sim
