// CD-Text: the pack CRC, Shift-JIS conversion, decoding of packs laid out by hand (texts over
// several packs, several texts in one pack, the tab shorthand, double-byte text, damaged and
// missing packs, character codes), the simulated drive's encoder against the same layouts and
// its refusals, and the two in a round trip over seeded random texts with damage. Where
// libcdio is at hand, its CD-Text parser reads the encoder's packs too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "disc/cd_text.h"
#include "disc/shift_jis.h"
#include "sim/cd_text_packs.h"

#ifdef CDAR_HAVE_LIBCDIO
#include <cdio/cdtext.h>
#endif

namespace cdareader {
namespace {

using namespace std::string_view_literals;
using Status = CdTextStatus;

// A pack as written by hand: its header bytes and up to 12 text bytes (zero-padded); the
// CRC is filled in.
struct HandPack {
  uint8_t type;
  uint8_t track;
  uint8_t sequence;
  uint8_t flags;
  std::string_view text;
};

std::vector<uint8_t> PackBytes(const std::vector<HandPack>& hand) {
  std::vector<uint8_t> bytes;
  for (const HandPack& h : hand) {
    uint8_t pack[kCdTextPackBytes] = {h.type, h.track, h.sequence, h.flags};
    for (size_t i = 0; i < h.text.size() && i < kCdTextTextBytes; ++i)
      pack[kCdTextTextOffset + i] = static_cast<uint8_t>(h.text[i]);
    PutBe16(pack, kCdTextCrcOffset, CdTextPackCrc(pack));
    bytes.insert(bytes.end(), pack, pack + kCdTextPackBytes);
  }
  return bytes;
}

std::vector<uint8_t> WithHeader(const std::vector<uint8_t>& packs) {
  std::vector<uint8_t> reply(kCdTextHeaderBytes + packs.size());
  PutBe16(reply.data(), 0, static_cast<uint16_t>(packs.size() + 2));
  std::copy(packs.begin(), packs.end(), reply.begin() + kCdTextHeaderBytes);
  return reply;
}

CdText DecodeReply(const std::vector<uint8_t>& reply) {
  return CdText::Decode(reply.data(), reply.size());
}

// A three-track disc as a mastering tool lays it out: titles (the second equal to the first,
// as a TAB; the third over three packs), performers (three in one pack, one in ISO 8859-1),
// the UPC and ISRCs, and the size information.
const std::vector<HandPack> kNightSongs = {
    {0x80, 0, 0, 0x00, "Night Songs\0"sv},
    {0x80, 1, 1, 0x00, "Intro\0\t\0A Ve"sv},
    {0x80, 3, 2, 0x04, "ry Long Titl"sv},  // 4 characters of track 3 before this pack
    {0x80, 3, 3, 0x0F, "e Spanning P"sv},  // 16: "15 or more"
    {0x80, 3, 4, 0x0F, "acks\0"sv},
    {0x81, 0, 5, 0x00, "The Quartet\0"sv},
    {0x81, 1, 6, 0x00, "Ann\0Zo\xEB\0Cy\0"sv},
    {0x8E, 0, 7, 0x00, "012345678901"sv},
    {0x8E, 0, 8, 0x0C, "2\0USABC24000"sv},
    {0x8E, 1, 9, 0x0A, "01\0USABC2400"sv},
    {0x8E, 2, 10, 0x09, "002\0USABC240"sv},
    {0x8E, 3, 11, 0x08, "0003\0"sv},
    // ISO 8859-1, tracks 1-3, no copyright flags; 5 title, 2 performer, 5 UPC/ISRC and 3
    // size packs; last sequence number 14 in block 0; English.
    {0x8F, 0, 12, 0x00, "\x00\x01\x03\x00\x05\x02\x00\x00\x00\x00\x00\x00"sv},
    {0x8F, 1, 13, 0x00, "\x00\x00\x00\x00\x00\x00\x05\x03\x0E\x00\x00\x00"sv},
    {0x8F, 2, 14, 0x00, "\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00"sv},
};

// The same disc as the encoder's input.
sim::CdTextSpec NightSongsSpec() {
  sim::CdTextSpec spec;
  spec.firstTrack = 1;
  spec.lastTrack = 3;
  sim::CdTextBlockSpec block;
  block.texts[kCdTextTitle] = {
      {0, "Night Songs"}, {1, "Intro"}, {2, "Intro"}, {3, "A Very Long Title Spanning Packs"}};
  block.texts[kCdTextPerformer] = {{0, "The Quartet"}, {1, "Ann"}, {2, "Zo\u00EB"}, {3, "Cy"}};
  block.texts[kCdTextUpcIsrc] = {
      {0, "0123456789012"}, {1, "USABC2400001"}, {2, "USABC2400002"}, {3, "USABC2400003"}};
  spec.blocks.push_back(block);
  return spec;
}

// A Japanese disc in MS-JIS: double-byte packs, a TAB pair, a pack that opens with a
// terminator, full-width Latin letters.
const std::vector<HandPack> kJapanese = {
    // 日本 / あいう
    {0x80, 0, 0, 0x80, "\x93\xFA\x96\x7B\x00\x00\x82\xA0\x82\xA2\x82\xA4"sv},
    // (end of track 1) / TAB TAB / ＣＤ　...
    {0x80, 1, 1, 0x83, "\x00\x00\x09\x09\x00\x00\x82\x62\x82\x63\x81\x40"sv},
    // ... テスト
    {0x80, 3, 2, 0x83, "\x83\x65\x83\x58\x83\x67\x00\x00"sv},
    // MS-JIS, tracks 1-3; 3 title and 3 size packs; last sequence number 5; Japanese.
    {0x8F, 0, 3, 0x00, "\x80\x01\x03\x00\x03\x00\x00\x00\x00\x00\x00\x00"sv},
    {0x8F, 1, 4, 0x00, "\x00\x00\x00\x00\x00\x00\x00\x03\x05\x00\x00\x00"sv},
    {0x8F, 2, 5, 0x00, "\x00\x00\x00\x00\x69\x00\x00\x00\x00\x00\x00\x00"sv},
};

// The same titles with single-byte characters among the double-byte ones, as some discs
// may have them: the third title "CD ﾃｽﾄ" in six bytes.
const std::vector<HandPack> kJapaneseMixed = {
    kJapanese[0],
    {0x80, 1, 1, 0x83, "\x00\x00\x09\x09\x00\x00\x43\x44\x20\xC3\xBD\xC4"sv},
    {0x80, 3, 2, 0x86, "\x00\x00"sv},
    kJapanese[3],
    kJapanese[4],
    kJapanese[5],
};

sim::CdTextSpec JapaneseSpec() {
  sim::CdTextSpec spec;
  spec.firstTrack = 1;
  spec.lastTrack = 3;
  sim::CdTextBlockSpec block;
  // ASCII and half-width katakana are written full-width.
  block.texts[kCdTextTitle] = {{0, "日本"}, {1, "あいう"}, {2, "あいう"}, {3, "CD ﾃｽﾄ"}};
  spec.blocks.push_back(block);
  return spec;
}

struct Expected {
  int track;
  uint8_t type;
  Status status;
  const char* text;  // when found
};

void ExpectTexts(const CdText& cd, const std::vector<Expected>& expected, int block = 0) {
  for (const Expected& e : expected) {
    std::string text;
    const Status status = cd.Text(block, e.track, e.type, text);
    EXPECT_EQ(status, e.status) << "block " << block << " track " << e.track << " type 0x"
                                << std::hex << int{e.type};
    if (e.status == Status::kFound && status == Status::kFound) {
      EXPECT_EQ(text, e.text) << "track " << e.track << " type 0x" << std::hex << int{e.type};
    }
  }
}

// Every text of the Night Songs disc as it stands.
const std::vector<Expected> kNightSongsTexts = {
    {0, kCdTextTitle, Status::kFound, "Night Songs"},
    {1, kCdTextTitle, Status::kFound, "Intro"},
    {2, kCdTextTitle, Status::kFound, "Intro"},
    {3, kCdTextTitle, Status::kFound, "A Very Long Title Spanning Packs"},
    {0, kCdTextPerformer, Status::kFound, "The Quartet"},
    {1, kCdTextPerformer, Status::kFound, "Ann"},
    {2, kCdTextPerformer, Status::kFound, "Zo\u00EB"},
    {3, kCdTextPerformer, Status::kFound, "Cy"},
    {0, kCdTextUpcIsrc, Status::kFound, "0123456789012"},
    {1, kCdTextUpcIsrc, Status::kFound, "USABC2400001"},
    {2, kCdTextUpcIsrc, Status::kFound, "USABC2400002"},
    {3, kCdTextUpcIsrc, Status::kFound, "USABC2400003"},
    {0, kCdTextSongwriter, Status::kAbsent, ""},
    {2, kCdTextMessage, Status::kAbsent, ""},
    {0, kCdTextGenre, Status::kAbsent, ""},
    {4, kCdTextTitle, Status::kAbsent, ""},   // no such track
    {1, kCdTextDiscId, Status::kAbsent, ""},  // the disc's only
};

TEST(CdTextCrc, MatchesAnIndependentCrcOfKnownPacks) {
  // Values from Python's binascii.crc_hqx(bytes, 0) ^ 0xFFFF.
  struct Case {
    std::vector<uint8_t> first16;
    uint16_t crc;
  };
  const Case cases[] = {
      {{0x80, 0, 0, 0, 'N', 'i', 'g', 'h', 't', ' ', 'S', 'o', 'n', 'g', 's', 0}, 0x83B8},
      {{0x8F, 0, 0x0E, 0, 0, 1, 3, 0, 5, 2, 0, 0, 0, 0, 0, 0}, 0x2F43},
      {std::vector<uint8_t>(16, 0), 0xFFFF},
  };
  for (const Case& c : cases) {
    uint8_t pack[kCdTextPackBytes] = {};
    std::copy(c.first16.begin(), c.first16.end(), pack);
    EXPECT_EQ(CdTextPackCrc(pack), c.crc);
    PutBe16(pack, kCdTextCrcOffset, c.crc);
    EXPECT_TRUE(CdTextPackCrcGood(pack));
    pack[kCdTextCrcOffset + 1] ^= 1;
    EXPECT_FALSE(CdTextPackCrcGood(pack));
  }
}

TEST(ShiftJis, CodePage932CodesBecomeUtf8) {
  // Expected characters from Python's cp932 codec.
  struct Case {
    std::string_view bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"\x93\xFA\x96\x7B"sv, "日本"},
      {"\x82\xA0"sv, "あ"},
      {"\x88\x9F\xEA\xA4"sv, "亜熙"},  // first and last kanji of JIS level 2
      {"\x87\x40"sv, "①"},             // NEC special characters
      {"\xED\x40\xFA\x40"sv, "纊ⅰ"},   // NEC-selected and IBM extensions
      {"\x81\x5F\x81\x60"sv, "＼～"},  // where code page 932 differs from JIS
      {"AZ\\~"sv, "AZ\\~"},            // single bytes are ASCII
      {"\xB1\xDF"sv, "ｱﾟ"},            // half-width katakana
      {"\x82"sv, "\uFFFD"},            // a lead byte at the end
      {"\x82\x20"sv, "\uFFFD "},       // a lead byte before what cannot follow it
      {"\x85\x40"sv, "\uFFFD"},        // an unassigned pair
      {"\xF0\x40"sv, "\uFFFD"},        // the user-defined area
      {"\x80\xA0\xFD"sv, "\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendShiftJisAsUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(CdTextDecode, ReadsTheTextsOfAHandLaidDisc) {
  const CdText cd = DecodeReply(WithHeader(PackBytes(kNightSongs)));
  ExpectTexts(cd, kNightSongsTexts);
  EXPECT_EQ(cd.packCount(), 15u);
  EXPECT_EQ(cd.droppedPacks(), 0u);
  EXPECT_FALSE(cd.truncated());
  EXPECT_EQ(cd.firstTrack(), 1);
  EXPECT_EQ(cd.lastTrack(), 3);
  EXPECT_EQ(cd.Blocks(), std::vector<int>{0});
  const CdTextBlockInfo& block = cd.Block(0);
  EXPECT_EQ(block.characterCode, kCdTextIso8859_1);
  EXPECT_EQ(block.language, kCdTextEnglish);
  EXPECT_EQ(block.sizeInfo.PackCount(kCdTextTitle), 5);
  EXPECT_EQ(block.sizeInfo.PackCount(kCdTextSizeInfo), 3);
  EXPECT_EQ(block.sizeInfo.LastSequence(0), 14);
  EXPECT_EQ(block.sizeInfo.CopyrightFlags(), 0);
  EXPECT_EQ(*cd.Raw(0, 2, kCdTextPerformer), "Zo\xEB");  // as on the disc
  EXPECT_FALSE(cd.GenreCode().has_value());
}

TEST(CdTextDecode, ReadsDoubleByteShiftJis) {
  struct Case {
    const char* name;
    std::vector<HandPack> hand;
    const char* third;
  };
  const Case cases[] = {{"double-byte", kJapanese, "ＣＤ　テスト"},
                        {"mixed", kJapaneseMixed, "CD ﾃｽﾄ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CdText cd = DecodeReply(WithHeader(PackBytes(c.hand)));
    ExpectTexts(cd, {{0, kCdTextTitle, Status::kFound, "日本"},
                     {1, kCdTextTitle, Status::kFound, "あいう"},
                     {2, kCdTextTitle, Status::kFound, "あいう"},
                     {3, kCdTextTitle, Status::kFound, c.third},
                     {1, kCdTextPerformer, Status::kAbsent, ""}});
    EXPECT_EQ(cd.Block(0).characterCode, kCdTextMsJis);
    EXPECT_EQ(cd.Block(0).language, kCdTextJapanese);
  }
}

// A damaged pack is dropped and counted; the texts it held, wholly or in part, are lost, and
// so is a TAB that repeats a lost text; every other text is read.
TEST(CdTextDecode, DropsADamagedPackAndLosesOnlyItsTexts) {
  struct Case {
    size_t pack;
    std::vector<Expected> lost;
  };
  const Case cases[] = {
      {0, {{0, kCdTextTitle, Status::kLost, ""}}},
      {1,
       {{1, kCdTextTitle, Status::kLost, ""},
        {2, kCdTextTitle, Status::kLost, ""},
        {3, kCdTextTitle, Status::kLost, ""}}},
      {3, {{3, kCdTextTitle, Status::kLost, ""}}},
      {6,
       {{1, kCdTextPerformer, Status::kLost, ""},
        {2, kCdTextPerformer, Status::kLost, ""},
        {3, kCdTextPerformer, Status::kLost, ""}}},
      {8, {{0, kCdTextUpcIsrc, Status::kLost, ""}, {1, kCdTextUpcIsrc, Status::kLost, ""}}},
      // The character code is lost with the first size pack: plain ASCII is still certain,
      // "Zoë" is not. The other texts' track numbers still come from their packs.
      {12, {{2, kCdTextPerformer, Status::kLost, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("damaged pack " + std::to_string(c.pack));
    std::vector<uint8_t> packs = PackBytes(kNightSongs);
    packs[c.pack * kCdTextPackBytes + 5] ^= 0x20;
    const CdText cd = DecodeReply(WithHeader(packs));
    EXPECT_EQ(cd.droppedPacks(), 1u);
    std::vector<Expected> expected;
    for (const Expected& e : kNightSongsTexts) {
      bool lost = false;
      for (const Expected& l : c.lost) lost = lost || (l.track == e.track && l.type == e.type);
      if (lost)
        expected.push_back({e.track, e.type, Status::kLost, ""});
      else if (e.status == Status::kFound || c.pack != 12)
        expected.push_back(e);
    }
    ExpectTexts(cd, expected);
  }
}

TEST(CdTextDecode, DropsADamagedDoubleBytePack) {
  std::vector<uint8_t> packs = PackBytes(kJapanese);
  packs[1 * kCdTextPackBytes + 9] ^= 0x01;  // the pack of track 1's end, 2 and 3's start
  const CdText cd = DecodeReply(WithHeader(packs));
  ExpectTexts(cd, {{0, kCdTextTitle, Status::kFound, "日本"},
                   {1, kCdTextTitle, Status::kLost, ""},
                   {2, kCdTextTitle, Status::kLost, ""},
                   {3, kCdTextTitle, Status::kLost, ""}});
}

// A reply cut short gives what its whole packs hold, and says it was cut.
TEST(CdTextDecode, ReadsAReplyCutShort) {
  const std::vector<uint8_t> full = WithHeader(PackBytes(kNightSongs));
  struct Case {
    size_t size;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      // Nothing, not even a whole header: whatever the disc holds is lost.
      {0, {{0, kCdTextTitle, Status::kLost, ""}}},
      {3, {{0, kCdTextTitle, Status::kLost, ""}}},
      // Three packs and part of the fourth: the size information is gone too.
      {4 + 3 * 18 + 7,
       {{0, kCdTextTitle, Status::kFound, "Night Songs"},
        {1, kCdTextTitle, Status::kFound, "Intro"},
        {2, kCdTextTitle, Status::kFound, "Intro"},
        {3, kCdTextTitle, Status::kLost, ""},
        {0, kCdTextPerformer, Status::kLost, ""}}},
      // All but the last size pack: languages unknown, the texts all there.
      {4 + 14 * 18, kNightSongsTexts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(c.size));
    const CdText cd = DecodeReply(cut);
    EXPECT_TRUE(cd.truncated());
    EXPECT_EQ(cd.droppedPacks(), 0u);
    ExpectTexts(cd, c.expected);
  }
}

// Packs a drive left out altogether are not counted as dropped; the texts they held are
// still reported lost, not absent.
TEST(CdTextDecode, ReportsTextsOfMissingPacksLost) {
  std::vector<HandPack> hand = kNightSongs;
  hand[6].text = "Ann\0Zo\xEB\0Cyd\0"sv;  // a last pack without padding
  hand.erase(hand.begin() + 12);          // the size information that counts the packs
  hand.erase(hand.begin() + 5);           // the first performer pack
  const std::vector<uint8_t> packs = PackBytes(hand);
  const CdText cd = CdText::DecodePacks(packs.data(), packs.size());
  EXPECT_EQ(cd.droppedPacks(), 0u);
  EXPECT_FALSE(cd.truncated());
  ExpectTexts(cd, {{0, kCdTextPerformer, Status::kLost, ""},
                   {1, kCdTextPerformer, Status::kFound, "Ann"},
                   {3, kCdTextPerformer, Status::kFound, "Cyd"},
                   {0, kCdTextTitle, Status::kFound, "Night Songs"}});
}

TEST(CdTextDecode, TakesNoMorePacksThanTheHeaderAnnounces) {
  std::vector<uint8_t> reply = WithHeader(PackBytes(kNightSongs));
  PutBe16(reply.data(), 0, 2 + 5 * 18);  // the titles alone; the rest is left-over bytes
  const CdText cd = DecodeReply(reply);
  EXPECT_FALSE(cd.truncated());
  EXPECT_EQ(cd.packCount(), 5u);
  ExpectTexts(cd, {{3, kCdTextTitle, Status::kFound, "A Very Long Title Spanning Packs"}});

  // A header of a disc without CD-Text.
  const uint8_t none[] = {0x00, 0x02, 0x00, 0x00};
  const CdText empty = CdText::Decode(none, sizeof none);
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.truncated());
  EXPECT_TRUE(empty.Blocks().empty());
  std::string text;
  EXPECT_EQ(empty.Text(0, 0, kCdTextTitle, text), Status::kAbsent);
}

TEST(CdTextDecode, ReadsPacksWithoutTheHeader) {
  const std::vector<uint8_t> packs = PackBytes(kNightSongs);
  ExpectTexts(CdText::DecodePacks(packs.data(), packs.size()), kNightSongsTexts);
}

TEST(CdTextDecode, KeepsTheFirstCopyOfRepeatedPacks) {
  // Some drives deliver the lead-in's repetitions; a damaged first copy is mended by the
  // second.
  std::vector<uint8_t> packs = PackBytes(kNightSongs);
  std::vector<uint8_t> twice = packs;
  twice[2 * kCdTextPackBytes + 6] ^= 0x40;
  twice.insert(twice.end(), packs.begin(), packs.end());
  const CdText cd = CdText::DecodePacks(twice.data(), twice.size());
  EXPECT_EQ(cd.droppedPacks(), 1u);
  ExpectTexts(cd, kNightSongsTexts);
}

TEST(CdTextDecode, ReadsGenreDiscIdentificationAndBlocks) {
  // Block 0: genre 0x0005 "Jazzy" and a disc identification; block 1: German, one title; a
  // Korean block 2 whose texts are given raw.
  const std::vector<HandPack> hand = {
      {0x80, 0, 0, 0x00, "Album\0One\0"sv},
      {0x86, 0, 1, 0x00, "XY-12345\0"sv},
      {0x87, 0, 2, 0x00, "\x00\x05Jazzy\0"sv},
      {0x8F, 0, 3, 0x00, "\x00\x01\x01\x03\x01\x00\x00\x00\x00\x00\x01\x01"sv},
      {0x8F, 1, 4, 0x00, "\x00\x00\x00\x00\x00\x00\x00\x03\x05\x04\x02\x00"sv},
      {0x8F, 2, 5, 0x00, "\x00\x00\x00\x00\x09\x08\x65\x00\x00\x00\x00\x00"sv},
      {0x80, 0, 0, 0x10, "Album DE\0Ein"sv},
      {0x80, 1, 1, 0x13, "s\0"sv},
      {0x8F, 0, 2, 0x10, "\x00\x01\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00"sv},
      {0x8F, 1, 3, 0x10, "\x00\x00\x00\x00\x00\x00\x00\x03\x05\x04\x02\x00"sv},
      {0x8F, 2, 4, 0x10, "\x00\x00\x00\x00\x09\x08\x65\x00\x00\x00\x00\x00"sv},
      {0x80, 0, 0, 0xA0, "\xB0\xA1\xB0\xA2\x00\x00Hi\x00\x00"sv},
      {0x8F, 0, 1, 0x20, "\x81\x01\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00"sv},
      {0x8F, 1, 2, 0x20, "\x00\x00\x00\x00\x00\x00\x00\x03\x05\x04\x02\x00"sv},
  };
  const std::vector<uint8_t> packs = PackBytes(hand);
  const CdText cd = CdText::DecodePacks(packs.data(), packs.size());
  EXPECT_EQ(cd.Blocks(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(cd.GenreCode(0), 0x0005);
  ExpectTexts(cd, {{0, kCdTextTitle, Status::kFound, "Album"},
                   {1, kCdTextTitle, Status::kFound, "One"},
                   {0, kCdTextDiscId, Status::kFound, "XY-12345"},
                   {0, kCdTextGenre, Status::kFound, "Jazzy"}});
  ExpectTexts(cd,
              {{0, kCdTextTitle, Status::kFound, "Album DE"},
               {1, kCdTextTitle, Status::kFound, "Eins"},
               {0, kCdTextGenre, Status::kAbsent, ""}},
              1);
  ExpectTexts(
      cd, {{0, kCdTextTitle, Status::kUnsupported, ""}, {1, kCdTextTitle, Status::kFound, "Hi"}},
      2);
  EXPECT_EQ(*cd.Raw(2, 0, kCdTextTitle), "\xB0\xA1\xB0\xA2");
  EXPECT_EQ(cd.Block(0).sizeInfo.CopyrightFlags(), 3);
  EXPECT_EQ(cd.Block(1).language, 0x08);
  EXPECT_EQ(cd.Block(2).language, 0x65);
  EXPECT_EQ(cd.Block(2).characterCode, kCdTextKorean);
  EXPECT_FALSE(cd.Block(3).present);
}

// The track numbers in the packs, not an assumed first track of 1, number the texts when the
// size information is lost.
TEST(CdTextDecode, NumbersTracksFromThePacksWhenTheSizeInformationIsLost) {
  const std::vector<HandPack> hand = {
      {0x80, 0, 0, 0x00, "Disc\0Five\0Si"sv},
      {0x80, 6, 1, 0x02, "x\0Seven\0"sv},
      {0x81, 0, 2, 0x00, "P\0Q\0R\0S\0"sv},  // no pack names a track: unknown
      {0x8F, 0, 3, 0x00, "\x00\x05\x07\x00\x02\x01\x00\x00\x00\x00\x00\x00"sv},
  };
  std::vector<uint8_t> packs = PackBytes(hand);
  packs[3 * kCdTextPackBytes + 5] ^= 1;
  const CdText cd = CdText::DecodePacks(packs.data(), packs.size());
  ExpectTexts(cd, {{0, kCdTextTitle, Status::kFound, "Disc"},
                   {5, kCdTextTitle, Status::kFound, "Five"},
                   {6, kCdTextTitle, Status::kFound, "Six"},
                   {7, kCdTextTitle, Status::kFound, "Seven"},
                   {1, kCdTextTitle, Status::kLost, ""},
                   {0, kCdTextPerformer, Status::kFound, "P"},
                   // The title packs put the first track at 5; the performers follow it.
                   {5, kCdTextPerformer, Status::kFound, "Q"},
                   {7, kCdTextPerformer, Status::kFound, "S"}});
}

// A pack that opens with the NUL ending the previous pack's text names that text's track
// (as the encoder writes it) or the next one (as some discs may): both read alike. After a
// lost pack such an opening is ambiguous, and its texts are lost rather than guessed.
TEST(CdTextDecode, ReadsAPackThatOpensWithATerminatorEitherWay) {
  struct Case {
    const char* name;
    uint8_t track1, position1, track2, position2;  // of the packs that open with a NUL
    bool firstLost;
    bool inconsistent;
    std::vector<Expected> expected;
  };
  const std::vector<Expected> all = {{0, kCdTextTitle, Status::kFound, "Night Songs!"},
                                     {1, kCdTextTitle, Status::kFound, "Intro"},
                                     {2, kCdTextTitle, Status::kFound, "Outro"}};
  const std::vector<Expected> none = {{0, kCdTextTitle, Status::kLost, ""},
                                      {1, kCdTextTitle, Status::kLost, ""},
                                      {2, kCdTextTitle, Status::kLost, ""}};
  const Case cases[] = {
      {"the text's track", 0, 12, 2, 5, false, false, all},
      {"the next track", 1, 0, 3, 0, false, false, all},
      {"the text's track, first pack lost",
       0,
       12,
       2,
       5,
       true,
       false,
       {{0, kCdTextTitle, Status::kLost, ""},
        {1, kCdTextTitle, Status::kFound, "Intro"},
        {2, kCdTextTitle, Status::kFound, "Outro"}}},
      {"the next track, first pack lost", 1, 0, 3, 0, true, false, none},
      {"a track of neither", 2, 0, 2, 5, false, true, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> packs = PackBytes({
        {0x80, 0, 0, 0x00, "Night Songs!"sv},
        {0x80, c.track1, 1, c.position1, "\0Intro\0Outro"sv},
        {0x80, c.track2, 2, c.position2, "\0"sv},
        {0x8F, 0, 3, 0x00, "\x00\x01\x02\x00\x03\x00\x00\x00\x00\x00\x00\x00"sv},
        {0x8F, 1, 4, 0x00, "\x00\x00\x00\x00\x00\x00\x00\x03\x05\x00\x00\x00"sv},
        {0x8F, 2, 5, 0x00, "\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00"sv},
    });
    if (c.firstLost) packs[5] ^= 0x01;
    ExpectTexts(CdText::DecodePacks(packs.data(), packs.size()), c.expected);
  }
}

TEST(CdTextEncode, LaysOutPacksAsAMasteringToolDoes) {
  struct Case {
    const char* name;
    sim::CdTextSpec spec;
    std::vector<HandPack> hand;
  };
  const Case cases[] = {{"Night Songs", NightSongsSpec(), kNightSongs},
                        {"Japanese", JapaneseSpec(), kJapanese}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CdTextPacks packs;
    std::string error;
    ASSERT_TRUE(sim::BuildCdTextPacks(c.spec, packs, error)) << error;
    const std::vector<uint8_t> expected = PackBytes(c.hand);
    ASSERT_EQ(packs.count(), c.hand.size());
    for (size_t k = 0; k < packs.count(); ++k)
      EXPECT_EQ(std::vector<uint8_t>(packs.pack(k), packs.pack(k) + kCdTextPackBytes),
                std::vector<uint8_t>(&expected[k * kCdTextPackBytes],
                                     &expected[k * kCdTextPackBytes] + kCdTextPackBytes))
          << "pack " << k;
    const std::vector<uint8_t> reply = sim::CdTextReply(packs);
    EXPECT_EQ(reply, WithHeader(expected));
  }
}

TEST(CdTextEncode, NumbersThePacksOfEachBlockFromZero) {
  sim::CdTextSpec spec = NightSongsSpec();
  spec.blocks.push_back(JapaneseSpec().blocks[0]);
  sim::CdTextPacks packs;
  std::string error;
  ASSERT_TRUE(sim::BuildCdTextPacks(spec, packs, error)) << error;
  ASSERT_EQ(packs.count(), kNightSongs.size() + kJapanese.size());
  const uint8_t* second = packs.pack(kNightSongs.size());
  EXPECT_EQ(second[2], 0);     // sequence
  EXPECT_EQ(second[3], 0x90);  // double-byte, block 1
  const CdText cd = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
  ExpectTexts(cd, kNightSongsTexts);
  ExpectTexts(cd, {{3, kCdTextTitle, Status::kFound, "ＣＤ　テスト"}}, 1);
  for (int block : {0, 1}) {
    EXPECT_EQ(cd.Block(block).sizeInfo.LastSequence(0), 14);
    EXPECT_EQ(cd.Block(block).sizeInfo.LastSequence(1), 5);
    EXPECT_EQ(cd.Block(block).sizeInfo.Language(1), kCdTextJapanese);
  }
}

TEST(CdTextEncode, RefusesWhatADiscCannotHold) {
  struct Case {
    const char* name;
    void (*change)(sim::CdTextSpec&);
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"invalid UTF-8", [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextComposer][1] = "\xC3("; },
       "track 1 composer: not valid UTF-8"},
      {"control character", [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextTitle][1] = "A\tB"; },
       "control character U+0009"},
      {"short ISRC", [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextUpcIsrc][2] = "US12"; },
       "track 2 ISRC: \"US12\" is not an ISRC"},
      {"lower-case ISRC",
       [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextUpcIsrc][2] = "usabc2400002"; },
       "is not an ISRC"},
      {"UPC of letters",
       [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextUpcIsrc][0] = "01234567890AB"; },
       "disc UPC/EAN: \"01234567890AB\" is not 13 digits"},
      {"no such track", [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextTitle][4] = "X"; },
       "the disc has tracks 1-3"},
      {"disc identification of a track",
       [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextDiscId][1] = "X"; },
       "belongs to the disc only"},
      {"not a text type", [](sim::CdTextSpec& s) { s.blocks[0].texts[0x88][0] = "X"; },
       "not a text type"},
      {"genre text without code", [](sim::CdTextSpec& s) { s.blocks[0].genreText = "Rock"; },
       "needs a genre code"},
      {"nine blocks", [](sim::CdTextSpec& s) { s.blocks.resize(9, s.blocks[0]); },
       "9 blocks, at most 8"},
      {"too many packs",
       [](sim::CdTextSpec& s) { s.blocks[0].texts[kCdTextMessage][0] = std::string(3100, 'm'); },
       "block 0: 274 packs, more than the 256 a block holds"},
      {"tracks", [](sim::CdTextSpec& s) { s.firstTrack = 4; }, "tracks 4-3"},
      {"a block without text",
       [](sim::CdTextSpec& s) { s.blocks.push_back(sim::CdTextBlockSpec{}); }, "block 1: no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CdTextSpec spec = NightSongsSpec();
    c.change(spec);
    sim::CdTextPacks packs;
    std::string error;
    EXPECT_FALSE(sim::BuildCdTextPacks(spec, packs, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A text with a character of neither ISO 8859-1 nor MS-JIS keeps its block in ISO 8859-1:
// that character becomes '?', each text so changed is noted, every other text stays.
TEST(CdTextEncode, WritesWhatNeitherCodeHoldsAsAQuestionMarkAndNotesIt) {
  struct Case {
    const char* name;
    const char* title;     // of track 2
    const char* written;   // as read back
    const char* replaced;  // the note's count
  };
  const Case cases[] = {
      {"en dash", "Night \u2013 Day", "Night ? Day", "1 character replaced"},
      {"Hebrew", "שלום", "????", "4 characters replaced"},
      {"Latin-1 and kanji", "Café 東京", "Café ??", "2 characters replaced"},
      {"emoji", "Hi \U0001F3B5", "Hi ?", "1 character replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CdTextSpec spec = NightSongsSpec();
    spec.blocks[0].texts[kCdTextTitle][2] = c.title;
    sim::CdTextPacks packs;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(sim::BuildCdTextPacks(spec, packs, error, &notes)) << error;
    const CdText cd = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
    EXPECT_EQ(cd.Block(0).characterCode, kCdTextIso8859_1);
    std::vector<Expected> expected = kNightSongsTexts;
    expected[2].text = c.written;
    ExpectTexts(cd, expected);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], std::string("CD-Text block 0, track 2 title: \"") + c.title +
                            "\" cannot be written in ISO 8859-1 or MS-JIS; " + c.replaced +
                            " with ?");
  }
}

// Characters outside ISO 8859-1 that MS-JIS holds make the block MS-JIS, with nothing noted.
TEST(CdTextEncode, WritesABlockInMsJisWhenEveryCharacterFitsIt) {
  sim::CdTextSpec spec;
  spec.firstTrack = 1;
  spec.lastTrack = 2;
  sim::CdTextBlockSpec block;
  block.texts[kCdTextTitle] = {{0, "Tokyo"}, {1, "東京"}, {2, "Ａ―Ｂ"}};
  spec.blocks.push_back(block);
  sim::CdTextPacks packs;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(sim::BuildCdTextPacks(spec, packs, error, &notes)) << error;
  EXPECT_TRUE(notes.empty());
  const CdText cd = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
  EXPECT_EQ(cd.Block(0).characterCode, kCdTextMsJis);
  ExpectTexts(cd, {{0, kCdTextTitle, Status::kFound, "Ｔｏｋｙｏ"},
                   {1, kCdTextTitle, Status::kFound, "東京"},
                   {2, kCdTextTitle, Status::kFound, "Ａ―Ｂ"}});
}

TEST(CdTextEncode, DamagesTheShareOfPacksItIsAskedTo) {
  sim::CdTextSpec spec = NightSongsSpec();
  spec.blocks[0].texts[kCdTextMessage][0] = std::string(2000, 'm');
  sim::CdTextPacks clean;
  std::string error;
  ASSERT_TRUE(sim::BuildCdTextPacks(spec, clean, error)) << error;
  ASSERT_GT(clean.count(), 150u);
  for (double share : {0.0, 0.1, 0.5, 1.0}) {
    SCOPED_TRACE(share);
    sim::CdTextPacks packs = clean;
    const std::vector<size_t> damaged = sim::DamageCdTextPacks(packs, share, 7);
    const double expected = share * static_cast<double>(clean.count());
    EXPECT_NEAR(static_cast<double>(damaged.size()), expected, 0.1 * clean.count() + 1);
    size_t next = 0;
    for (size_t k = 0; k < packs.count(); ++k) {
      const bool isDamaged = next < damaged.size() && damaged[next] == k;
      if (isDamaged) ++next;
      EXPECT_EQ(CdTextPackCrcGood(packs.pack(k)), !isDamaged) << k;
    }
    EXPECT_EQ(CdText::DecodePacks(packs.bytes.data(), packs.bytes.size()).droppedPacks(),
              damaged.size());
    sim::CdTextPacks again = clean;
    EXPECT_EQ(sim::DamageCdTextPacks(again, share, 7), damaged);  // seeded
    EXPECT_EQ(again.bytes, packs.bytes);
  }
}

// Random texts for the round trip.
class TextMaker {
 public:
  enum class Alphabet { kAscii, kLatin1, kJapanese };
  // jisOnly: Japanese from JIS X 0208 alone, where code page 932 and iconv's SHIFT_JIS agree.
  explicit TextMaker(uint64_t seed, bool jisOnly = false) : random_(seed), jisOnly_(jisOnly) {}

  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  std::string Text(Alphabet alphabet, size_t maxLength, size_t minLength = 0) {
    std::string out;
    const size_t length = minLength + Below(static_cast<uint32_t>(maxLength - minLength + 1));
    for (size_t i = 0; i < length; ++i) AppendUtf8(Character(alphabet), out);
    return out;
  }

  std::string Isrc() {
    std::string s;
    for (int i = 0; i < 2; ++i) s += static_cast<char>('A' + Below(26));
    for (int i = 0; i < 3; ++i) s += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[Below(36)];
    for (int i = 0; i < 7; ++i) s += static_cast<char>('0' + Below(10));
    return s;
  }

  std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Below(10));
    return s;
  }

 private:
  char32_t Character(Alphabet alphabet) {
    switch (alphabet) {
      case Alphabet::kAscii:
        return 0x20 + Below(0x5F);
      case Alphabet::kLatin1:
        return Below(3) == 0 ? 0x20 + Below(0x5F) : 0xA0 + Below(0x60);
      case Alphabet::kJapanese:  // double-byte characters (others are written full-width)
        for (;;) {
          const auto lead = static_cast<uint8_t>(0x81 + Below(0x7C));
          const auto trail = static_cast<uint8_t>(0x40 + Below(0xBD));
          const int code = lead << 8 | trail;
          if (jisOnly_ && (lead == 0x87 || lead >= 0xED || code == 0x8160 || code == 0x8161 ||
                           code == 0x817C || code == 0x8191 || code == 0x8192 || code == 0x81CA))
            continue;
          if (const char32_t c = ShiftJisPair(lead, trail)) return c;
        }
    }
    return '?';
  }

  std::mt19937_64 random_;
  bool jisOnly_;
};

// A random disc: tracks, blocks of random languages and alphabets, random fields, texts that
// repeat the previous track's. Filled (for libcdio): tracks from 1, and no empty text in a
// field the disc has.
sim::CdTextSpec RandomSpec(TextMaker& maker, bool filled = false) {
  using Alphabet = TextMaker::Alphabet;
  sim::CdTextSpec spec;
  spec.firstTrack =
      static_cast<uint8_t>(1 + (!filled && maker.Below(3) == 0 ? maker.Below(20) : 0));
  spec.lastTrack = static_cast<uint8_t>(spec.firstTrack + maker.Below(12));
  const uint32_t blocks = 1 + (maker.Below(3) == 0 ? maker.Below(3) : 0);
  for (uint32_t b = 0; b < blocks; ++b) {
    sim::CdTextBlockSpec block;
    const auto alphabet = static_cast<Alphabet>(maker.Below(3));
    if (maker.Below(2) == 0) block.language = static_cast<uint8_t>(maker.Below(0x80));
    for (uint8_t type = kCdTextTitle; type <= kCdTextMessage; ++type) {
      if (type != kCdTextTitle && maker.Below(3) != 0) continue;
      std::string previous;
      for (int track = 0; track <= spec.lastTrack; ++track) {
        if (track != 0 && track < spec.firstTrack) continue;
        if (!filled && maker.Below(6) == 0) continue;  // no text: empty
        std::string text = maker.Text(alphabet, type == kCdTextMessage ? 30 : 16, filled ? 1 : 0);
        if (track > spec.firstTrack && maker.Below(4) == 0) text = previous;
        block.texts[type][track] = text;
        previous = text;
      }
    }
    if (maker.Below(3) == 0) block.texts[kCdTextDiscId][0] = maker.Text(Alphabet::kAscii, 16);
    if (maker.Below(3) == 0) {
      block.genreCode = static_cast<uint16_t>(maker.Below(0x1C));
      block.genreText = maker.Text(Alphabet::kAscii, 12);
    }
    if (maker.Below(2) == 0) {
      block.texts[kCdTextUpcIsrc][0] = !filled && maker.Below(3) == 0 ? "" : maker.Digits(13);
      for (int track = spec.firstTrack; track <= spec.lastTrack; ++track)
        if (filled || maker.Below(4) != 0) block.texts[kCdTextUpcIsrc][track] = maker.Isrc();
    }
    block.copyrightFlags = static_cast<uint8_t>(maker.Below(4));
    spec.blocks.push_back(block);
  }
  return spec;
}

// What the spec puts in a field: nullopt when the block has no packs of its type.
std::optional<std::string> SpecText(const sim::CdTextSpec& spec, int block, int track,
                                    uint8_t type) {
  const sim::CdTextBlockSpec& b = spec.blocks[static_cast<size_t>(block)];
  if (track != 0 && (track < spec.firstTrack || track > spec.lastTrack)) return std::nullopt;
  if (type == kCdTextGenre) {
    if (!b.genreCode || track != 0) return std::nullopt;
    return b.genreText;
  }
  auto it = b.texts.find(type);
  if (it == b.texts.end()) return std::nullopt;
  bool any = false;
  for (const auto& [t, text] : it->second) any = any || !text.empty();
  if (!any || (type == kCdTextDiscId && track != 0)) return std::nullopt;
  auto found = it->second.find(track);
  return found == it->second.end() ? std::string() : found->second;
}

struct Tally {
  size_t found = 0;
  size_t lost = 0;
};

// Every field of a decode against the spec: a field read is exactly the spec's; with nothing
// lost every field is read; a field of the spec not read is reported lost.
void CheckAgainstSpec(const sim::CdTextSpec& spec, const CdText& cd, bool damaged, Tally& tally) {
  const uint8_t types[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8E};
  for (int block = 0; block < static_cast<int>(spec.blocks.size()); ++block)
    for (uint8_t type : types)
      for (int track = 0; track <= kCdTextMaxTrack; ++track) {
        const std::optional<std::string> want = SpecText(spec, block, track, type);
        std::string text;
        const Status status = cd.Text(block, track, type, text);
        if (status == Status::kFound) {
          ASSERT_TRUE(want.has_value()) << block << " " << track << " " << int{type};
          ASSERT_EQ(text, *want) << block << " " << track << " " << int{type};
          ++tally.found;
        } else if (want) {
          ASSERT_TRUE(damaged) << block << " " << track << " " << int{type};
          ASSERT_EQ(status, Status::kLost) << block << " " << track << " " << int{type};
          ++tally.lost;
        } else {
          ASSERT_TRUE(status == Status::kAbsent || (damaged && status == Status::kLost))
              << block << " " << track << " " << int{type};
        }
      }
  for (int block = 0; block < static_cast<int>(spec.blocks.size()); ++block) {
    const sim::CdTextBlockSpec& b = spec.blocks[static_cast<size_t>(block)];
    if (!damaged || cd.Raw(block, 0, kCdTextGenre) != nullptr) {
      ASSERT_EQ(cd.GenreCode(block), b.genreCode);
    }
    const CdTextBlockInfo& info = cd.Block(block);
    if (!damaged) {
      ASSERT_TRUE(info.present);
      ASSERT_EQ(info.sizeInfo.CopyrightFlags(), b.copyrightFlags);
      if (b.language) {
        ASSERT_EQ(info.language, *b.language);
      }
    }
  }
  if (!damaged) {
    ASSERT_EQ(cd.firstTrack(), spec.firstTrack);
  }
}

TEST(CdTextRoundTrip, EveryFieldComesBackOrIsReportedLost) {
  Tally clean;
  Tally damagedTally;
  int discs = 0;
  for (uint64_t seed = 1; discs < 500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TextMaker maker(seed);
    const sim::CdTextSpec spec = RandomSpec(maker);
    sim::CdTextPacks packs;
    std::string error;
    if (!sim::BuildCdTextPacks(spec, packs, error)) {
      // Too many packs, or a block whose texts all came out empty.
      ASSERT_TRUE(error.find("packs, more than the 256") != std::string::npos ||
                  error.find(": no text") != std::string::npos)
          << error;
      continue;
    }
    if (packs.count() == 0) continue;  // every text empty
    ++discs;

    const std::vector<uint8_t> reply = sim::CdTextReply(packs);
    const CdText cd = DecodeReply(reply);
    ASSERT_EQ(cd.droppedPacks(), 0u);
    CheckAgainstSpec(spec, cd, false, clean);

    sim::CdTextPacks damaged = packs;
    const double share = 0.02 + 0.3 * static_cast<double>(maker.Below(100)) / 100.0;
    const std::vector<size_t> hit = sim::DamageCdTextPacks(damaged, share, seed);
    const CdText hurt = DecodeReply(sim::CdTextReply(damaged));
    ASSERT_EQ(hurt.droppedPacks(), hit.size());
    CheckAgainstSpec(spec, hurt, !hit.empty(), damagedTally);

    const size_t cut = kCdTextHeaderBytes + maker.Below(static_cast<uint32_t>(packs.bytes.size()));
    const std::vector<uint8_t> shortReply(reply.begin(), reply.begin() + static_cast<long>(cut));
    const CdText shortened = DecodeReply(shortReply);
    ASSERT_TRUE(shortened.truncated());
    CheckAgainstSpec(spec, shortened, true, damagedTally);
  }
  // The damage left texts to read and took texts away.
  EXPECT_GT(clean.found, 5000u);
  EXPECT_GT(damagedTally.found, damagedTally.lost);
  EXPECT_GT(damagedTally.lost, 1000u);
}

#ifdef CDAR_HAVE_LIBCDIO
// libcdio's CD-Text parser over the encoder's packs. libcdio 2.1 does not check CRCs, reads
// every block in the character code of the last block's size information, skips empty texts
// (a lone NUL), giving the next text to the empty one's track, and numbers the text after
// the disc's as track 1 whatever the first track; it converts Shift-JIS with iconv, which
// lacks Microsoft's extensions. So each disc here starts at track 1, has blocks of one
// character code, no empty text in a field it has, and Japanese of JIS X 0208.
TEST(CdTextLibcdio, ReadsTheEncodersPacksAlike) {
  struct Field {
    uint8_t type;
    int track;  // -1: every track; 0: the disc
    cdtext_field_t field;
  };
  const Field fields[] = {
      {kCdTextTitle, -1, CDTEXT_FIELD_TITLE},
      {kCdTextPerformer, -1, CDTEXT_FIELD_PERFORMER},
      {kCdTextSongwriter, -1, CDTEXT_FIELD_SONGWRITER},
      {kCdTextComposer, -1, CDTEXT_FIELD_COMPOSER},
      {kCdTextArranger, -1, CDTEXT_FIELD_ARRANGER},
      {kCdTextMessage, -1, CDTEXT_FIELD_MESSAGE},
      {kCdTextDiscId, 0, CDTEXT_FIELD_DISCID},
      {kCdTextGenre, 0, CDTEXT_FIELD_GENRE},
      {kCdTextUpcIsrc, 0, CDTEXT_FIELD_UPC_EAN},
  };
  std::vector<sim::CdTextSpec> specs = {NightSongsSpec(), JapaneseSpec()};
  for (uint64_t seed = 1; specs.size() < 100; ++seed) {
    TextMaker maker(seed, true);
    sim::CdTextSpec spec = RandomSpec(maker, true);
    sim::CdTextPacks packs;
    std::string error;
    if (!sim::BuildCdTextPacks(spec, packs, error)) continue;
    const CdText ours = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
    bool oneCode = true;
    for (size_t b = 1; b < spec.blocks.size(); ++b)
      oneCode =
          oneCode && ours.Block(static_cast<int>(b)).characterCode == ours.Block(0).characterCode;
    if (oneCode) specs.push_back(spec);
  }
  for (size_t n = 0; n < specs.size(); ++n) {
    SCOPED_TRACE("disc " + std::to_string(n));
    const sim::CdTextSpec& spec = specs[n];
    sim::CdTextPacks packs;
    std::string error;
    ASSERT_TRUE(sim::BuildCdTextPacks(spec, packs, error)) << error;
    const CdText ours = CdText::DecodePacks(packs.bytes.data(), packs.bytes.size());
    cdtext_t* theirs = cdtext_init();
    ASSERT_EQ(cdtext_data_init(theirs, packs.bytes.data(), packs.bytes.size()), 0);
    EXPECT_EQ(cdtext_get_first_track(theirs), spec.firstTrack);
    EXPECT_EQ(cdtext_get_last_track(theirs), spec.lastTrack);
    const cdtext_lang_t* languages = cdtext_list_languages_v2(theirs);
    for (int block = 0; block < static_cast<int>(spec.blocks.size()); ++block) {
      SCOPED_TRACE("block " + std::to_string(block));
      // libcdio names languages of its own list only.
      if (languages[block] != CDTEXT_LANGUAGE_INVALID) {
        EXPECT_EQ(static_cast<int>(languages[block]), ours.Block(block).language.value_or(0));
      }
      ASSERT_TRUE(cdtext_set_language_index(theirs, block));
      EXPECT_EQ(static_cast<int>(cdtext_get_genre(theirs)), ours.GenreCode(block).value_or(0));
      for (const Field& f : fields)
        for (int track = 0; track <= spec.lastTrack; ++track) {
          if (f.track == 0 ? track != 0 : track != 0 && track < spec.firstTrack) continue;
          const cdtext_field_t field =
              f.type == kCdTextUpcIsrc && track != 0 ? CDTEXT_FIELD_ISRC : f.field;
          const std::string* text = ours.Find(block, track, f.type);
          const char* other = cdtext_get_const(theirs, field, static_cast<track_t>(track));
          // libcdio keeps no empty texts.
          if (text == nullptr || text->empty()) {
            EXPECT_TRUE(other == nullptr || *other == 0) << track << " " << other;
          } else {
            EXPECT_STREQ(other, text->c_str()) << "track " << track << " type " << int{f.type};
          }
        }
    }
    cdtext_destroy(theirs);
  }
}
#endif

}  // namespace
}  // namespace cdareader
