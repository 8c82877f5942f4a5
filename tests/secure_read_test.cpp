// Secure mode: every sector confirmed by two reads from the disc that agree, or by the drive's
// C2 error pointers once they agreed with compared reads on the disc; re-reads only where reads
// differ; the sectors no two reads agreed on reported where they lie; the C2 bits of what was
// delivered handed to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "extract/secure_read.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

struct Rip {
  std::vector<uint8_t> audio;
  CdarReadReport report;
  uint64_t driveSectors = 0;  // sectors the drive read from the disc
};

// Reads [start, start + sectors) in secure mode (or as mode says) in pieces of 75 sectors.
Rip Read(SimRig& rig, ReaderPtr& reader, uint32_t start, uint32_t sectors,
         uint32_t mode = CDAR_READ_SECURE, uint32_t retries = CDAR_DEFAULT_RETRIES) {
  ICdAudioReader2* r = reader->Interface2();
  EXPECT_EQ(r->SetReadMode(mode, retries), S_OK);
  EXPECT_EQ(r->SelectRange(start, sectors), S_OK);
  const uint64_t before = rig.drive().discSectors;
  Rip rip;
  rip.audio = testing::ReadRange(r, 75 * kSector);
  rip.report = testing::ReportOf(*reader);
  rip.driveSectors = rig.drive().discSectors - before;
  return rip;
}

ReaderPtr Ready(SimRig& rig) {
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  EXPECT_EQ(r->SetReadSize(27, 1), S_OK);
  uint32_t granted = 0;
  EXPECT_EQ(r->SetTransferSize(222, &granted), S_OK);
  return reader;
}

TEST(SecureRead, TheModeIsCheckedAndTakesEffectAtTheNextRange) {
  SimRig rig(GenerateDisc({3000}));
  ReaderPtr reader = Ready(rig);
  ICdAudioReader2* r = reader->Interface2();
  EXPECT_EQ(r->SetReadMode(2, 0), E_INVALIDARG);
  EXPECT_EQ(r->SetReadMode(CDAR_READ_NO_C2, 0), E_INVALIDARG);  // only with secure mode
  EXPECT_EQ(r->SetReadMode(CDAR_READ_SECURE, CDAR_MAX_RETRIES + 1), E_INVALIDARG);
  EXPECT_EQ(r->SetReadMode(CDAR_READ_SECURE | CDAR_READ_NO_C2, CDAR_MAX_RETRIES), S_OK);
  ASSERT_EQ(r->SelectRange(0, 100), S_OK);
  EXPECT_EQ(testing::ReportOf(*reader).secure, 1u);
  EXPECT_EQ(r->SetReadMode(CDAR_READ_BURST, 0), S_OK);
  EXPECT_EQ(testing::ReportOf(*reader).secure, 1u);  // until the next range
  ASSERT_EQ(r->SelectRange(0, 100), S_OK);
  EXPECT_EQ(testing::ReportOf(*reader).secure, 0u);
}

// A healthy disc: every sector confirmed by two reads, each read twice and no more (the
// stream's first reading and a second one), the audio exact; a drive without C2 pointers, or
// a host that does not use them, reads it alike.
TEST(SecureRead, EverySectorOfAHealthyDiscIsReadTwiceAndConfirmed) {
  const struct {
    const char* name;
    sim::C2Mode c2;
    uint32_t mode;
  } cases[] = {{"no C2 pointers", sim::C2Mode::Absent, CDAR_READ_SECURE},
               {"C2 pointers not used", sim::C2Mode::Honest, CDAR_READ_SECURE | CDAR_READ_NO_C2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({3000, 3000}, 5));
    rig.drive().faults.c2 = c.c2;
    ReaderPtr reader = Ready(rig);
    const Rip rip = Read(rig, reader, 0, 3000, c.mode);
    EXPECT_EQ(rip.audio, DiscBytes(*rig.disc, 0, 3000 * kSector));
    EXPECT_EQ(rip.report.confirmedSectors, 3000u);
    EXPECT_EQ(rip.report.c2ConfirmedSectors, 0u);
    EXPECT_EQ(rip.report.suspiciousSectors, 0u);
    EXPECT_EQ(rip.report.reReadSectors, 0u);
    EXPECT_EQ(rip.report.c2, CDAR_C2_ABSENT);
    // Two readings, and besides them the margins (a sector at each end of every command, the
    // overlap), the probe and the two votes of 25 reads of 27 sectors (about 1,500 sectors,
    // once per disc and once per stream), no more.
    EXPECT_GE(rip.driveSectors, 2u * 3000);
    EXPECT_LE(rip.driveSectors, 2u * 3000 + 1600);
  }
}

// Transient wrong bytes, one sector in two hundred, on a drive without C2 pointers: the reads
// that differ are read again, only those sectors, until two agree; the audio is exact and no
// sector suspicious.
TEST(SecureRead, WrongBytesAreReadAgainUntilTwoReadsAgree) {
  SimRig rig(GenerateDisc({6000}, 6));
  rig.drive().faults.c2 = sim::C2Mode::Absent;
  rig.drive().faults.corruptionRate = 0.005;
  ReaderPtr reader = Ready(rig);
  const Rip rip = Read(rig, reader, 0, 6000);
  EXPECT_EQ(rip.audio, DiscBytes(*rig.disc, 0, 6000 * kSector));
  EXPECT_EQ(rip.report.suspiciousSectors, 0u);
  EXPECT_EQ(rip.report.confirmedSectors, 6000u);
  EXPECT_GT(rip.report.reReadSectors, 0u);
  // Each sector read again is one a read delivered wrong (about 2 x 6000 x 0.005), give or
  // take a few rounds.
  EXPECT_LT(rip.report.reReadSectors, 200u);
  EXPECT_GT(rig.drive().corruptedSectors, 0u);
}

// A damaged stretch whose sectors a read gets right at times, and some never: the first are
// confirmed by two reads, the others reported suspicious, each where it lies and nowhere else;
// everything outside the stretch is confirmed and exact, and re-reads touch the stretch only.
TEST(SecureRead, ADamagedStretchIsReportedWhereNoTwoReadsAgree) {
  SimRig rig(GenerateDisc({6000}, 7));
  rig.drive().faults.c2 = sim::C2Mode::Absent;
  rig.drive().faults.damage = {{2000, 2099, 0.5}};
  ReaderPtr reader = Ready(rig);
  const Rip rip = Read(rig, reader, 0, 6000, CDAR_READ_SECURE, 8);
  const std::vector<uint8_t> disc = DiscBytes(*rig.disc, 0, 6000 * kSector);
  ASSERT_EQ(rip.audio.size(), disc.size());
  std::vector<bool> suspicious(6000, false);
  const CdarReadReport& r = rip.report;
  ASSERT_LE(r.suspiciousStretches, CDAR_REPORT_POSITIONS);
  uint32_t listed = 0;
  for (uint32_t i = 0; i < r.suspiciousStretches; ++i) {
    for (uint32_t s = 0; s < r.suspicious[i].sectors; ++s)
      suspicious[r.suspicious[i].startLba + s] = true;
    listed += r.suspicious[i].sectors;
    EXPECT_GE(r.suspicious[i].startLba, 2000u);
    EXPECT_LE(r.suspicious[i].startLba + r.suspicious[i].sectors, 2100u);
  }
  EXPECT_EQ(listed, r.suspiciousSectors);
  EXPECT_GT(r.suspiciousSectors, 0u);   // a quarter of the rate: never read right
  EXPECT_LT(r.suspiciousSectors, 60u);  // most are right at times
  // Every sector not reported is the disc's.
  for (uint32_t s = 0; s < 6000; ++s) {
    if (suspicious[s]) continue;
    ASSERT_TRUE(std::equal(rip.audio.begin() + s * kSector, rip.audio.begin() + (s + 1) * kSector,
                           disc.begin() + s * kSector))
        << "sector " << s;
  }
  EXPECT_EQ(r.confirmedSectors + r.suspiciousSectors, 6000u);
  // The stretch and a sector or two of its neighbours, read again up to eight rounds.
  EXPECT_LE(r.reReadSectors, 8u * 110);
}

// Honest C2 pointers: after they agreed with compared reads over a minute of audio, a sector
// without C2 errors is confirmed by them alone (a block in 32 is still read twice), so a
// long healthy disc is read a little more than once; the audio is exact.
TEST(SecureRead, TrustedC2PointersSpareTheSecondReading) {
  SimRig rig(GenerateDisc({40000}, 8));
  ReaderPtr reader = Ready(rig);
  const Rip rip = Read(rig, reader, 0, 40000);
  EXPECT_EQ(rip.audio, DiscBytes(*rig.disc, 0, 40000 * kSector));
  EXPECT_EQ(rip.report.c2, CDAR_C2_TRUSTED);
  EXPECT_GT(rip.report.c2ConfirmedSectors, 20000u);
  EXPECT_EQ(rip.report.confirmedSectors + rip.report.c2ConfirmedSectors, 40000u);
  EXPECT_EQ(rip.report.suspiciousSectors, 0u);
  EXPECT_LT(rip.driveSectors, 40000u * 13 / 10);
}

// C2 pointers that miss errors are never trusted on the disc: compared reads show a reading that
// differs from the one two reads agreed on, with no C2 flag. Absent ones are not used.
TEST(SecureRead, C2PointersThatMissErrorsAreNotTrusted) {
  const struct {
    const char* name;
    sim::C2Mode c2;
    double miss;
    uint32_t state;
  } cases[] = {{"missing half the errors", sim::C2Mode::Partial, 0.5, CDAR_C2_DISTRUSTED},
               {"reporting none", sim::C2Mode::Partial, 1.0, CDAR_C2_DISTRUSTED},
               {"absent", sim::C2Mode::Absent, 0.0, CDAR_C2_ABSENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({12000}, 9));
    rig.drive().faults.c2 = c.c2;
    rig.drive().faults.c2MissShare = c.miss;
    rig.drive().faults.corruptionRate = 0.002;
    ReaderPtr reader = Ready(rig);
    const Rip rip = Read(rig, reader, 0, 12000);
    EXPECT_EQ(rip.report.c2, c.state);
    EXPECT_EQ(rip.report.c2ConfirmedSectors, 0u);
    if (c.state == CDAR_C2_DISTRUSTED) {
      EXPECT_GT(rip.report.c2MissedSectors, 0u);
    }
    // Every sector confirmed by two reads: the audio exact.
    EXPECT_EQ(rip.report.suspiciousSectors, 0u);
    EXPECT_EQ(rip.audio, DiscBytes(*rig.disc, 0, 12000 * kSector));
  }
}

// Every sector the read report does not call suspicious is the disc's.
void ExpectUnreportedSectorsExact(const Rip& rip, const sim::VirtualDisc& disc, uint32_t first,
                                  uint32_t sectors) {
  const CdarReadReport& r = rip.report;
  ASSERT_LE(r.suspiciousStretches, CDAR_REPORT_POSITIONS);
  std::vector<bool> suspicious(sectors, false);
  for (uint32_t i = 0; i < r.suspiciousStretches; ++i)
    for (uint32_t s = 0; s < r.suspicious[i].sectors; ++s)
      if (r.suspicious[i].startLba + s >= first && r.suspicious[i].startLba + s < first + sectors)
        suspicious[r.suspicious[i].startLba + s - first] = true;
  const std::vector<uint8_t> bytes =
      DiscBytes(disc, int64_t{first} * kSector, size_t{sectors} * kSector);
  ASSERT_EQ(rip.audio.size(), bytes.size());
  uint32_t wrong = 0;
  for (uint32_t s = 0; s < sectors; ++s)
    if (!suspicious[s] &&
        !std::equal(rip.audio.begin() + s * kSector, rip.audio.begin() + (s + 1) * kSector,
                    bytes.begin() + s * kSector))
      ++wrong;
  EXPECT_EQ(wrong, 0u) << "sectors neither the disc's nor reported suspicious";
}

// C2 pointers that say nothing of a stretch no read gets right: two unflagged readings of a
// sector that differ are a miss, so the pointers are never trusted on the disc, and nothing
// is confirmed by them alone.
TEST(SecureRead, C2PointersSilentOnAStretchNeverReadRightAreNotTrusted) {
  SimRig rig(GenerateDisc({12000}, 13));
  rig.drive().faults.c2 = sim::C2Mode::Partial;
  rig.drive().faults.c2MissShare = 1.0;
  rig.drive().faults.damage = {{1000, 1010, 1.0}};
  ReaderPtr reader = Ready(rig);
  const Rip rip = Read(rig, reader, 0, 12000, CDAR_READ_SECURE, 4);
  EXPECT_EQ(rip.report.c2, CDAR_C2_DISTRUSTED);
  EXPECT_EQ(rip.report.c2ConfirmedSectors, 0u);
  EXPECT_GT(rip.report.suspiciousSectors, 0u);
  ExpectUnreportedSectorsExact(rip, *rig.disc, 0, 12000);
}

// C2 pointers trusted over clean audio that then miss errors: found out by the re-reads of a
// sector they flagged (a later reading with no flag that differs), or by a block still read
// twice (one in kC2AuditEvery), they are trusted no more; the block is read twice after all,
// what they confirmed alone since the last block read twice is reported suspicious, and no
// sector is delivered wrong without being reported.
TEST(SecureRead, C2PointersFoundMissingAfterTrustLeaveNothingWrongUnreported) {
  // Blocks read twice until the pointers are trusted, then the first audit.
  const uint32_t trustedFrom = (kC2TrustSectors + kSecureBlockSectors - 1) / kSecureBlockSectors;
  const uint32_t audit = (trustedFrom + kC2AuditEvery - 1) * kSecureBlockSectors;
  const uint32_t discSectors = audit + 3 * kSecureBlockSectors;
  const struct {
    const char* name;
    sim::DamageStretch damage;
    double miss;
    uint32_t leastC2Confirmed;
  } cases[] = {
      // Half the errors flagged: a flagged sector's re-reads come back unflagged and differ.
      {"found by re-reads", {audit + 2048 + 500, audit + 2048 + 510, 1.0}, 0.5, 20000},
      // None flagged: only the block read twice shows them.
      {"found by an audit", {audit + 40, audit + 50, 1.0}, 1.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({discSectors}, 14));
    rig.drive().faults.c2 = sim::C2Mode::Partial;
    rig.drive().faults.c2MissShare = c.miss;
    rig.drive().faults.damage = {c.damage};
    ReaderPtr reader = Ready(rig);
    const Rip rip = Read(rig, reader, 0, discSectors, CDAR_READ_SECURE, 4);
    EXPECT_EQ(rip.report.c2, CDAR_C2_DISTRUSTED);
    EXPECT_GE(rip.report.c2ConfirmedSectors, c.leastC2Confirmed);
    EXPECT_GT(rip.report.suspiciousSectors, 0u);
    ExpectUnreportedSectorsExact(rip, *rig.disc, 0, discSectors);
  }
}

// A range that begins where the host stopped, inside a block secure reading holds, goes on
// with it: the suspicious sectors of the block from there on are in its report too.
TEST(SecureRead, ARangeGoingOnInsideABlockReportsItsSuspiciousSectors) {
  SimRig rig(GenerateDisc({6000}, 15));
  rig.drive().faults.c2 = sim::C2Mode::Absent;
  rig.drive().faults.damage = {{1500, 1503, 1.0}};  // every read of them wrong
  ReaderPtr reader = Ready(rig);
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, 4), S_OK);
  ASSERT_EQ(r->SelectRange(0, 6000), S_OK);
  std::vector<uint8_t> audio(1000 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
  ASSERT_EQ(got, audio.size());
  const uint32_t commands = testing::ReportOf(*reader).readCommands;
  ASSERT_EQ(r->SelectRange(1000, 5000), S_OK);
  const CdarReadReport resumed = testing::ReportOf(*reader);
  EXPECT_GT(resumed.suspiciousSectors, 0u);
  ASSERT_GE(resumed.suspiciousStretches, 1u);
  EXPECT_GE(resumed.suspicious[0].startLba, 1500u);
  EXPECT_LE(resumed.suspicious[0].startLba + resumed.suspicious[0].sectors, 1504u);
  const std::vector<uint8_t> rest = testing::ReadRange(r, 75 * kSector);
  EXPECT_EQ(rest.size(), 5000 * kSector);
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.suspiciousSectors, resumed.suspiciousSectors);  // reported once
  EXPECT_GT(commands, 0u);
}

// GetC2Map gives the C2 bits of the sectors the last ReadAudio delivered, 294 bytes a sector:
// those of the read whose bytes were delivered (clear where two reads agreed on the disc's
// bytes); none in burst mode. A map buffer too small says how large it must be.
TEST(SecureRead, TheC2MapOfTheLastReadIsHandedOut) {
  SimRig rig(GenerateDisc({3000}, 10));
  ReaderPtr reader = Ready(rig);
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, 4), S_OK);
  ASSERT_EQ(r->SelectRange(0, 3000), S_OK);
  std::vector<uint8_t> audio(10 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
  ASSERT_EQ(got, 10 * kSector);
  uint32_t sectors = 0;
  EXPECT_EQ(r->GetC2Map(nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(r->GetC2Map(nullptr, 0, &sectors), CDAR_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(sectors, 10u);
  std::vector<uint8_t> map(10 * CDAR_C2_BYTES, 0xEE);
  EXPECT_EQ(r->GetC2Map(map.data(), static_cast<uint32_t>(map.size()) - 1, &sectors),
            CDAR_E_INSUFFICIENT_BUFFER);
  ASSERT_EQ(r->GetC2Map(map.data(), static_cast<uint32_t>(map.size()), &sectors), S_OK);
  EXPECT_EQ(sectors, 10u);
  EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t b) { return b == 0; }));

  // A sector the drive delivers wrong with its C2 bits set: when it is the one delivered (no
  // second read agreed on other bytes: no retries), its bits are handed out as it came.
  ASSERT_EQ(r->SetReadMode(CDAR_READ_BURST, 0), S_OK);
  ASSERT_EQ(r->SelectRange(1000, 100), S_OK);
  ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
  ASSERT_EQ(r->GetC2Map(map.data(), static_cast<uint32_t>(map.size()), &sectors), S_OK);
  EXPECT_EQ(sectors, 0u);
}

// The C2 bits handed out are the drive's, sector by sector: a damaged stretch read with C2
// pointers trusted nowhere and no re-reads delivers the first reading of each sector, and its
// bits flag exactly the bytes that differ from the disc's.
TEST(SecureRead, TheC2MapFlagsTheBytesThatAreWrong) {
  SimRig rig(GenerateDisc({3000}, 11));
  rig.drive().faults.damage = {{500, 520, 1.0}};
  ReaderPtr reader = Ready(rig);
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, 0), S_OK);
  ASSERT_EQ(r->SelectRange(480, 100), S_OK);
  std::vector<uint8_t> audio(60 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(audio.data(), static_cast<uint32_t>(audio.size()), &got), S_OK);
  ASSERT_EQ(got, 60 * kSector);
  std::vector<uint8_t> map(60 * CDAR_C2_BYTES);
  uint32_t sectors = 0;
  ASSERT_EQ(r->GetC2Map(map.data(), static_cast<uint32_t>(map.size()), &sectors), S_OK);
  ASSERT_EQ(sectors, 60u);
  const std::vector<uint8_t> disc = DiscBytes(*rig.disc, 480 * kSector, 60 * kSector);
  uint32_t flagged = 0;
  for (uint32_t b = 0; b < 60 * kSector; ++b) {
    const bool bit = (map[b / 8] & (0x80 >> (b % 8))) != 0;
    ASSERT_EQ(bit, audio[b] != disc[b]) << "byte " << b << " of sector " << 480 + b / kSector;
    flagged += bit;
  }
  EXPECT_GT(flagged, 0u);
  const CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_GT(report.c2ErrorSectors, 0u);
  EXPECT_GT(report.suspiciousSectors, 0u);
}

}  // namespace
}  // namespace cdareader
