// Disc IDs: SHA-1 against the published FIPS 180 vectors, the three IDs against the
// published IDs of an enhanced CD and values worked out by hand for mixed-mode discs and
// discs whose first track is not 1, the checks of a layout, and (where libdiscid is
// installed) the CDDB and MusicBrainz IDs against libdiscid over many random discs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "disc_id.h"
#include "sha1.h"

#if CDAR_HAVE_LIBDISCID
#include <discid/discid.h>
#endif

namespace cdar {
namespace {

std::string Hex(const Sha1::Digest& d) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : d) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Each message in pieces of several sizes, so that block boundaries fall everywhere.
TEST(Sha1, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } const cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{55}, size_t{64}, size_t{65}, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(c.message.size()) + " bytes in pieces of " +
                   std::to_string(piece));
      Sha1 sha1;
      const auto* p = reinterpret_cast<const uint8_t*>(c.message.data());
      for (size_t done = 0; done < c.message.size(); done += piece)
        sha1.Update(p + done, std::min(piece, c.message.size() - done));
      EXPECT_EQ(Hex(sha1.Final()), c.digest);
      // Final starts over.
      sha1.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
      EXPECT_EQ(Hex(sha1.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
  }
}

// Offsets as the published examples give them, with the 150 sectors of lead-in.
DiscLayout Layout(uint32_t firstNumber, const std::vector<uint32_t>& offsets,
                  const std::vector<bool>& audio, const std::vector<uint32_t>& sessions,
                  uint32_t leadOut, uint32_t audioEnd) {
  DiscLayout disc;
  for (size_t i = 0; i < offsets.size(); ++i)
    disc.tracks.push_back(
        {firstNumber + static_cast<uint32_t>(i), offsets[i] - 150, audio[i], sessions[i]});
  disc.leadOutLba = leadOut - 150;
  disc.audioEndLba = audioEnd - 150;
  return disc;
}

// An enhanced CD whose AccurateRip and MusicBrainz IDs are published: ten audio tracks, a
// data track in a second session at 281735, the lead-out at 333801, the audio's end at
// 281735 - 11400 = 270335. Its CDDB ID is the last part of the AccurateRip ID.
TEST(DiscId, PublishedIdsOfAnEnhancedCd) {
  const DiscLayout disc =
      Layout(1, {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455, 281735},
             {true, true, true, true, true, true, true, true, true, true, false},
             {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 333801, 270335);
  std::string error;
  ASSERT_TRUE(CheckDiscLayout(disc, error)) << error;
  EXPECT_EQ(ComputeAccurateRipDiscId(disc).Text(), "010-00164419-00b9f6e2-9e11600b");
  EXPECT_EQ(FormatCddbDiscId(CddbDiscId(disc)), "9e11600b");
  EXPECT_EQ(MusicBrainzDiscId(disc), "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-");
  // The lookup page: the ten audio tracks, the data session's start less 11,400 as lead-out.
  EXPECT_EQ(MusicBrainzLookupUrl(disc),
            "https://musicbrainz.org/cdtoc/attach?id=9AQWqQ0eCCwktwPPrIUIYkUw2Uo-&tracks=10&toc="
            "1+10+270335+150+12767+40487+63225+93410+118115+151865+184340+215260+247455");
}

// A mixed-mode disc whose AccurateRip ID is published: its data track 1 is left out, and the
// audio tracks' offsets are multiplied by their places among the audio tracks (track 2 by 1),
// not by their numbers (which gives 05f5c164 for the second part).
TEST(DiscId, PublishedAccurateRipIdOfAMixedModeDisc) {
  const std::vector<uint32_t> offsets = {
      150,    66728,  76502,  85963,  93760,  104048, 116066, 124743, 134206, 142916,
      151852, 160720, 169425, 178731, 188459, 196711, 206354, 214845, 223686, 225746,
      226384, 232668, 239447, 239931, 244989, 254264, 260066, 261222, 261674};
  std::vector<bool> audio(offsets.size(), true);
  audio[0] = false;
  const DiscLayout disc =
      Layout(1, offsets, audio, std::vector<uint32_t>(offsets.size(), 1), 261976, 261976);
  std::string error;
  ASSERT_TRUE(CheckDiscLayout(disc, error)) << error;
  EXPECT_EQ(ComputeAccurateRipDiscId(disc).Text(), "028-00517a54-05a845d2-af0da31d");
}

// Worked out by hand (the MusicBrainz IDs with a separate SHA-1 and base64): a mixed-mode
// disc, whose data track 1 counts in CDDB and MusicBrainz but not in AccurateRip, which
// multiplies the audio tracks' offsets by their places among the audio tracks (1 and 2); a
// disc whose tracks are numbered from 3; a track at LBA 0 counts as 1 in AccurateRip's
// second sum.
TEST(DiscId, MixedModeAndFirstTrackNotOne) {
  struct Case {
    const char* name;
    DiscLayout disc;
    const char* accurateRip;
    const char* cddb;
    const char* musicBrainz;
  } const cases[] = {
      // AccurateRip: 10000 + 20000 + 30000 = 0xea60; 10000 * 1 + 20000 * 2 + 30000 * 3 =
      // 0x222e0. CDDB: seconds 2, 135, 268 give digits 2 + 9 + 16 = 27; 402 - 2 = 400.
      {"mixed mode", Layout(1, {150, 10150, 20150}, {false, true, true}, {1, 1, 1}, 30150, 30150),
       "002-0000ea60-000222e0-1b019003", "1b019003", "O_hH08fblhguAniHOwM4m3781Qc-"},
      // AccurateRip: 0 + 40000 + 70000 + 100000 = 0x33450; 1 * 1 + 40000 * 2 + 70000 * 3 +
      // 100000 * 4 = 0xA8751. CDDB: seconds 2, 535, 935: 2 + 13 + 17 = 32; 1335 - 2 = 1333.
      {"tracks 3 to 5",
       Layout(3, {150, 40150, 70150}, {true, true, true}, {1, 1, 1}, 100150, 100150),
       "003-00033450-000a8751-20053503", "20053503", "5.ti5.cpDSidsBTHIe92hzu20N0-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(CheckDiscLayout(c.disc, error)) << error;
    EXPECT_EQ(ComputeAccurateRipDiscId(c.disc).Text(), c.accurateRip);
    EXPECT_EQ(FormatCddbDiscId(CddbDiscId(c.disc)), c.cddb);
    EXPECT_EQ(MusicBrainzDiscId(c.disc), c.musicBrainz);
  }
}

TEST(DiscId, LayoutsThatCannotBeDiscsAreRefused) {
  const DiscLayout good = Layout(1, {150, 1150, 2150}, {true, true, false}, {1, 1, 2}, 20000, 4000);
  std::string error;
  ASSERT_TRUE(CheckDiscLayout(good, error)) << error;
  struct Case {
    const char* name;
    void (*change)(DiscLayout&);
    const char* message;
  } const cases[] = {
      {"no tracks", [](DiscLayout& d) { d.tracks.clear(); }, "1 to 99 tracks"},
      {"100 tracks", [](DiscLayout& d) { d.tracks.resize(100); }, "1 to 99 tracks"},
      {"track 0", [](DiscLayout& d) { d.tracks[0].number = 0; }, "out of order"},
      {"a gap in the numbers", [](DiscLayout& d) { d.tracks[2].number = 4; }, "out of order"},
      {"a start that falls", [](DiscLayout& d) { d.tracks[1].startLba = 0; }, "not after track 1"},
      {"a session that falls", [](DiscLayout& d) { d.tracks[1].session = 3; }, "earlier session"},
      {"a start past the lead-out", [](DiscLayout& d) { d.leadOutLba = 2000; },
       "after the lead-out"},
      {"audio past the audio's end", [](DiscLayout& d) { d.audioEndLba = 1000; },
       "after the end of the audio"},
      {"no audio",
       [](DiscLayout& d) {
         for (DiscTrackEntry& t : d.tracks) t.audio = false;
       },
       "no audio track"},
      {"the audio's end past the lead-out", [](DiscLayout& d) { d.audioEndLba = 30000; },
       "lies after the lead-out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscLayout disc = good;
    c.change(disc);
    error.clear();
    EXPECT_FALSE(CheckDiscLayout(disc, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

#if CDAR_HAVE_LIBDISCID
// libdiscid computes both IDs from the first and last track numbers and the offsets it is
// given: for CDDB every track and the true lead-out, for MusicBrainz the tracks before the
// audio's end and that end as lead-out. A third of the discs are enhanced CDs, a third start
// at a later track than 1.
struct LibDiscId {
  LibDiscId() : handle(discid_new()) {}
  ~LibDiscId() { discid_free(handle); }
  DiscId* handle;
};

TEST(DiscId, AgreesWithLibdiscidOnRandomDiscs) {
  std::mt19937 random(2024);
  for (int round = 0; round < 2000; ++round) {
    // Audio only, enhanced, first track not 1, a data track last in the only session.
    const int kind = round % 4;
    const uint32_t first = kind == 2 ? 2 + random() % 40 : 1;
    const uint32_t count = 1 + random() % (kind == 2 ? 99 - first + 1 : 99);
    DiscLayout disc;
    // Up to 80 minutes, the longest discs there are.
    uint32_t lba = random() % 3 == 0 ? 0 : random() % 20000;
    for (uint32_t i = 0; i < count; ++i) {
      disc.tracks.push_back({first + i, lba, true, 1});
      lba += 1 + random() % (300000 / count);
    }
    disc.leadOutLba = disc.audioEndLba = lba;
    if (kind == 3 && count > 1 &&
        disc.tracks.back().startLba > disc.tracks[count - 2].startLba + 11400) {
      // The last track becomes data in the same session: libdiscid reads such a disc as it
      // reads an enhanced CD, its start less 11,400 the lead-out.
      disc.tracks.back().audio = false;
      disc.audioEndLba = disc.tracks.back().startLba;
    }
    if (kind == 1 && count > 1) {  // the last track becomes a data session
      DiscTrackEntry& data = disc.tracks.back();
      data.audio = false;
      data.session = 2;
      data.startLba = std::max(data.startLba, disc.tracks[count - 2].startLba + 11401);
      disc.audioEndLba = data.startLba - 11400;
      disc.leadOutLba = data.startLba + 1 + random() % 20000;
    }
    std::string error;
    ASSERT_TRUE(CheckDiscLayout(disc, error)) << error;

    int offsets[100] = {};
    offsets[0] = static_cast<int>(disc.leadOutLba + 150);
    for (const DiscTrackEntry& t : disc.tracks)
      offsets[t.number] = static_cast<int>(t.startLba + 150);
    LibDiscId whole;
    ASSERT_TRUE(discid_put(whole.handle, first, first + count - 1, offsets))
        << discid_get_error_msg(whole.handle) << " first " << first << " count " << count;
    const std::string theirs = discid_get_freedb_id(whole.handle);
    if (first == 1) {
      EXPECT_EQ(FormatCddbDiscId(CddbDiscId(disc)), theirs) << round;
    } else {
      // libdiscid counts up to the last track number and measures from track 1's slot (0)
      // where the disc starts at a later track; the FreeDB definition counts the tracks and
      // measures from the first one. The digit sums agree.
      EXPECT_EQ(FormatCddbDiscId(CddbDiscId(disc)).substr(0, 2), theirs.substr(0, 2)) << round;
    }

    uint32_t last = first + count - 1;
    if (!disc.tracks.back().audio) {
      offsets[0] = offsets[last] - 11400;
      offsets[last--] = 0;
    }
    LibDiscId audio;
    ASSERT_TRUE(discid_put(audio.handle, first, last, offsets));
    EXPECT_EQ(MusicBrainzDiscId(disc), discid_get_id(audio.handle)) << round;
    // The lookup page as libdiscid builds it; ours asks for it over HTTPS, where MusicBrainz
    // sends every request (this libdiscid may still write http://).
    const std::string url = MusicBrainzLookupUrl(disc);
    const std::string theirUrl = discid_get_submission_url(audio.handle);
    ASSERT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(url.substr(url.find("://")), theirUrl.substr(theirUrl.find("://"))) << round;
  }
}
#endif

}  // namespace
}  // namespace cdar
