// The simulated disc and drive: what a CUE sheet gives, what each command answers, and each
// fault the drive can be set to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "command_blocks.h"
#include "platform/request_layouts.h"
#include "sim/simulated_drive.h"
#include "sim/simulated_platform.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

namespace fs = std::filesystem;
using cdareader::testing::ReadCdBlock;

// A folder of its own for each test, removed at the end.
class TempFolder {
 public:
  // Must be built inside a running test: current_test_info() is null elsewhere. The path comes
  // from the suite and test names, so two folders alive at once in one test would share it.
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            (std::string("cdar_") + info->test_suite_name() + "_" + info->name());
    // A run that was cut short may have left files here. They go first, so a test that relies on a
    // file being absent does not find an old one.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The overload taking an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps \n as one byte.
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  // A BINARY file of the given number of bytes, byte i holding i % 251.
  std::string WriteBin(const std::string& name, size_t bytes) const {
    std::vector<char> data(bytes);
    // 251 does not divide 2352, which leaves a remainder of 93, so neighbouring sectors start with
    // different values (0, 93, 186, ...) and a read displaced by a sector shows up.
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i % 251);
    std::ofstream(File(name), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(bytes));
    return File(name);
  }

 private:
  fs::path path_;
};

// The offset counts bytes from LBA 0, not sectors, so callers multiply by 2352. It is signed.
std::vector<uint8_t> Bytes(const VirtualDisc& disc, int64_t offset, size_t count) {
  std::vector<uint8_t> out(count);
  disc.ReadBytes(offset, out.data(), count);
  return out;
}

// --- CUE sheets ---

TEST(CueSheet, TracksIndexesPregapsAndSessionsPlaceTheTracks) {
  TempFolder folder;
  folder.WriteBin("disc.bin", 1000 * 2352);
  const std::string cue = folder.Write("disc.cue",
                                       "REM GENRE Test\n"
                                       "PERFORMER \"Someone\"\n"
                                       "FILE \"disc.bin\" BINARY\n"
                                       "  TRACK 01 AUDIO\n"
                                       "    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n"
                                       "    FLAGS DCP\n"
                                       "    INDEX 00 00:04:00\n"
                                       "    INDEX 01 00:06:00\n"
                                       "  TRACK 03 AUDIO\n"
                                       "    PREGAP 00:01:00\n"
                                       "    INDEX 01 00:08:00\n"
                                       "REM SESSION 02\n"
                                       "  TRACK 04 MODE1/2352\n"
                                       "    INDEX 01 00:10:00\n");
  std::string error;
  auto disc = VirtualDisc::FromCue(cue, error);
  ASSERT_NE(disc, nullptr) << error;
  ASSERT_EQ(disc->tracks().size(), 4u);
  EXPECT_EQ(disc->tracks()[0].start, 0u);
  // INDEX 01 sets the start: 00:06:00 is 6 * 75 = 450. The INDEX 00 at 300 does not move it.
  EXPECT_EQ(disc->tracks()[1].start, 450u);
  EXPECT_EQ(disc->tracks()[1].control, 2);
  EXPECT_EQ(disc->tracks()[2].start, 600u + 75);  // PREGAP adds silence not in the file
  // INDEX 01 at 00:10:00 is file sector 750. The 75 silent sectors before track 3 and the gap
  // between the sessions both push it further along the disc.
  EXPECT_EQ(disc->tracks()[3].start, 750u + 75 + kSessionGapSectors);
  EXPECT_FALSE(disc->tracks()[3].audio);
  EXPECT_EQ(disc->tracks()[3].session, 2);
  EXPECT_EQ(disc->leadOut(), 1000u + 75 + kSessionGapSectors);
  // File sector 450 is track 2's first; the PREGAP reads as silence.
  const std::vector<uint8_t> track2 = Bytes(*disc, 450 * 2352, 16);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(track2[i], (450 * 2352 + i) % 251);
  // The silence fills disc sectors 600 to 674, just ahead of track 3's INDEX 01.
  const std::vector<uint8_t> pregap = Bytes(*disc, 600 * 2352, 2352 * 75);
  EXPECT_EQ(pregap, std::vector<uint8_t>(2352 * 75, 0));
  // Disc sector 675 holds file sector 600, whose first byte is 600 * 2352 % 251 = 78. Had the
  // inserted silence not been subtracted, file sector 675 would give 25.
  const std::vector<uint8_t> track3 = Bytes(*disc, 675 * 2352, 4);
  EXPECT_EQ(track3[0], (600 * 2352) % 251);
}

// One faulty sheet and the refusal it must get. The message opens with the number of the sheet
// line blamed.
struct BadCue {
  const char* name;
  const char* text;
  size_t binBytes;      // 0: no BINARY file
  const char* message;  // expected after "<cue path>:"
};

TEST(CueSheet, BadSheetsAreRefusedNamingFileAndLine) {
  // The usual file is ten sectors long, so 00:00:05 lies inside it and 00:01:00, sector 75, lies
  // past its end. Faults in a track's indexes are blamed on its TRACK line, not on the INDEX line
  // or the place where they come to light. In the two start-order cases the later track's first
  // index is compared with the previous track's INDEX 01: 00:00:06 is refused against 00:00:08
  // although it follows that track's INDEX 00 at 00:00:05. In the bad time, frames run from 0 to
  // 74, so 75 is out of range.
  const BadCue cases[] = {
      {"unknown keyword", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nBOGUS 1\n",
       2352 * 10, "4: unknown keyword BOGUS"},
      {"tracks out of order",
       "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 "
       "00:00:05\n",
       2352 * 10, "4: track numbers out of order: 03 after 1"},
      {"INDEX 01 missing",
       "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
       "00:00:05\n",
       2352 * 10, "2: INDEX 01 missing for track 1"},
      {"INDEX 01 missing at the end", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\n", 2352 * 10,
       "2: INDEX 01 missing for track 1"},
      {"BINARY file missing", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0,
       "1: BINARY file"},
      {"not whole sectors", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       2352 * 10 + 7, "1: BINARY file"},
      {"address past the end",
       "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
       "00:01:00\n",
       2352 * 10, "4: track 2 starts at 00:01:00, past the end"},
      {"a track that starts before the previous one",
       "FILE \"d.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:08\n"
       "TRACK 03 AUDIO\nINDEX 01 00:00:06\n",
       2352 * 10, "5: track 3 starts at 00:00:06, not after track 2 (00:00:08)"},
      {"two tracks at one start",
       "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
       "00:00:00\n"
       "INDEX 01 00:00:02\n",
       2352 * 10, "4: track 2 starts at 00:00:00, not after track 1 (00:00:00)"},
      {"bad time", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 2352 * 10,
       "3: bad time 00:00:75"},
      {"track before file", "TRACK 01 AUDIO\n", 2352 * 10, "1: TRACK before FILE"},
      {"unsupported type", "FILE \"d.bin\" BINARY\nTRACK 01 MODE1/2048\n", 2352 * 10,
       "2: track type MODE1/2048 is not supported"},
      {"no track", "FILE \"d.bin\" BINARY\n", 2352 * 10, "1: no TRACK"},
  };
  for (const BadCue& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case at the same path and emptied on both ends, so the case without a
    // BINARY file cannot pick up the d.bin of the case before.
    TempFolder folder;
    if (c.binBytes > 0) folder.WriteBin("d.bin", c.binBytes);
    const std::string cue = folder.Write("d.cue", c.text);
    std::string error;
    EXPECT_EQ(VirtualDisc::FromCue(cue, error), nullptr);
    // Searching backwards from position 0 can match at the very start alone, so this tests that
    // the error begins with the sheet's path and a colon.
    EXPECT_EQ(error.rfind(cue + ":", 0), 0u) << error;
    // The expected text may be just the beginning of the message, so wording after it can change
    // without breaking the test.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(CueSheet, AMissingSheetIsReported) {
  std::string error;
  EXPECT_EQ(VirtualDisc::FromCue("/nonexistent/x.cue", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/x.cue"), std::string::npos);
}

// A generated disc written as an image reads back with the same tracks and bytes.
TEST(CueSheet, AWrittenImageReadsBackAsTheSameDisc) {
  TempFolder folder;
  GeneratedDiscSpec spec;
  // The lengths and the data flags go by track position: two audio tracks, then a data track of 60
  // sectors that the next flag places in the second session.
  spec.trackSectors = {80, 120, 60};
  spec.dataTracks = {false, false, true};
  spec.dataInSecondSession = true;
  spec.seed = 7;
  auto disc = VirtualDisc::Generate(spec);
  std::string error;
  ASSERT_TRUE(disc->WriteImage(folder.File("img.cue"), folder.File("img.bin"), error)) << error;
  auto back = VirtualDisc::FromCue(folder.File("img.cue"), error);
  ASSERT_NE(back, nullptr) << error;
  ASSERT_EQ(back->tracks().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->tracks()[i].start, disc->tracks()[i].start);
    EXPECT_EQ(back->tracks()[i].audio, disc->tracks()[i].audio);
    EXPECT_EQ(back->tracks()[i].session, disc->tracks()[i].session);
  }
  EXPECT_EQ(back->leadOut(), disc->leadOut());
  // The comparison runs from LBA 0 to the lead-out rather than track by track, so whatever lies
  // between the tracks must survive the round trip too.
  const size_t all = size_t{disc->leadOut()} * 2352;
  EXPECT_EQ(Bytes(*back, 0, all), Bytes(*disc, 0, all));
}

TEST(GeneratedDisc, AudioDoesNotRepeatAndDataSectorsCarryASyncPattern) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {100, 50};
  spec.dataTracks = {false, true};
  auto disc = VirtualDisc::Generate(spec);
  // No 12-byte stretch of the first sector reappears at another place of the track.
  const std::vector<uint8_t> audio = Bytes(*disc, 0, 100 * 2352);
  // A string gives a substring search over raw bytes. It is built from iterators, so zero bytes do
  // not end it early.
  const std::string text(audio.begin(), audio.end());
  // Samples 25 places, 0 to 2328, each with 12 bytes inside the first sector. Searching from at +
  // 1 skips the stretch itself but still finds copies that overlap it.
  for (size_t at = 0; at < 2352; at += 97)
    EXPECT_EQ(text.find(text.substr(at, 12), at + 1), std::string::npos) << at;
  // Without a second session the data track follows the audio directly, at sector 100. A CD-ROM
  // sector begins with a zero byte, ten 0xFF bytes and another zero byte.
  const std::vector<uint8_t> data = Bytes(*disc, 100 * 2352, 16);
  const std::vector<uint8_t> sync = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 12), sync);
}

// A text that no CD-Text character code holds whole costs the disc only the characters it
// cannot hold, and says so; one that cannot be written at all (a control character) costs
// the disc its CD-Text, and says why.
TEST(GeneratedDisc, CdTextThatCannotBeWrittenAsItIsIsNoted) {
  // One title for track 2 and what becomes of it. An empty note means nothing was lost.
  struct Case {
    const char* name;
    const char* title;  // of track 2
    const char* note;
    const char* read;       // track 2's title in the packs; null: no packs
    const char* performer;  // the disc's, in the packs
  };
  // The emoji takes four bytes in UTF-8 but counts as one character and becomes a single question
  // mark. The Japanese title moves the disc's performer into MS-JIS as well, which is why
  // "Ensemble" comes back in full-width letters though it was given in ASCII.
  const Case cases[] = {
      {"emoji", "Hi \U0001F3B5",
       "CD-Text block 0, track 2 title: \"Hi \U0001F3B5\" cannot be written in ISO 8859-1 or "
       "MS-JIS; 1 character replaced with ?",
       "Hi ?", "Ensemble"},
      // MS-JIS: its ASCII is written full-width.
      {"Japanese", "\u6771\u4EAC", "", "\u6771\u4EAC",
       "\uFF25\uFF4E\uFF53\uFF45\uFF4D\uFF42\uFF4C\uFF45"},
      {"control character", "A\tB",
       "CD-Text block 0, track 2 title: control character U+0009; the disc has no CD-Text", nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedDiscSpec spec;
    spec.trackSectors = {100, 100};
    spec.discCdText = {{kCdTextPerformer, "Ensemble"}};
    // One list per track, in track order; the title under test belongs to the second track.
    spec.trackCdText = {{{kCdTextTitle, "One"}}, {{kCdTextTitle, c.title}}};
    const auto disc = VirtualDisc::Generate(spec);
    std::string notes;
    // Joining the notes makes an unexpected second one fail the comparison as well.
    for (const std::string& note : disc->notes()) notes += note;
    EXPECT_EQ(notes, c.note);
    const CdTextPacks& packs = disc->builtCdText();
    // With no packs built there is nothing to decode, so the checks on the texts are skipped.
    if (c.read == nullptr) {
      EXPECT_EQ(packs.count(), 0u);
      continue;
    }
    const CdText cd = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
    std::string text;
    EXPECT_EQ(cd.Text(0, 2, kCdTextTitle, text), CdTextStatus::kFound);
    EXPECT_EQ(text, c.read);
    // Track number 0 stands for the disc as a whole.
    EXPECT_EQ(cd.Text(0, 0, kCdTextPerformer, text), CdTextStatus::kFound);
    EXPECT_EQ(text, c.performer);
  }
}

// --- The drive ---

struct DriveFixture : ::testing::Test {
  // Track 1 covers LBA 0 to 999, track 2 covers 1000 to 1499, and the lead-out is at 1500; the
  // tests below build their addresses on these numbers. The drive holds the same disc object, so
  // expected bytes can be read straight from it.
  DriveFixture() {
    GeneratedDiscSpec spec;
    spec.trackSectors = {1000, 500};
    spec.seed = 3;
    disc = VirtualDisc::Generate(spec);
    drive.disc = disc;
  }
  CommandResult Run(std::vector<uint8_t> cdb, uint32_t length = 0) {
    // Filling with 0xEE shows which bytes a command left alone. The buffer is replaced on each
    // run, so a reply must be checked before the next command.
    data.assign(length, 0xEE);
    return drive.Execute(cdb.data(), cdb.size(), data.data(), length);
  }
  // Expects sense data in the fixed format: response code 0x70 for a current error, the sense key
  // in the low four bits of byte 2 and the additional sense code in byte 12. The qualifier in byte
  // 13 is not looked at.
  static void ExpectCheck(const CommandResult& result, uint8_t key, uint8_t asc) {
    EXPECT_EQ(result.status, kStatusCheckCondition);
    EXPECT_EQ(result.sense[0], 0x70);
    EXPECT_EQ(result.sense[2] & 0x0F, key);
    EXPECT_EQ(result.sense[12], asc);
  }

  std::shared_ptr<VirtualDisc> disc;
  SimulatedDrive drive;
  // The reply to the latest Run.
  std::vector<uint8_t> data;
};

TEST_F(DriveFixture, ReadTocInMsfFormDescribesEveryTrackAndTheLeadOut) {
  // Bit 1 of byte 1 asks for MSF addresses. Bytes 7 and 8 hold the allocation length, 0x0324 =
  // 804, enough for the 4-byte header and 100 descriptors of 8 bytes. An MSF address is the LBA
  // plus 150: 1000 + 150 = 1150 = 15 * 75 + 25, hence 00:15:25. The length in the header leaves
  // out its own two bytes, so 28 bytes are announced as 26.
  const CommandResult result = Run({0x43, 0x02, 0, 0, 0, 0, 0x01, 0x03, 0x24, 0x00}, 804);
  ASSERT_EQ(result.status, kStatusGood);
  const std::vector<uint8_t> expected = {
      0x00, 0x1A, 1,    2,                // 26 bytes follow; tracks 1 to 2
      0,    0x10, 1,    0, 0, 0, 2,  0,   // track 1 at 00:02:00
      0,    0x10, 2,    0, 0, 0, 15, 25,  // track 2 at LBA 1000 = 00:15:25
      0,    0x10, 0xAA, 0, 0, 0, 22, 0,   // lead-out at LBA 1500 = 00:22:00
  };
  EXPECT_EQ(result.transferred, expected.size());
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 28), expected);
}

TEST_F(DriveFixture, ReadTocIsCutToTheAllocationLength) {
  // The allocation length of 12 holds the header and one descriptor. The buffer is larger, so byte
  // 12 keeping its fill value proves that the drive obeys the command block rather than the buffer
  // size.
  const CommandResult result = Run({0x43, 0x02, 0, 0, 0, 0, 0x01, 0x00, 0x0C, 0x00}, 804);
  EXPECT_EQ(result.transferred, 12u);
  EXPECT_EQ(data[12], 0xEE);
}

// A read command block and the form it belongs to. The form is a single bit, so it can also serve
// as the drive's set of accepted reads.
struct FormCase {
  const char* name;
  uint32_t form;
  std::vector<uint8_t> cdb;  // lba 150, 3 sectors
};

TEST_F(DriveFixture, EachReadFormIsDecodedToItsSectors) {
  // The D4 forms share an operation code but not a layout: the short block has 10 bytes with the
  // count ending at byte 8, the long one 12 bytes with the count ending at byte 9.
  const FormCase cases[] = {
      {"READ CD", kReadCd, ReadCdBlock(150, 3)},
      {"READ(10)", kRead10, {0x28, 0, 0, 0, 0, 150, 0, 0, 3, 0}},
      {"D4 short", kVendorD4Short, {0xD4, 0, 0, 0, 0, 150, 0, 0, 3, 0}},
      {"D4 long", kVendorD4Long, {0xD4, 0, 0, 0, 0, 150, 0, 0, 0, 3, 0, 0}},
      {"D8", kVendorD8, {0xD8, 0, 0, 0, 0, 150, 0, 0, 0, 3, 0, 0}},
  };
  const std::vector<uint8_t> expected = Bytes(*disc, 150 * 2352, 3 * 2352);
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive.acceptedReads = c.form;
    const CommandResult result = Run(c.cdb, 3 * 2352);
    ASSERT_EQ(result.status, kStatusGood);
    EXPECT_EQ(drive.lastReadForm, c.form);
    EXPECT_EQ(data, expected);
    // Every other form is refused as an invalid operation code.
    drive.acceptedReads = kAllReadForms & ~c.form;
    for (const FormCase& other : cases) {
      if (other.form == c.form) continue;
      // The drive now takes just one form, and not this block's. That includes the two D4 forms,
      // which must refuse each other's blocks despite the shared operation code.
      drive.acceptedReads = other.form;
      ExpectCheck(Run(c.cdb, 3 * 2352), 5, 0x20);
    }
  }
}

// The drive reads on into the lead-out for a while, as drives that can overread do: silence.
TEST_F(DriveFixture, ReadsOutsideTheDiscFail) {
  // 0xFFFFFF6A is -150 as a signed 32-bit number.
  ExpectCheck(Run(ReadCdBlock(0xFFFFFF6A, 1), 2352), 5, 0x21);    // LBA -150
  ExpectCheck(Run(ReadCdBlock(1499, 102), 102 * 2352), 5, 0x21);  // past what it overreads
  // Sector 1499 is the last on the disc, so 101 sectors take 100 from the lead-out, the most this
  // drive allows; the 102 above ask for one more.
  EXPECT_EQ(Run(ReadCdBlock(1499, 101), 101 * 2352).status, kStatusGood);
  // Skips the first sector, which is still audio from the disc.
  EXPECT_TRUE(std::all_of(data.begin() + 2352, data.end(), [](uint8_t b) { return b == 0; }));
  drive.faults.leadOutReadable = 0;
  ExpectCheck(Run(ReadCdBlock(1499, 2), 2 * 2352), 5, 0x21);
  EXPECT_EQ(Run(ReadCdBlock(1499, 1), 2352).status, kStatusGood);
}

// The read starts where the drive's start error puts it: early errors are positive.
TEST_F(DriveFixture, TheStartErrorShiftsTheDeliveredWindow) {
  // The errors count bytes and need not be whole 4-byte stereo samples: 587 and -2351 are not.
  // 2400 exceeds a sector, so that window starts before sector 199.
  for (int32_t offset : {0, 4, -4, 587, -2351, 2400}) {
    SCOPED_TRACE(offset);
    drive.faults.constantOffset = offset;
    ASSERT_EQ(Run(ReadCdBlock(200, 4), 4 * 2352).status, kStatusGood);
    // A positive error moves the window back: with 2400 it starts at 470400 - 2400 = byte 468000.
    EXPECT_EQ(data, Bytes(*disc, 200 * 2352 - offset, 4 * 2352));
  }
}

TEST_F(DriveFixture, SeededJitterStaysWithinItsRangeAndRepeats) {
  drive.faults.jitterBytes = 500;
  drive.faults.jitterSeed = 42;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Run(ReadCdBlock(300, 2), 2 * 2352).status, kStatusGood);
    // The drive records the error it applied, and the last entry belongs to the read just made. It
    // gives the exact window to expect although the error itself is pseudo-random.
    const int32_t error = drive.startErrors.back();
    EXPECT_LE(std::abs(error), 500);
    EXPECT_EQ(data, Bytes(*disc, 300 * 2352 - error, 2 * 2352));
  }
  // A fresh drive with the same seed must go through the same errors. It makes the same number of
  // reads, since the lists are compared whole.
  SimulatedDrive again(disc);
  again.faults = drive.faults;
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> cdb = ReadCdBlock(300, 2);
    std::vector<uint8_t> out(2 * 2352);
    again.Execute(cdb.data(), cdb.size(), out.data(), static_cast<uint32_t>(out.size()));
  }
  EXPECT_EQ(again.startErrors, drive.startErrors);
}

TEST_F(DriveFixture, FailingReadModes) {
  // The count runs down with each failed read, so the third read succeeds without the fault being
  // reset. Key 3 with code 0x11 is an unrecovered read error on the medium.
  drive.faults.failFirstReads = 2;
  ExpectCheck(Run(ReadCdBlock(0, 1), 2352), 3, 0x11);
  ExpectCheck(Run(ReadCdBlock(0, 1), 2352), 3, 0x11);
  EXPECT_EQ(Run(ReadCdBlock(0, 1), 2352).status, kStatusGood);

  // The limit itself is still allowed: 8 sectors pass, and 9 are refused as an invalid field in
  // the command block, not as a medium error.
  drive.faults.failReadsAboveSectors = 8;
  EXPECT_EQ(Run(ReadCdBlock(0, 8), 8 * 2352).status, kStatusGood);
  ExpectCheck(Run(ReadCdBlock(0, 9), 9 * 2352), 5, 0x24);

  drive.faults.failAllReads = true;
  // One sector is within the limit still in force, so the medium error can come from failAllReads
  // alone.
  ExpectCheck(Run(ReadCdBlock(0, 1), 2352), 3, 0x11);
}

TEST_F(DriveFixture, ReadsFailAtTheirSeededRate) {
  drive.faults.readFailureRate = 0.25;
  drive.faults.failureSeed = 9;
  int failures = 0;
  for (int i = 0; i < 2000; ++i)
    if (Run(ReadCdBlock(0, 1), 2352).status != kStatusGood) ++failures;
  // 2000 reads at 0.25 give 500 failures on average with a standard deviation of about 19, so the
  // bounds lie some five deviations away. The fixed seed keeps the outcome the same from run to
  // run.
  EXPECT_GT(failures, 400);
  EXPECT_LT(failures, 600);
}

TEST_F(DriveFixture, ReadTocFaults) {
  const std::vector<uint8_t> toc = {0x43, 0x02, 0, 0, 0, 0, 0x01, 0x03, 0x24, 0x00};
  drive.faults.tocNotReadyTimes = 2;
  // Key 2 with code 0x04 means the drive is not ready; after two such answers the table can be
  // read.
  ExpectCheck(Run(toc, 804), 2, 0x04);
  ExpectCheck(Run(toc, 804), 2, 0x04);
  EXPECT_EQ(Run(toc, 804).status, kStatusGood);
  drive.faults.tocInvalidOpcode = true;
  ExpectCheck(Run(toc, 804), 5, 0x20);
  // Cleared before the disc is taken out, so the answer below comes from the missing medium
  // (0x3A).
  drive.faults.tocInvalidOpcode = false;
  drive.disc = nullptr;
  ExpectCheck(Run(toc, 804), 2, 0x3A);
  // Refused commands count too: two not ready, one good, one invalid operation code and one
  // without a disc.
  EXPECT_EQ(drive.tocCommands, 5u);
}

TEST_F(DriveFixture, InquiryReportsTheIdentity) {
  drive.identity.vendor = "PLEXTOR";
  drive.identity.product = "CD-ROM PX-40TS";
  drive.identity.ansiVersion = 2;
  ASSERT_EQ(Run({0x12, 0, 0, 0, 36, 0}, 36).status, kStatusGood);
  EXPECT_EQ(data[0], 0x05);
  EXPECT_EQ(data[2], 0x02);
  // The vendor field has 8 characters and the product field 16, both padded with spaces; here that
  // adds one space and two.
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 32), "PLEXTOR CD-ROM PX-40TS  ");
  drive.faults.inquiryFails = true;
  EXPECT_EQ(Run({0x12, 0, 0, 0, 36, 0}, 36).status, kStatusCheckCondition);
}

TEST_F(DriveFixture, SetCdSpeedChangesTheReportedSpeed) {
  drive.currentReadSpeed = 706;
  ASSERT_EQ(Run({0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}).status, kStatusGood);
  // 0xFFFF asks for the fastest speed. The drive takes on its maximum, while speedsSet below keeps
  // the value as it was sent.
  EXPECT_EQ(drive.currentReadSpeed, drive.maxReadSpeed);
  // Bytes 2 and 3 hold the speed, high byte first: 0x02C2 = 706.
  ASSERT_EQ(Run({0xBB, 0, 0x02, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0}).status, kStatusGood);
  EXPECT_EQ(drive.currentReadSpeed, 706);
  EXPECT_EQ(drive.speedsSet, (std::vector<uint16_t>{0xFFFF, 706}));
  drive.faults.setSpeedRefused = true;
  ExpectCheck(Run({0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), 5, 0x20);
}

// One way a drive may lay out its MODE SENSE reply, and whether the request sets DBD, the bit that
// asks for no block descriptors.
struct ModeSenseCase {
  const char* name;
  uint8_t descriptorBytes;
  bool ignoresDbd;
  bool fourByteHeader;
  bool dbd;
  size_t pageAt;  // where page byte 0 stands in the reply
};

TEST_F(DriveFixture, ModeSenseRepliesInEachOfTheirLayouts) {
  // The page follows the header and any descriptor: 8 + 0 = 8, 8 + 8 = 16, or 4 after the short
  // header. A descriptor is left out when DBD is set, unless the drive ignores the bit.
  const ModeSenseCase cases[] = {
      {"plain", 0, false, false, true, 8},
      {"descriptor, DBD honoured", 8, false, false, true, 8},
      {"descriptor without DBD", 8, false, false, false, 16},
      {"descriptor despite DBD", 8, true, false, true, 16},
      {"four-byte header", 0, false, true, false, 4},
  };
  drive.currentReadSpeed = 0x1234;
  for (const ModeSenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive.blockDescriptorBytes = c.descriptorBytes;
    drive.ignoresDbd = c.ignoresDbd;
    drive.fourByteHeader = c.fourByteHeader;
    const CommandResult result =
        Run({0x5A, uint8_t(c.dbd ? 0x08 : 0), 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    ASSERT_EQ(result.status, kStatusGood);
    EXPECT_EQ(data[c.pageAt], 0x2A);
    EXPECT_EQ(data[c.pageAt + 5] & 1, 1);  // CD-DA commands supported
    // Bytes 14 and 15 of the page carry the current read speed, high byte first. The value 0x1234
    // has two different bytes, so swapping them would be noticed.
    EXPECT_EQ(data[c.pageAt + 14], 0x12);
    EXPECT_EQ(data[c.pageAt + 15], 0x34);
    // Byte 7 is the low byte of the descriptor length in the 8-byte header, so it must be 0 or 8.
    // After a four-byte header that position already belongs to the page.
    if (!c.fourByteHeader) {
      EXPECT_EQ(data[7], c.pageAt - 8);
    }
  }
  drive.cdDaSupported = false;
  drive.fourByteHeader = false;  // the page at byte 8 again
  // The last case left no block descriptor, so the page starts at byte 8 even without DBD, and its
  // byte 5 is byte 13 of the reply. Sixteen bytes are enough to reach it.
  Run({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 16, 0}, 16);
  EXPECT_EQ(data[13] & 1, 0);
  // A page the drive does not offer is an invalid field, not an unknown command.
  ExpectCheck(Run({0x5A, 0, 0x0E, 0, 0, 0, 0, 0, 16, 0}, 16), 5, 0x24);
}

TEST_F(DriveFixture, UnknownCommandsAreIllegalRequests) {
  ExpectCheck(Run({0x00, 0, 0, 0, 0, 0}), 5, 0x20);
  // READ(12) is a standard read, but not one of the forms this drive knows.
  ExpectCheck(Run({0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 2352), 5, 0x20);
}

// --- The platform's decoding of request images ---

TEST(SimulatedPlatformRequests, MalformedPassThroughRequestsAreRefused) {
  namespace pt = pass_through;
  SimulatedPlatform platform;
  platform.AddDrive('D');
  Handle device = platform.CreateFileA("\\\\.\\D:", 0x80000000, 1, 3, 0);
  ASSERT_NE(device, kInvalidHandle);
  uint8_t image[pt::kBufferedBytes] = {};
  // Writes a well-formed INQUIRY request for 36 bytes, apart from what the arguments change. It is
  // called again before most requests because the image is also the output buffer, which a
  // completed call may overwrite.
  auto fill = [&](uint8_t cdbLength, uint32_t transfer, uint32_t dataOffset) {
    std::memset(image, 0, sizeof image);
    PutLe16(image, pt::kLength, pt::kHeaderBytes);
    image[pt::kCdbLength] = cdbLength;
    image[pt::kSenseInfoLength] = 24;
    image[pt::kDataIn] = 1;
    PutLe32(image, pt::kDataTransferLength, transfer);
    pt::PutAddress(image, pt::kDataBufferOffset, dataOffset);
    PutLe32(image, pt::kSenseInfoOffset, pt::kSenseArea);
    image[pt::kCdb] = 0x12;
    image[pt::kCdb + 4] = 36;
  };
  // The input is just the header, as data flows from the drive; the output must also hold the data
  // area and its 36 bytes.
  const uint32_t in = pt::kHeaderBytes;
  const uint32_t out = pt::kDataArea + 36;
  uint32_t returned = 0;
  // The valid request goes first. Its success shows that the refusals below come from the one
  // thing changed in each.
  fill(6, 36, pt::kDataArea);
  EXPECT_TRUE(platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  fill(0, 36, pt::kDataArea);
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  // A command block has room for 16 bytes, so 17 is one too many, as 0 above is too few.
  fill(17, 36, pt::kDataArea);
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  fill(6, 2048, pt::kDataArea);  // the data area does not fit the output
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  fill(6, 36, 20);  // the data area overlaps the header
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  fill(6, 36, pt::kDataArea);
  PutLe16(image, pt::kLength, pt::kHeaderBytes - 1);  // shorter than the header
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, in, image, out, &returned, nullptr));
  fill(6, 36, pt::kDataArea);
  // The header is well formed here, but the caller passes just 20 bytes of it as input.
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x4D004, image, 20, image, out, &returned, nullptr));
  EXPECT_FALSE(
      platform.DeviceIoControl(device, 0x12345, image, in, image, out, &returned, nullptr));
  // The first request alone got as far as a command; the malformed ones were turned away before
  // that.
  EXPECT_EQ(platform.commands.size(), 1u);
  platform.CloseHandle(device);
}

}  // namespace
}  // namespace cdareader::sim
