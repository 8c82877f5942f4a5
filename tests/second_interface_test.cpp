// The second interface: the exact table of contents with the catalogue number and ISRCs,
// ranges by address, the read-offset correction, the read report, the CD-Text and the
// transfer size.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "sim/image_platform.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = kSectorBytes;

// An enhanced CD with its metadata: three audio tracks (the first with 750 sectors of audio
// before its start, the second with a pregap and pre-emphasis), a data track in a second
// session, a catalogue number and two ISRCs.
std::shared_ptr<sim::VirtualDisc> EnhancedDisc() {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {1500, 1200, 900, 4000};
  spec.dataTracks = {false, false, false, true};
  spec.dataInSecondSession = true;
  spec.pregapSectors = {750, 150};
  spec.controlFlags = {0, CDAR_CONTROL_PRE_EMPHASIS | CDAR_CONTROL_COPY_PERMITTED};
  spec.isrcs = {"USRC17607839", "", "GBAYE0601498"};
  spec.mcn = "0724384960650";
  spec.seed = 5;
  return sim::VirtualDisc::Generate(spec);
}

CdarDiscToc TocOf(CdAudioReader& reader) {
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  EXPECT_EQ(reader.Interface2()->GetDiscToc(&toc), S_OK);
  return toc;
}

TEST(SecondInterface, IsTheSameObjectWithTwentyThreeSlots) {
  static_assert(sizeof(ICdAudioReader2Vtbl) == 23 * sizeof(void*));
  // The slots in the order they were added: the drive, the indexes, the image, the text.
  static_assert(offsetof(ICdAudioReader2Vtbl, GetTrackIndexes) ==
                offsetof(ICdAudioReader2Vtbl, GetDriveInfo) + sizeof(void*));
  static_assert(offsetof(ICdAudioReader2Vtbl, GetStatusText) ==
                sizeof(ICdAudioReader2Vtbl) - sizeof(void*));
  sim::SimulatedPlatform platform;
  ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* first = reader->Interface();
  void* second = nullptr;
  ASSERT_EQ(first->QueryInterface(&IID_ICdAudioReader2, &second), S_OK);
  EXPECT_EQ(second, static_cast<void*>(first));
  EXPECT_EQ(reader->refCount, 2);
  EXPECT_EQ(first->Release(), 1u);
  // Slots of a fresh object: no disc, and structures that are too small are refused.
  ICdAudioReader2* r = reader->Interface2();
  CdarDiscToc toc = {};
  toc.size = sizeof toc - 1;
  EXPECT_EQ(r->GetDiscToc(&toc), E_INVALIDARG);
  toc.size = sizeof toc;
  EXPECT_EQ(r->GetDiscToc(&toc), E_FAIL);
  EXPECT_EQ(r->GetDiscToc(nullptr), E_INVALIDARG);
  char isrc[13];
  EXPECT_EQ(r->GetTrackIsrc(1, isrc), E_FAIL);
  EXPECT_EQ(r->SelectRange(0, 10), E_FAIL);
  CdarReadReport report = {};
  report.size = 8;
  EXPECT_EQ(r->GetReadReport(&report), E_INVALIDARG);
  uint32_t length = 10;
  EXPECT_EQ(r->GetCdText(0, CDAR_CDTEXT_TITLE, isrc, &length), E_FAIL);
  EXPECT_EQ(r->SetReadOffset(5880), S_OK);
  EXPECT_EQ(r->SetReadOffset(-5880), S_OK);
  EXPECT_EQ(r->SetReadOffset(5881), E_INVALIDARG);
  EXPECT_EQ(r->SetReadOffset(-5881), E_INVALIDARG);
  CdarDriveInfo info = {};
  info.size = sizeof info - 1;
  EXPECT_EQ(r->GetDriveInfo(&info), E_INVALIDARG);
  EXPECT_EQ(r->GetDriveInfo(nullptr), E_INVALIDARG);
  info.size = sizeof info;
  EXPECT_EQ(r->GetDriveInfo(&info), E_FAIL);
}

// The drive as it names itself and as its capabilities page describes it, for drives of each
// kind: an MMC drive with and without C2 pointers, a drive the vendor table reads with its own
// command, one with no capabilities page, and one whose identity has odd bytes.
TEST(SecondInterface, TheDriveIsNamedWithWhatItCanDo) {
  const struct Case {
    const char* name;
    sim::DriveIdentity identity;
    bool cdDa;
    uint32_t accepted;
    bool modeSenseFails;
    sim::C2Mode c2;
    bool cdText;
    const char *vendor, *product, *revision;
    uint32_t readCommand, capabilities;
  } cases[] = {
      {"mmc",
       {},
       true,
       sim::kReadCd,
       false,
       sim::C2Mode::Honest,
       true,
       "CDAREADR",
       "VIRTUAL CD-ROM",
       "1.00",
       CDAR_READ_FORM_READ_CD,
       CDAR_DRIVE_CD_DA | CDAR_DRIVE_ACCURATE | CDAR_DRIVE_C2 | CDAR_DRIVE_ISRC |
           CDAR_DRIVE_CATALOGUE | CDAR_DRIVE_CD_TEXT},
      {"mmc without C2",
       {},
       true,
       sim::kReadCd,
       false,
       sim::C2Mode::Absent,
       false,
       "CDAREADR",
       "VIRTUAL CD-ROM",
       "1.00",
       CDAR_READ_FORM_READ_CD,
       CDAR_DRIVE_CD_DA | CDAR_DRIVE_ACCURATE | CDAR_DRIVE_ISRC | CDAR_DRIVE_CATALOGUE},
      {"vendor command",
       {"PLEXTOR", "CD-ROM PX-40TS", "1.04"},
       false,
       sim::kVendorD8,
       false,
       sim::C2Mode::Absent,
       false,
       "PLEXTOR",
       "CD-ROM PX-40TS",
       "1.04",
       CDAR_READ_FORM_D8,
       CDAR_DRIVE_ISRC | CDAR_DRIVE_CATALOGUE},
      {"no capabilities page",
       {"TOSHIBA", "CD-ROM XM-6201TA", "1.0"},
       false,
       sim::kRead10,
       true,
       sim::C2Mode::Absent,
       false,
       "TOSHIBA",
       "CD-ROM XM-6201TA",
       "1.0",
       CDAR_READ_FORM_READ10,
       CDAR_DRIVE_NO_CAPABILITIES},
      {"odd bytes",
       {"AB\x01"
        "C",
        "X\x7F\xC3\xA9", ""},
       true,
       sim::kReadCd,
       false,
       sim::C2Mode::Honest,
       false,
       "AB?C",
       "X???",
       "",
       CDAR_READ_FORM_READ_CD,
       CDAR_DRIVE_CD_DA | CDAR_DRIVE_ACCURATE | CDAR_DRIVE_C2 | CDAR_DRIVE_ISRC |
           CDAR_DRIVE_CATALOGUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::GeneratedDiscSpec spec;
    spec.trackSectors = {900, 600};
    if (c.cdText) spec.discCdText = {{CDAR_CDTEXT_TITLE, "Titel"}};
    SimRig rig(sim::VirtualDisc::Generate(spec));
    rig.drive().identity = c.identity;
    rig.drive().cdDaSupported = c.cdDa;
    rig.drive().acceptedReads = c.accepted;
    rig.drive().faults.modeSenseFails = c.modeSenseFails;
    rig.drive().faults.c2 = c.c2;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    CdarDriveInfo info = {};
    info.size = sizeof info;
    ASSERT_EQ(r->GetDriveInfo(&info), S_OK);
    EXPECT_EQ(info.size, sizeof info);
    EXPECT_EQ(info.letter, 'D');
    EXPECT_STREQ(info.vendor, c.vendor);
    EXPECT_STREQ(info.product, c.product);
    EXPECT_STREQ(info.revision, c.revision);
    EXPECT_EQ(info.readCommand, c.readCommand);
    EXPECT_EQ(info.capabilities, c.capabilities);
    // Nothing is known of the cache or the jitter before a range is read.
    EXPECT_EQ(info.cacheKind, CDAR_CACHE_UNKNOWN);
    EXPECT_EQ(info.jitter, CDAR_JITTER_UNKNOWN);
  }
}

// After reading, the drive's record carries what the reads found of its cache and jitter, as
// the read report gives them; a drive that stops answering INQUIRY is not named.
TEST(SecondInterface, TheDriveRecordCarriesWhatReadingFound) {
  SimRig rig(testing::GenerateDisc({3000, 1000}, 21));
  rig.drive().faults.cache = {sim::CacheKind::Recent, 400, 0};
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, CDAR_DEFAULT_RETRIES), S_OK);
  ASSERT_EQ(reader->Interface()->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SelectRange(0, 3000), S_OK);
  std::vector<uint8_t> buffer(25 * kSector);
  uint32_t got = 0;
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(reader->Interface()->ReadAudio(buffer.data(), 25 * kSector, &got), S_OK);
  CdarReadReport report = {};
  report.size = sizeof report;
  ASSERT_EQ(r->GetReadReport(&report), S_OK);
  CdarDriveInfo info = {};
  info.size = sizeof info;
  ASSERT_EQ(r->GetDriveInfo(&info), S_OK);
  EXPECT_NE(info.cacheKind, CDAR_CACHE_UNKNOWN);
  EXPECT_EQ(info.cacheKind, report.cacheKind);
  EXPECT_EQ(info.cacheSectors, report.cacheSectors);
  EXPECT_EQ(info.readAheadSectors, report.readAheadSectors);
  EXPECT_EQ(info.jitter, report.jitter);
  EXPECT_EQ(info.c2, report.c2);
  rig.drive().faults.inquiryFails = true;
  EXPECT_EQ(r->GetDriveInfo(&info), STATUS_NO_CD_DRIVE);
}

// Every track to the sector with its CONTROL nibble and session, the end of the audio before
// the gap, the true lead-out after the data session, and the Q sub-channel's codes.
TEST(SecondInterface, TheTableOfContentsIsExact) {
  const std::shared_ptr<sim::VirtualDisc> disc = EnhancedDisc();
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  const CdarDiscToc toc = TocOf(*reader);
  EXPECT_EQ(toc.firstTrack, 1u);
  EXPECT_EQ(toc.lastTrack, 4u);
  EXPECT_EQ(toc.trackCount, 4u);
  EXPECT_EQ(toc.sessionCount, 2u);
  EXPECT_EQ(std::string(toc.mediaCatalogNumber), "0724384960650");
  EXPECT_EQ(toc.leadOut, disc->leadOut());
  const std::vector<sim::VirtualTrack>& tracks = disc->tracks();
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("track " + std::to_string(i + 1));
    EXPECT_EQ(toc.tracks[i].number, i + 1);
    EXPECT_EQ(toc.tracks[i].startLba, tracks[i].start);
    EXPECT_EQ(toc.tracks[i].control, tracks[i].control);
    EXPECT_EQ(toc.tracks[i].session, tracks[i].session);
  }
  EXPECT_EQ(toc.tracks[0].lengthSectors, tracks[1].start - tracks[0].start);
  EXPECT_EQ(toc.tracks[1].control, CDAR_CONTROL_PRE_EMPHASIS | CDAR_CONTROL_COPY_PERMITTED);
  EXPECT_EQ(toc.tracks[2].lengthSectors, 900u);
  EXPECT_EQ(toc.tracks[3].control & CDAR_CONTROL_DATA, CDAR_CONTROL_DATA);
  EXPECT_EQ(toc.audioEnd, tracks[2].start + 900);
  EXPECT_EQ(toc.tracks[3].startLba, toc.audioEnd + 11400);

  ICdAudioReader2* r = reader->Interface2();
  char isrc[13];
  const struct {
    uint32_t track;
    int32_t status;
    const char* isrc;
  } cases[] = {{1, S_OK, "USRC17607839"},         {2, S_OK, ""},
               {3, S_OK, "GBAYE0601498"},         {4, E_FAIL, nullptr},
               {5, STATUS_BAD_ARGUMENT, nullptr}, {0, STATUS_BAD_ARGUMENT, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ISRC of track " + std::to_string(c.track));
    std::memset(isrc, 'x', sizeof isrc);
    EXPECT_EQ(r->GetTrackIsrc(c.track, isrc), c.status);
    if (c.isrc != nullptr) {
      EXPECT_EQ(std::string(isrc), c.isrc);
    }
  }
  EXPECT_EQ(r->GetTrackIsrc(1, nullptr), E_INVALIDARG);
  // Each code is asked of the drive once.
  size_t subChannel = 0;
  for (const sim::CommandRecord& record : rig.platform.commands)
    subChannel += record.cdb[0] == 0x42;
  EXPECT_EQ(r->GetTrackIsrc(1, isrc), S_OK);
  TocOf(*reader);
  size_t again = 0;
  for (const sim::CommandRecord& record : rig.platform.commands) again += record.cdb[0] == 0x42;
  EXPECT_EQ(again, subChannel);
}

// A drive that refuses READ SUB-CHANNEL has no codes to tell: empty, not a failure.
TEST(SecondInterface, ADriveWithoutSubChannelHasNoCodes) {
  SimRig rig(EnhancedDisc());
  rig.drive().faults.subChannelRefused = true;
  ReaderPtr reader = rig.Initialized();
  EXPECT_EQ(std::string(TocOf(*reader).mediaCatalogNumber), "");
  char isrc[13] = "unchanged";
  EXPECT_EQ(reader->Interface2()->GetTrackIsrc(1, isrc), S_OK);
  EXPECT_EQ(std::string(isrc), "");
}

// Ranges by address: any span of audio of one session, read as one stream; spans that leave
// the audio are refused.
TEST(SecondInterface, RangesByAddressAreReadAsOneStream) {
  const std::shared_ptr<sim::VirtualDisc> disc = EnhancedDisc();
  SimRig rig(disc);
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  const std::vector<sim::VirtualTrack>& tracks = disc->tracks();
  const uint32_t audioEnd = tracks[2].start + 900;
  const struct {
    const char* name;
    uint32_t start, count;
    int32_t status;
  } cases[] = {
      {"the whole audio session", 0, audioEnd, S_OK},
      {"audio before track 1's start", 0, tracks[0].start, S_OK},
      {"track 2 with its pregap", tracks[1].pregapStart, audioEnd - 900 - tracks[1].pregapStart,
       S_OK},
      {"across tracks 2 and 3", tracks[1].start + 100, 1500, S_OK},
      {"into the gap before the data session", tracks[2].start, 901, STATUS_BAD_ARGUMENT},
      {"the data track", tracks[3].start, 10, STATUS_BAD_ARGUMENT},
      {"past the lead-out", disc->leadOut(), 1, STATUS_BAD_ARGUMENT},
      {"a count that wraps", 100, 0xFFFFFFF0u, STATUS_BAD_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r->SelectRange(c.start, c.count), c.status);
    if (c.status != S_OK) continue;
    EXPECT_EQ(testing::ReadRange(r, 40 * kSector),
              DiscBytes(*disc, int64_t{c.start} * kSector, size_t{c.count} * kSector));
    const CdarReadReport report = testing::ReportOf(*reader);
    EXPECT_EQ(report.unverifiedJoins, 0u);
    EXPECT_EQ(report.firstUnverifiedLba, CDAR_NO_LBA);
    EXPECT_EQ(report.zeroFilledBytes, 0u);
  }
}

// What reading a range took. The disc's first stream: its first read, the probe of the drive's
// cache, the vote that finds where the drive begins its reads (a read in the middle of the
// disc and the 25 that agree with it), the vote on the stream's first read (25 more), then one
// command per request. A later stream is not probed again, and voted on once. Counts start
// over at each positioning; what is known of the drive stays.
TEST(SecondInterface, TheReportCountsWhatTheReadTook) {
  SimRig rig(testing::GenerateDisc({3000, 3000}, 9));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
  CdarReadReport report = testing::ReportOf(*reader);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_UNKNOWN);
  EXPECT_EQ(report.jitter, CDAR_JITTER_UNKNOWN);
  std::vector<uint8_t> buffer(100 * kSector);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 100 * kSector, &bytesRead), S_OK);
  report = testing::ReportOf(*reader);
  // The first read holds 26 new sectors, the rest of the 100 three more of 25 and one of 24.
  EXPECT_EQ(report.reReads, 26u + 25u);
  EXPECT_GT(report.probeCommands, 0u);
  EXPECT_EQ(report.readCommands, 1u + report.probeCommands + 26u + 25u + 3u);
  EXPECT_EQ(report.cacheDefeatCommands, 0u);
  EXPECT_EQ(report.failedCommands, 0u);
  EXPECT_EQ(report.anchored, 1u);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_NONE);
  EXPECT_EQ(report.jitter, CDAR_JITTER_ACCURATE);
  EXPECT_EQ(report.silentJoins + report.restarts + report.unverifiedJoins, 0u);
  EXPECT_EQ(report.secure, 0u);
  EXPECT_EQ(report.size, sizeof report);

  ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
  report = testing::ReportOf(*reader);
  EXPECT_EQ(report.readCommands, 0u);
  EXPECT_EQ(report.firstUnverifiedLba, CDAR_NO_LBA);
  EXPECT_EQ(report.cacheKind, CDAR_CACHE_NONE);
  EXPECT_EQ(report.jitter, CDAR_JITTER_ACCURATE);
  ASSERT_EQ(r->ReadAudio(buffer.data(), 100 * kSector, &bytesRead), S_OK);
  report = testing::ReportOf(*reader);
  EXPECT_EQ(report.readCommands, 25u + 4u);
  EXPECT_EQ(report.reReads, 25u);
  EXPECT_EQ(report.probeCommands, 0u);
  EXPECT_EQ(report.anchored, 1u);

  // A host built against the first header passes the first report's size and gets that part,
  // nothing beyond it; a size below it is refused.
  uint8_t old[CDAR_READ_REPORT_V1_SIZE + 8];
  std::memset(old, 0xEE, sizeof old);
  const uint32_t v1 = CDAR_READ_REPORT_V1_SIZE;
  std::memcpy(old, &v1, 4);
  ASSERT_EQ(r->GetReadReport(reinterpret_cast<CdarReadReport*>(old)), S_OK);
  EXPECT_EQ(old[CDAR_READ_REPORT_V1_SIZE], 0xEE);
  uint32_t readCommands = 0;
  std::memcpy(&readCommands, old + offsetof(CdarReadReport, readCommands), 4);
  EXPECT_EQ(readCommands, 25u + 4u);
  const uint32_t small = CDAR_READ_REPORT_V1_SIZE - 4;
  std::memcpy(old, &small, 4);
  EXPECT_EQ(r->GetReadReport(reinterpret_cast<CdarReadReport*>(old)), E_INVALIDARG);
}

// A read offset reaches past the disc's audio: no command asks for sectors beyond it, even of
// a drive that could read into the lead-out, and the samples there are silence, counted.
TEST(SecondInterface, SamplesBeyondTheDiscAreSilenceAndCounted) {
  for (uint32_t leadOut : {0u, 100u}) {
    SCOPED_TRACE("lead-out readable: " + std::to_string(leadOut));
    SimRig rig(testing::GenerateDisc({900, 600}, 10));
    rig.drive().faults.leadOutReadable = leadOut;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
    ASSERT_EQ(r->SetReadOffset(100), S_OK);  // 400 bytes later than asked
    ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
    rig.platform.commands.clear();
    const std::vector<uint8_t> audio = testing::ReadRange(r, 27 * kSector);
    ASSERT_EQ(audio.size(), 600u * kSector);
    std::vector<uint8_t> expected = DiscBytes(*rig.disc, 900 * kSector + 400, 600 * kSector);
    EXPECT_EQ(audio, expected);  // the disc's bytes, then silence
    const CdarReadReport report = testing::ReportOf(*reader);
    EXPECT_EQ(report.zeroFilledBytes, 400u);
    EXPECT_EQ(report.failedCommands, 0u);
    for (const sim::CommandRecord& c : rig.platform.commands) {
      if (c.cdb.empty() || c.cdb[0] != 0xBE) continue;
      const uint32_t lba = uint32_t{c.cdb[2]} << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5];
      const uint32_t count = uint32_t{c.cdb[6]} << 16 | c.cdb[7] << 8 | c.cdb[8];
      EXPECT_LE(lba + count, 1500u);
    }
  }
}

// CD-Text from the lead-in: the disc's and each track's fields of the first language, as
// UTF-8; a field the disc lacks is empty; damaged packs never give a wrong text, only an
// error saying the text was lost.
TEST(SecondInterface, CdTextComesFromTheLeadIn) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {900, 900, 900};
  spec.discCdText = {{CDAR_CDTEXT_TITLE, "Über die Grenzen"},
                     {CDAR_CDTEXT_PERFORMER, "Ensemble"},
                     {CDAR_CDTEXT_UPC_ISRC, "0724384960650"}};
  spec.trackCdText = {{{CDAR_CDTEXT_TITLE, "Erster Satz"}, {CDAR_CDTEXT_COMPOSER, "Brahms"}},
                      {{CDAR_CDTEXT_TITLE, "Zweiter Satz"}, {CDAR_CDTEXT_COMPOSER, "Brahms"}},
                      {{CDAR_CDTEXT_TITLE, "A title that runs on over more than one pack"}}};
  const struct {
    uint32_t track, field;
    const char* text;
  } fields[] = {
      {0, CDAR_CDTEXT_TITLE, "Über die Grenzen"},
      {0, CDAR_CDTEXT_PERFORMER, "Ensemble"},
      {0, CDAR_CDTEXT_UPC_ISRC, "0724384960650"},
      {0, CDAR_CDTEXT_SONGWRITER, ""},
      {1, CDAR_CDTEXT_TITLE, "Erster Satz"},
      {2, CDAR_CDTEXT_COMPOSER, "Brahms"},  // the same as the track before: a tab in the packs
      {3, CDAR_CDTEXT_TITLE, "A title that runs on over more than one pack"},
      {3, CDAR_CDTEXT_COMPOSER, ""},
  };
  for (double damage : {0.0, 0.4}) {
    SCOPED_TRACE("damaged share " + std::to_string(damage));
    SimRig rig(sim::VirtualDisc::Generate(spec));
    rig.drive().faults.cdTextDamage = damage;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    int lost = 0;
    for (const auto& f : fields) {
      SCOPED_TRACE("track " + std::to_string(f.track) + ", field " + std::to_string(f.field));
      char text[128];
      uint32_t length = sizeof text;
      const int32_t status = r->GetCdText(f.track, f.field, text, &length);
      if (status == CDAR_E_CRC) {
        ++lost;
        continue;
      }
      ASSERT_EQ(status, S_OK);
      EXPECT_EQ(std::string(text), f.text);
      EXPECT_EQ(length, std::strlen(f.text) + 1);
    }
    if (damage == 0.0) {
      EXPECT_EQ(lost, 0);
    } else {
      EXPECT_GT(lost, 0);
    }
  }
  // The buffer's size: too small gives the size needed.
  SimRig rig(sim::VirtualDisc::Generate(spec));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  char text[4];
  uint32_t length = sizeof text;
  EXPECT_EQ(r->GetCdText(1, CDAR_CDTEXT_TITLE, text, &length), CDAR_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 12u);
  length = 0;
  EXPECT_EQ(r->GetCdText(1, CDAR_CDTEXT_TITLE, nullptr, &length), CDAR_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(r->GetCdText(1, CDAR_CDTEXT_TITLE, text, nullptr), E_INVALIDARG);
  EXPECT_EQ(r->GetCdText(4, CDAR_CDTEXT_TITLE, text, &length), STATUS_BAD_ARGUMENT);
  EXPECT_EQ(r->GetCdText(1, 0x8F, text, &length), STATUS_BAD_ARGUMENT);
  // The lead-in is read once: asking again sends no command.
  const size_t commands = rig.platform.commands.size();
  length = sizeof text;
  r->GetCdText(0, CDAR_CDTEXT_PERFORMER, text, &length);
  EXPECT_EQ(rig.platform.commands.size(), commands);
}

// A disc without CD-Text: every field is empty, and the drive is asked once.
TEST(SecondInterface, ADiscWithoutCdTextHasEmptyFields) {
  SimRig rig(testing::GenerateDisc({900, 900}));
  ReaderPtr reader = rig.Initialized();
  char text[8] = "x";
  uint32_t length = sizeof text;
  EXPECT_EQ(reader->Interface2()->GetCdText(0, CDAR_CDTEXT_TITLE, text, &length), S_OK);
  EXPECT_EQ(std::string(text), "");
  EXPECT_EQ(length, 1u);
}

// --- Transfer sizes ---

// The audio of a stream read from startLba: where its first bytes lie on the disc within
// reach of a start error, compared from there on. Returns the offset found (bytes the
// stream starts early) or INT32_MIN when the stream is not the disc's audio.
int32_t ExactFrom(const sim::VirtualDisc& disc, uint32_t startLba,
                  const std::vector<uint8_t>& audio) {
  const int64_t at = int64_t{startLba} * kSector;
  for (int32_t early = -600; early <= 600; ++early) {
    if (DiscBytes(disc, at - early, 64) != std::vector<uint8_t>(audio.begin(), audio.begin() + 64))
      continue;
    return DiscBytes(disc, at - early, audio.size()) == audio ? early : INT32_MIN;
  }
  return INT32_MIN;
}

// The size granted: as asked within what the transport carries, at least the overlap at
// both ends and one sector; the read commands then hold it. SetReadSize and Initialize go
// back to the usual 27 sectors.
TEST(SecondInterface, TransferSizesAreGrantedWithinWhatTheTransportCarries) {
  const struct {
    const char* name;
    bool aspi;
    uint32_t overlap, asked, granted;
  } cases[] = {
      {"pass-through, as asked", false, 1, 100, 100},
      {"pass-through, the most", false, 1, 0, CDAR_MAX_TRANSFER_SECTORS},
      {"pass-through, above the most", false, 2, 5000, CDAR_MAX_TRANSFER_SECTORS},
      {"pass-through, below the overlap and one", false, 2, 3, 5},
      {"ASPI, above the most", true, 1, 100, 27},
      {"ASPI, the most", true, 3, 0, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(testing::GenerateDisc({2000, 1000}, 12));
    if (c.aspi) rig.UseAspi();
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    ASSERT_EQ(r->SetReadSize(27, c.overlap), S_OK);
    uint32_t granted = 0;
    ASSERT_EQ(r->SetTransferSize(c.asked, &granted), S_OK);
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(reader->readPath().overlapSectors(), c.overlap);
    EXPECT_EQ(reader->readPath().sectorsPerRead(), c.granted - 2 * c.overlap);
    // The drive known first (its cache probed, its start proven), so that only the stream's
    // own commands follow.
    ASSERT_EQ(r->SelectRange(2000, 100), S_OK);
    testing::ReadRange(r, 50 * kSector);
    ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
    rig.platform.commands.clear();
    const std::vector<uint8_t> audio = testing::ReadRange(r, 2000 * kSector);
    EXPECT_EQ(audio, DiscBytes(*rig.disc, 0, 2000 * kSector));
    // The stream's first read holds the usual size at most, and so do the 25 reads of the
    // vote on it; every full request after them the size granted.
    const std::vector<uint32_t> counts = rig.ReadCounts();
    ASSERT_GE(counts.size(), 28u);
    EXPECT_LE(*std::max_element(counts.begin(), counts.begin() + 26), 27u);
    EXPECT_EQ(counts[26], c.granted);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), c.granted);
  }
  SimRig rig(testing::GenerateDisc({2000}, 12));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  uint32_t granted = 0;
  EXPECT_EQ(r->SetTransferSize(100, nullptr), E_INVALIDARG);
  ASSERT_EQ(r->SetTransferSize(100, &granted), S_OK);
  ASSERT_EQ(r->SetReadSize(27, 2), S_OK);
  EXPECT_EQ(reader->readPath().commandCeiling(), 27u);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 23u);
  ASSERT_EQ(r->SetTransferSize(100, &granted), S_OK);
  ASSERT_EQ(r->Initialize(0, 'D'), S_OK);
  EXPECT_EQ(reader->readPath().commandCeiling(), 27u);
  EXPECT_EQ(reader->readPath().sectorsPerRead() + 2 * reader->readPath().overlapSectors(), 27u);
}

// Whatever size is granted, the stream is the disc's audio byte for byte under jitter, with
// every join verified, at each overlap; the host's requests of 75 sectors do not cut the
// commands down: after the stream's first read, of the usual size, every command but the
// range's last holds the size granted, and what the host did not ask for yet waits.
TEST(SecondInterface, TheStreamStaysExactUnderJitterAtEveryGrantedSize) {
  const std::shared_ptr<sim::VirtualDisc> disc = testing::GenerateDisc({1500, 1700, 1300}, 13);
  const uint32_t sectors = 4500;
  for (uint32_t overlap = 1; overlap <= 3; ++overlap) {
    for (uint32_t size : {27u, 64u, 150u, CDAR_MAX_TRANSFER_SECTORS}) {
      SCOPED_TRACE("overlap " + std::to_string(overlap) + ", " + std::to_string(size) +
                   " sectors per command");
      SimRig rig(disc);
      rig.drive().faults.jitterBytes = 500;
      rig.drive().faults.jitterRate = 0.5;
      rig.drive().faults.jitterSeed = 100 * overlap + size;
      ReaderPtr reader = rig.Initialized();
      ICdAudioReader2* r = reader->Interface2();
      ASSERT_EQ(r->SetReadSize(27, overlap), S_OK);
      uint32_t granted = 0;
      ASSERT_EQ(r->SetTransferSize(size, &granted), S_OK);
      ASSERT_EQ(granted, size);
      ASSERT_EQ(r->SelectRange(0, sectors), S_OK);
      const std::vector<uint8_t> audio = testing::ReadRange(r, 75 * kSector);
      ASSERT_EQ(audio.size(), size_t{sectors} * kSector);
      EXPECT_NE(ExactFrom(*disc, 0, audio), INT32_MIN);
      const CdarReadReport report = testing::ReportOf(*reader);
      EXPECT_EQ(report.unverifiedJoins, 0u);
      EXPECT_EQ(report.failedCommands, 0u);
      const std::vector<uint32_t> counts = rig.ReadCounts();
      ASSERT_FALSE(counts.empty());
      EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), size);
      // The probe and the vote aside, one command per granted size (at the usual size the
      // host's requests still cut the commands, as they always have).
      const uint32_t fresh = size - 2 * overlap;
      if (size > 27) {
        EXPECT_LE(report.readCommands - report.reReads - report.probeCommands -
                      report.cacheDefeatCommands,
                  (sectors + fresh - 1) / fresh + 2);
      }
    }
  }
}

// Sectors read ahead go on with the stream: tracks read in order, each a range of its own,
// stay one exact stream; a larger overlap set between two requests, while sectors read ahead
// wait, keeps it aligned and loses nothing.
TEST(SecondInterface, SectorsReadAheadGoOnAcrossRangesAndSurviveAChangeOfSize) {
  const std::shared_ptr<sim::VirtualDisc> disc = testing::GenerateDisc({700, 610, 900}, 15);
  SimRig rig(disc);
  rig.drive().faults.jitterBytes = 400;
  rig.drive().faults.jitterRate = 0.3;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  uint32_t granted = 0;
  ASSERT_EQ(r->SetTransferSize(200, &granted), S_OK);
  std::vector<uint8_t> stream;
  for (uint32_t track = 1; track <= 2; ++track) {
    const std::vector<uint8_t> audio = testing::RipTrack(r, track, 13 * kSector);
    stream.insert(stream.end(), audio.begin(), audio.end());
  }
  EXPECT_TRUE(stream == DiscBytes(*disc, 0, 1310 * kSector));
  EXPECT_TRUE(testing::ReportOf(*reader).anchored);

  ASSERT_EQ(r->SelectRange(1310, 900), S_OK);
  std::vector<uint8_t> piece(10 * kSector);
  uint32_t got = 0;
  ASSERT_EQ(r->ReadAudio(piece.data(), static_cast<uint32_t>(piece.size()), &got), S_OK);
  ASSERT_EQ(r->ReadAudio(piece.data(), static_cast<uint32_t>(piece.size()), &got), S_OK);
  ASSERT_EQ(got, piece.size());
  ASSERT_EQ(r->SetReadSize(27, 3), S_OK);
  ASSERT_EQ(r->SetTransferSize(200, &granted), S_OK);
  std::vector<uint8_t> rest = testing::ReadRange(r, 50 * kSector);
  EXPECT_TRUE(piece == DiscBytes(*disc, 1320 * kSector, 10 * kSector));
  EXPECT_TRUE(rest == DiscBytes(*disc, 1330 * kSector, 880 * kSector));
  EXPECT_EQ(testing::ReportOf(*reader).unverifiedJoins, 0u);
}

// A drive that refuses commands above some size: the read that meets the refusal is done
// again with commands half as large until the drive takes them, down to 27 sectors, and the
// stream loses nothing; the calibration of a disc open reads no large command and keeps the
// size granted.
TEST(SecondInterface, CommandsTheDriveRefusesAreHalvedUntilItTakesThem) {
  const struct {
    uint32_t driveLimit;  // 0: none
    uint32_t size;        // the size the reads end with
    uint32_t failed;      // commands refused, three attempts each
  } cases[] = {{0, CDAR_MAX_TRANSFER_SECTORS, 0}, {120, 111, 2 * 3}, {27, 27, 4 * 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("drive limit " + std::to_string(c.driveLimit));
    SimRig rig(testing::GenerateDisc({3000, 1000}, 14));
    rig.drive().faults.failReadsAboveSectors = c.driveLimit;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader2* r = reader->Interface2();
    ASSERT_EQ(r->SetReadSize(27, 2), S_OK);
    uint32_t granted = 0;
    ASSERT_EQ(r->SetTransferSize(0, &granted), S_OK);
    ASSERT_EQ(granted, CDAR_MAX_TRANSFER_SECTORS);
    ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
    EXPECT_EQ(testing::ReadRange(r, 500 * kSector), DiscBytes(*rig.disc, 0, 3000 * kSector));
    EXPECT_EQ(reader->readPath().commandCeiling(), c.size);
    EXPECT_EQ(reader->readPath().sectorsPerRead(), c.size - 4);
    const CdarReadReport report = testing::ReportOf(*reader);
    EXPECT_EQ(report.failedCommands, c.failed);
    EXPECT_EQ(report.unverifiedJoins, 0u);

    // The same with a host reading 10 sectors at a time: its requests are small, the commands
    // that fail are not, and they are halved alike.
    ASSERT_EQ(r->SetTransferSize(0, &granted), S_OK);
    ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
    EXPECT_EQ(testing::ReadRange(r, 10 * kSector), DiscBytes(*rig.disc, 0, 3000 * kSector));
    EXPECT_EQ(reader->readPath().commandCeiling(), c.size);
    EXPECT_EQ(testing::ReportOf(*reader).failedCommands, c.failed);

    ASSERT_EQ(r->SetTransferSize(0, &granted), S_OK);
    rig.platform.commands.clear();
    ASSERT_EQ(r->OpenDisc('D'), S_OK);
    const std::vector<uint32_t> trials = rig.ReadCounts();
    ASSERT_FALSE(trials.empty());
    EXPECT_LE(*std::max_element(trials.begin(), trials.end()), 27u);
    EXPECT_EQ(reader->readPath().commandCeiling(), CDAR_MAX_TRANSFER_SECTORS);
    EXPECT_EQ(reader->readPath().overlapSectors(), 2u);
    EXPECT_EQ(testing::RipTrack(r, 2, 500 * kSector),
              DiscBytes(*rig.disc, 3000 * kSector, 1000 * kSector));
  }
}

// A folder of the test's own for the images it writes.
struct ImageFolder {
  ImageFolder() {
    // A name no other run takes: created exclusively, tried again on a clash.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("cdar_image_" + std::to_string(random()) + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path = candidate.string();
    }
  }
  ~ImageFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

std::unique_ptr<Platform> ImagePlatform(const char* cue, const char* settings, std::string& error) {
  return sim::MakeImagePlatform(cue, settings, error);
}

// An image put behind an object as its drive: the disc read from it exactly, through a drive
// the settings make late, jittering and caching (corrected by the read offset); settings and
// sheets that are wrong are refused with a message saying which; and a build without the
// simulation says it opens no images.
TEST(SecondInterface, AnImageIsOpenedAsTheDrive) {
  ImageFolder folder;
  ASSERT_FALSE(folder.path.empty());
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {600, 450};
  spec.seed = 41;
  spec.audio.leadingSilence = 2000;
  const auto generated = sim::VirtualDisc::Generate(spec);
  const std::string cue = folder.path + "/disc.cue";
  std::string error;
  ASSERT_TRUE(generated->WriteImage(cue, folder.path + "/disc.bin", error)) << error;

  sim::SimulatedPlatform none;  // the platform the objects are made on: no drive at all
  SetImagePlatformMaker(&ImagePlatform);
  const struct Case {
    const char* settings;
    int32_t readOffset;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {" offset=-2668 ; jitter=300;jitter-rate=0.3; seed=5;cache=segment:2M,ahead:64 ", -667},
      {"jitter=2;jitter-unit=samples;jitter-rate=0.5;c2=absent;no-overread", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings == nullptr ? "null" : c.settings);
    ReaderPtr reader = testing::MakeReader(none);
    ICdAudioReader2* r = reader->Interface2();
    char message[200] = "x";
    ASSERT_EQ(r->OpenImage(cue.c_str(), c.settings, message, sizeof message), S_OK) << message;
    EXPECT_STREQ(message, "");
    CdarDiscToc toc = TocOf(*reader);
    ASSERT_EQ(toc.trackCount, 2u);
    EXPECT_EQ(toc.tracks[1].startLba, 600u);
    ASSERT_EQ(r->SetReadOffset(c.readOffset), S_OK);
    ASSERT_EQ(r->SetReadMode(CDAR_READ_SECURE, CDAR_DEFAULT_RETRIES), S_OK);
    ASSERT_EQ(reader->Interface()->SetReadSize(27, 1), S_OK);
    ASSERT_EQ(r->SelectRange(0, 1050), S_OK);
    std::vector<uint8_t> audio(1050 * kSector);
    size_t at = 0;
    uint32_t got = 0;
    while (at < audio.size() &&
           reader->Interface()->ReadAudio(audio.data() + at, 25 * kSector, &got) == S_OK && got > 0)
      at += got;
    ASSERT_EQ(at, audio.size());
    EXPECT_TRUE(audio == DiscBytes(*generated, 0, audio.size()));
    CdarDriveInfo info = {};
    info.size = sizeof info;
    ASSERT_EQ(r->GetDriveInfo(&info), S_OK);
    EXPECT_STREQ(info.vendor, "CDAREADR");
  }

  const struct Refused {
    std::string cue;
    const char* settings;
    int32_t status;
    std::string message;
  } refused[] = {
      {cue, "jitter=x", STATUS_BAD_ARGUMENT, "bad drive setting \"jitter=x\""},
      {cue, "cache=segment:0", STATUS_BAD_ARGUMENT, "bad drive setting \"cache=segment:0\""},
      {cue, "jitter-rate=1.5", STATUS_BAD_ARGUMENT, "bad drive setting \"jitter-rate=1.5\""},
      {cue, "speed=4", STATUS_BAD_ARGUMENT, "unknown drive setting \"speed\""},
      {cue, "no-overread=1", STATUS_BAD_ARGUMENT, "bad drive setting \"no-overread=1\""},
      {folder.path + "/none.cue", "", STATUS_BAD_ARGUMENT, "none.cue"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.settings);
    ReaderPtr reader = testing::MakeReader(none);
    char message[200] = {};
    EXPECT_EQ(reader->Interface2()->OpenImage(c.cue.c_str(), c.settings, message, sizeof message),
              c.status);
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    // A short buffer gets what fits, terminated.
    char tiny[6] = "zzzzz";
    EXPECT_EQ(reader->Interface2()->OpenImage(c.cue.c_str(), c.settings, tiny, sizeof tiny),
              c.status);
    EXPECT_EQ(std::strlen(tiny), 5u);
  }
  ReaderPtr reader = testing::MakeReader(none);
  EXPECT_EQ(reader->Interface2()->OpenImage(nullptr, "", nullptr, 0), E_INVALIDARG);
  SetImagePlatformMaker(nullptr);
  char message[100] = {};
  EXPECT_EQ(reader->Interface2()->OpenImage(cue.c_str(), "", message, sizeof message), E_FAIL);
  EXPECT_STREQ(message, "this build of the library opens no images");
}

// Every status in words, with its name and code; buffers too small are told the size.
TEST(SecondInterface, EveryStatusHasItsText) {
  sim::SimulatedPlatform platform;
  ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader2* r = reader->Interface2();
  const struct Case {
    int32_t status;
    const char* text;
  } cases[] = {
      {S_OK, "success (S_OK, 0)"},
      {E_INVALIDARG, "invalid argument (E_INVALIDARG, 0x80070057)"},
      {E_FAIL, "unspecified failure (E_FAIL, 0x80004005)"},
      {CDAR_E_INSUFFICIENT_BUFFER,
       "the buffer is too small (CDAR_E_INSUFFICIENT_BUFFER, 0x8007007A)"},
      {STATUS_DISC_NOT_READY, "disc not ready (STATUS_DISC_NOT_READY, 9)"},
      {STATUS_CALIBRATION_FAILED, "overlap calibration failed (STATUS_CALIBRATION_FAILED, 16)"},
      {42, "unknown status 42"},
      {static_cast<int32_t>(0x80001234), "unknown status 0x80001234"},
  };
  for (const Case& c : cases) {
    char text[120];
    uint32_t length = sizeof text;
    ASSERT_EQ(r->GetStatusText(c.status, text, &length), S_OK);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, std::strlen(c.text) + 1);
    uint32_t small = 4;
    EXPECT_EQ(r->GetStatusText(c.status, text, &small), CDAR_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small, std::strlen(c.text) + 1);
  }
  uint32_t length = 0;
  EXPECT_EQ(r->GetStatusText(S_OK, nullptr, &length), CDAR_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 18u);
  EXPECT_EQ(r->GetStatusText(S_OK, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace cdareader
