// The drive's read offset found from AccurateRip: the search's checksums at every shift held
// against the plain per-track checksums, the evidence and its file, and `cdar offset find`
// end to end on simulated drives with seeded offsets, its result used by `cdar rip`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cdar_run.h"
#include "checksums.h"
#include "drive_offsets.h"
#include "offset_search.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using cdareader::sim::GeneratedDiscSpec;
using testing::CdarFolder;
using testing::ReadText;
using testing::RunResult;
using testing::TrackLines;

// --- The search ---

std::vector<uint8_t> Words(const std::vector<uint32_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i)
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(samples[i] >> (8 * k));
  return bytes;
}

enum class Sound { Random, Loudest, SparseClicks, Quiet };

std::vector<uint32_t> MakeSamples(Sound sound, size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> samples(count);
  for (uint32_t& x : samples) {
    switch (sound) {
      case Sound::Random:
        x = random();
        break;
      case Sound::Loudest:  // every product's low half near the top: the most carries
        x = 0xFFFFFFFFu - random() % 4;
        break;
      case Sound::SparseClicks:  // mostly digital silence
        x = random() % 97 == 0 ? random() : 0;
        break;
      case Sound::Quiet:  // -1, 0, +1 on each channel
        x = (random() % 3 + 0xFFFF) & 0xFFFF;
        x |= ((random() % 3 + 0xFFFF) & 0xFFFF) << 16;
        break;
    }
  }
  return samples;
}

struct Sums {
  uint32_t v1, v2;
};

// The track's checksums at a shift as a rip takes them, fed in odd pieces.
Sums PlainSums(const std::vector<uint8_t>& audio, const TrackPlace& place, int32_t reach,
               int32_t shift) {
  TrackChecksums sums(place);
  const size_t from = 4 * size_t(reach + shift);
  const size_t bytes = 4 * size_t{place.samples};
  for (size_t at = 0; at < bytes;) {
    const size_t piece = std::min<size_t>(bytes - at, 1237);
    sums.Update(audio.data() + from + at, piece);
    at += piece;
  }
  return {sums.AccurateRipV1(), sums.AccurateRipV2()};
}

// Every shift's v1 and v2, as the plain checksums give them, are sought at once: the search
// must find exactly the pairs of shift and checksum where they are equal, no more, no less.
TEST(OffsetSearch, EveryShiftAgreesWithThePlainChecksums) {
  const struct Case {
    const char* name;
    Sound sound;
    uint32_t samples;
    bool first, last;
    int32_t reach;
  } cases[] = {
      {"a middle track", Sound::Random, 9000, false, false, 300},
      {"the first track: its first 5 sectors but a sample skipped", Sound::Random, 9000, true,
       false, 300},
      {"the last track: its last 5 sectors skipped", Sound::Random, 9000, false, true, 300},
      {"the only track", Sound::Random, 12000, true, true, 250},
      {"loudest samples", Sound::Loudest, 8000, false, false, 200},
      {"clicks in silence", Sound::SparseClicks, 8000, true, false, 200},
      {"quiet dither", Sound::Quiet, 8000, false, true, 200},
      {"a first track shorter than what it skips", Sound::Random, 2000, true, false, 100},
      {"no reach", Sound::Random, 3000, false, false, 0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackPlace place{c.samples, c.first, c.last};
    const std::vector<uint8_t> audio =
        Words(MakeSamples(c.sound, c.samples + 2 * size_t(c.reach), seed++));
    std::vector<Sums> plain;
    std::vector<uint32_t> wanted;
    for (int32_t s = -c.reach; s <= c.reach; ++s) {
      plain.push_back(PlainSums(audio, place, c.reach, s));
      wanted.push_back(plain.back().v1);
      wanted.push_back(plain.back().v2);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::tuple<int32_t, uint32_t, bool>> expected;
    for (int32_t s = -c.reach; s <= c.reach; ++s) {
      const Sums& at = plain[size_t(s + c.reach)];
      for (uint32_t e : wanted) {
        if (at.v1 == e) expected.emplace_back(s, e, false);
        if (at.v2 == e) expected.emplace_back(s, e, true);
      }
    }
    std::vector<std::tuple<int32_t, uint32_t, bool>> found;
    for (const ShiftMatch& m : SearchShifts(audio.data(), place, c.reach, wanted))
      found.emplace_back(m.shift, m.checksum, m.v2);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
}

// A track of the response matches where its checksum lies, as v1 or v2, at confidence 2 or
// more; an entry of confidence 1 is not evidence.
TEST(OffsetSearch, EntriesMatchAtTheirShiftFromConfidenceTwo) {
  constexpr int32_t kShift = -4321;
  const TrackPlace place{30000, false, false};
  const std::vector<uint8_t> audio =
      Words(MakeSamples(Sound::Random, place.samples + 2 * size_t{kOffsetReach}, 7));
  const Sums at = PlainSums(audio, place, kOffsetReach, kShift);
  const Sums elsewhere = PlainSums(audio, place, kOffsetReach, 5000);
  AccurateRipResponse response;
  // Track index 1 of two-track entries.
  response.entries = {{{{9, 0, 0}, {2, at.v2, 0}}},
                      {{{9, 0, 0}, {1, elsewhere.v1, 0}}},
                      {{{9, 0, 0}, {7, elsewhere.v1, 0}}},
                      {{{9, 0, 0}, {3, at.v1, 0}}}};
  const std::vector<TrackMatch> matches = FindTrackMatches(audio.data(), place, 1, response);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(std::make_tuple(matches[0].shift, matches[0].entry, matches[0].confidence),
            std::make_tuple(kShift, size_t{0}, 2u));
  EXPECT_TRUE(matches[0].v2);
  EXPECT_EQ(std::make_tuple(matches[1].shift, matches[1].entry, matches[1].v2),
            std::make_tuple(kShift, size_t{3}, false));
  EXPECT_EQ(std::make_tuple(matches[2].shift, matches[2].entry, matches[2].confidence),
            std::make_tuple(5000, size_t{2}, 7u));
}

// --- The evidence and its file ---

OffsetEvidence Ev(int32_t shift, char disc, uint32_t track) {
  return {shift, "003-0000000" + std::string(1, disc) + "-00000002-00000003", track};
}

TEST(DriveOffsets, TwoTracksNameTheOffsetUnlessAnotherShiftHasAsMany) {
  const struct Case {
    const char* name;
    std::vector<OffsetEvidence> evidence;
    std::optional<int32_t> offset;
  } cases[] = {
      {"nothing", {}, std::nullopt},
      {"one track", {Ev(6, 'a', 1)}, std::nullopt},
      {"two tracks of a disc", {Ev(6, 'a', 1), Ev(6, 'a', 2)}, 6},
      {"a track each of two discs", {Ev(-30, 'a', 1), Ev(-30, 'b', 3)}, -30},
      {"a pressing beside", {Ev(6, 'a', 1), Ev(6, 'a', 2), Ev(594, 'a', 2)}, 6},
      {"two shifts as strong",
       {Ev(6, 'a', 1), Ev(6, 'a', 2), Ev(594, 'a', 1), Ev(594, 'a', 2)},
       std::nullopt},
      {"a second disc breaks the tie",
       {Ev(6, 'a', 1), Ev(6, 'a', 2), Ev(594, 'a', 1), Ev(594, 'a', 2), Ev(6, 'b', 1)},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideOffset(c.evidence).offset, c.offset);
  }
}

TEST(DriveOffsets, TheFileReadsBackAsItWasWritten) {
  DriveRecord plextor{{"PLEXTOR", "DVDR   PX-716A", "1.11"}, std::nullopt, {}};
  AddEvidence(plextor, {Ev(30, 'a', 1), Ev(30, 'b', 2), Ev(30, 'a', 1)});
  DriveRecord odd{{"A \"Q\"", "back\\slash", ""}, std::nullopt, {}};
  AddEvidence(odd, {Ev(-5880, 'c', 99)});
  const std::vector<DriveRecord> records = {plextor, odd};
  const std::string text = DrivesConfigText(records);
  EXPECT_NE(
      text.find("\n\"PLEXTOR\" \"DVDR   PX-716A\" \"1.11\" +30 "
                "+30:003-0000000a-00000002-00000003:1,+30:003-0000000b-00000002-00000003:2\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\n\"A \\\"Q\\\"\" \"back\\\\slash\" \"\" unknown -5880:"), std::string::npos)
      << text;
  std::vector<DriveRecord> back;
  std::string error;
  ASSERT_TRUE(ParseDrivesConfig(text, back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].drive, records[i].drive);
    EXPECT_EQ(back[i].offset, records[i].offset);
    EXPECT_EQ(back[i].evidence, records[i].evidence);
  }
}

TEST(DriveOffsets, ALineItCannotReadIsNamed) {
  const std::string good = "\"V\" \"P\" \"R\" +6 +6:003-0000000a-00000002-00000003:1";
  const struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"V P R +6 -", "line 2: the drive is not three quoted strings"},
      {"\"V\" \"P\" \"R +6 -", "line 2: the drive is not three quoted strings"},
      {"\"V\" \"P\" \"R\" +6", "line 2: the drive is not followed by an offset and the evidence"},
      {"\"V\" \"P\" \"R\" +6 - more",
       "line 2: the drive is not followed by an offset and the evidence"},
      {"\"V\" \"P\" \"R\" +5881 -", "line 2: bad offset \"+5881\""},
      {"\"V\" \"P\" \"R\" six -", "line 2: bad offset \"six\""},
      {"\"V\" \"P\" \"R\" 0 +6:003-0000000A-00000002-00000003:1", "line 2: bad evidence"},
      {"\"V\" \"P\" \"R\" 0 +6:003-0000000a-00000002-00000003:100", "line 2: bad evidence"},
      {"\"V\" \"P\" \"R\" 0 +6:003-0000000a-00000002-00000003", "line 2: bad evidence"},
      {"\"V\" \"P\" \"R\" 0 +6:003-0000000a-00000002-00000003:1,", "line 2: bad evidence"},
      {good, "line 3: V P R is there twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<DriveRecord> records;
    std::string error;
    EXPECT_FALSE(ParseDrivesConfig("# comment\n" + c.line + "\n" + good + "\n", records, error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
  std::vector<DriveRecord> records;
  std::string error;
  EXPECT_TRUE(ParseDrivesConfig("\n  # indented comment\r\n" + good + "\r\n", records, error))
      << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].offset, 6);
}

// --- cdar offset find, end to end ---

// A response of the database: per entry, per track, a confidence and a checksum.
using Entry = std::vector<std::pair<uint32_t, uint32_t>>;

void PutLe32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (8 * k));
}

// The AccurateRip disc ID's parts from its text, NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx.
std::string EncodeResponse(const std::string& discId, const std::vector<Entry>& entries) {
  unsigned tracks = 0, id1 = 0, id2 = 0, cddb = 0;
  EXPECT_EQ(std::sscanf(discId.c_str(), "%3u-%8x-%8x-%8x", &tracks, &id1, &id2, &cddb), 4)
      << discId;
  std::string out;
  for (const Entry& entry : entries) {
    out += static_cast<char>(tracks);
    PutLe32(out, id1);
    PutLe32(out, id2);
    PutLe32(out, cddb);
    for (const auto& [confidence, checksum] : entry) {
      out += static_cast<char>(confidence);
      PutLe32(out, checksum);
      PutLe32(out, 0);
    }
  }
  return out;
}

uint32_t HexValue(const std::string& text) {
  return static_cast<uint32_t>(std::stoul(text, 0, 16));
}

class OffsetFind : public CdarFolder {
 protected:
  struct Disc {
    std::string cue;
    std::string id;
    std::vector<uint32_t> crc, v1, v2;  // per track
  };

  // A generated disc and its exact checksums: a rip from a drive without a start error.
  Disc MakeDisc(const std::string& name, std::vector<uint32_t> sectors, uint64_t seed,
                int32_t driveOffset = 0, std::vector<bool> dataTracks = {}) {
    Disc disc;
    disc.cue = name + ".cue";
    if (!fs::exists(Path(disc.cue))) {
      GeneratedDiscSpec spec;
      spec.trackSectors = std::move(sectors);
      spec.seed = seed;
      spec.dataTracks = std::move(dataTracks);
      WriteImage(name, spec);
    }
    const RunResult toc = Cdar({"toc", "--image", disc.cue});
    const size_t at = toc.out.find("AccurateRip disc ID: ");
    EXPECT_NE(at, std::string::npos) << toc.out;
    disc.id = toc.out.substr(at + 21, 30);
    const std::string out = name + "-exact" + std::to_string(driveOffset);
    const RunResult rip =
        Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-f", "raw", "--read-offset", "0",
              "--sim-offset", std::to_string(4 * driveOffset), "-o", out});
    EXPECT_EQ(rip.exitCode, 0) << rip.err;
    for (const auto& [number, line] : TrackLines(rip.out)) {
      disc.crc.push_back(HexValue(line.crc()));
      disc.v1.push_back(HexValue(line.arv1()));
      disc.v2.push_back(HexValue(line.arv2()));
    }
    fs::remove_all(Path(out));
    return disc;
  }

  void WriteResponse(const std::string& file, const Disc& disc, const std::vector<Entry>& entries) {
    fs::create_directories(Path(file).parent_path());
    std::ofstream(Path(file), std::ios::binary) << EncodeResponse(disc.id, entries);
  }

  // Every track's v1 (or v2) at a confidence.
  static Entry AllTracks(const std::vector<uint32_t>& sums, uint32_t confidence) {
    Entry entry;
    for (uint32_t s : sums) entry.emplace_back(confidence, s);
    return entry;
  }

  RunResult Find(const Disc& disc, int32_t driveOffset, const std::string& response,
                 const std::string& prefix = "") {
    return Cdar({"offset", "find", "--image", disc.cue, "--accuraterip", response, "--sim-offset",
                 std::to_string(4 * driveOffset)},
                prefix);
  }

  std::string Config() const { return ReadText(Path("config/drives.conf")); }
};

std::string Signed(int32_t n) { return n > 0 ? "+" + std::to_string(n) : std::to_string(n); }

// Seeded drive offsets of both signs, near the bound too: offset find names the one that
// makes a rip without --read-offset give the disc's exact bytes. Near the bound the disc's
// end track loses counted samples past the disc (as real drives do) and does not match; the
// other two agree.
TEST_F(OffsetFind, NamesTheSeededOffsetAndRipsUseIt) {
  const Disc disc = MakeDisc("disc", {1500, 1800, 1200}, 3);
  ASSERT_EQ(disc.v1.size(), 3u);
  // v2 of track 1, v1 of track 2, v2 of track 3: the database holds either.
  WriteResponse("ar.bin", disc,
                {{{5, disc.v2[0]}, {5, disc.v1[1]}, {5, disc.v2[2]}}, {{3, 1}, {3, 2}, {3, 3}}});
  for (const int32_t offset : {667, -1164, 1, -1, 6, 5880, -5880, 5879, -5877, 2940, -2941}) {
    SCOPED_TRACE(offset);
    fs::remove_all(Path("config"));
    const RunResult found = Find(disc, offset, "ar.bin");
    EXPECT_EQ(found.exitCode, 0) << found.out << found.err;
    EXPECT_NE(found.out.find("\nread offset: " + Signed(offset) + " samples ("), std::string::npos)
        << found.out;
    EXPECT_NE(Config().find("\"CDAREADR\" \"VIRTUAL CD-ROM\" \"1.00\" " + Signed(offset) + " "),
              std::string::npos)
        << Config();
    const RunResult rip =
        Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-f", "raw", "--sim-offset",
              std::to_string(4 * offset), "-o", "rip", "--force"});
    EXPECT_EQ(rip.err, "");
    EXPECT_NE(rip.out.find("read offset " + Signed(offset) +
                           " (found for CDAREADR VIRTUAL CD-ROM 1.00)\n"),
              std::string::npos)
        << rip.out;
    const auto lines = TrackLines(rip.out);
    ASSERT_EQ(lines.size(), 3u);
    // The disc's bytes, but where the offset reaches past the disc's audio: the drive cannot
    // read there, and the track at that end gets silence (the drive's reach, no fault).
    EXPECT_EQ(rip.exitCode, 0);
    for (uint32_t t = 1; t <= 3; ++t) {
      const bool filled = (offset > 0 && t == 3) || (offset < 0 && t == 1);
      EXPECT_EQ(HexValue(lines.at(t).crc()) == disc.crc[t - 1], !filled) << t;
      EXPECT_EQ(lines.at(t).outcome, "ok");
    }
    EXPECT_NE(ReadText(Path("rip/rip.log"))
                  .find("read offset: " + Signed(offset) +
                        " samples (found for CDAREADR VIRTUAL CD-ROM 1.00 by cdar offset find"),
              std::string::npos);
  }
}

// The same disc twice is the same track twice: still one track. A track of another disc at
// the same shift names the offset.
TEST_F(OffsetFind, OneTrackKeepsEvidenceAndASecondDiscNamesTheOffset) {
  constexpr int32_t kOffset = -472;
  const Disc first = MakeDisc("first", {1500, 1800, 1200}, 5);
  const Disc second = MakeDisc("second", {1000, 2000}, 6);
  WriteResponse("ar/first.bin", first, {{{4, 11}, {4, first.v2[1]}, {4, 13}}});
  WriteResponse("ar/second.bin", second, {{{9, second.v1[0]}, {9, 22}}});
  for (int run = 0; run < 2; ++run) {
    const RunResult once = Find(first, kOffset, "ar/first.bin");
    EXPECT_EQ(once.exitCode, 1) << once.err;
    EXPECT_NE(once.out.find("    2  -472 (v2, confidence 4, entry 1)\n"), std::string::npos)
        << once.out;
    EXPECT_NE(once.out.find("read offset not named yet: only 1 track matched, at -472 samples"),
              std::string::npos)
        << once.out;
    EXPECT_NE(Config().find("\"1.00\" unknown -472:" + first.id + ":2\n"), std::string::npos)
        << Config();
  }
  // A rip now still knows no offset.
  const RunResult unknown = Cdar({"rip", "--image", first.cue, "--burst", "-q", "-o", "rip"});
  EXPECT_NE(unknown.err.find("no read offset is known for CDAREADR VIRTUAL CD-ROM 1.00"),
            std::string::npos)
      << unknown.err;

  const RunResult named = Find(second, kOffset, "ar/second.bin");
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(named.out.find("read offset: -472 samples (2 tracks matched there: 1 of this run, "
                           "1 kept from earlier runs)"),
            std::string::npos)
      << named.out;
  EXPECT_NE(Config().find("\"1.00\" -472 "), std::string::npos) << Config();
}

// Entries of confidence 1 are not evidence: nothing is named and nothing kept as an offset.
TEST_F(OffsetFind, ConfidenceOneIsIgnored) {
  const Disc disc = MakeDisc("disc", {1500, 1800, 1200}, 7);
  WriteResponse("ar.bin", disc, {AllTracks(disc.v1, 1), AllTracks(disc.v2, 1)});
  const RunResult run = Find(disc, 30, "ar.bin");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("    1  none\n    2  none\n    3  none\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("read offset not found: no track matched an entry of confidence 2 or "
                         "more at any shift from -5880 to +5880 samples"),
            std::string::npos)
      << run.out;
  EXPECT_NE(Config().find("\"1.00\" unknown -\n"), std::string::npos) << Config();
}

// Another pressing's entry, its audio lying elsewhere on its disc, matches at another shift:
// reported as that pressing's offset, not taken as the drive's. When it is as strong as the
// drive's own, the disc cannot tell them apart.
TEST_F(OffsetFind, AnotherPressingIsReportedAtItsShift) {
  constexpr int32_t kOffset = 102;
  constexpr int32_t kPressing = 1234;
  const Disc disc = MakeDisc("disc", {1500, 1800, 1200}, 8);
  // The other pressing: the same audio kPressing samples later, as a drive of offset 0 would
  // read it from that disc.
  const Disc pressing = MakeDisc("disc", {}, 0, kPressing);
  WriteResponse("ar.bin", disc, {AllTracks(disc.v1, 20), {{0, 0}, {3, pressing.v2[1]}, {0, 0}}});
  const RunResult run = Find(disc, kOffset, "ar.bin");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("    2  -1132 (v2, confidence 3, entry 2); +102 (v1, confidence 20, "
                         "entry 1)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("read offset: +102 samples (3 tracks matched there)\n"
                         "track 2 matches another pressing: pressing offset -1234 samples (entry "
                         "2, confidence 3)\n"),
            std::string::npos)
      << run.out;

  WriteResponse("tie.bin", disc, {AllTracks(disc.v1, 20), AllTracks(pressing.v1, 20)});
  fs::remove_all(Path("config"));
  const RunResult tie = Find(disc, kOffset, "tie.bin");
  EXPECT_EQ(tie.exitCode, 1);
  EXPECT_NE(tie.out.find("read offset not named: as many tracks matched at each of -1132, +102"),
            std::string::npos)
      << tie.out;
}

// Audio tracks beside a data track are read up to it, not across it: a mixed disc's offset.
// The side of a track that the offset moves towards the data track reads as silence, as
// the disc's ends do, so that track does not match.
TEST_F(OffsetFind, AudioBesideADataTrackIsReadUpToIt) {
  const Disc disc = MakeDisc("mixed", {1500, 900, 1200, 1100}, 13, 0, {false, true});
  ASSERT_EQ(disc.v2.size(), 3u);
  WriteResponse("ar.bin", disc, {AllTracks(disc.v2, 2)});
  for (const auto& [offset, unmatched] : {std::pair{-700, 3}, std::pair{700, 1}}) {
    SCOPED_TRACE(offset);
    fs::remove_all(Path("config"));
    const RunResult run = Find(disc, offset, "ar.bin");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n    " + std::to_string(unmatched) + "  none\n"), std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("\nread offset: " + Signed(offset) + " samples (2 tracks matched there)"),
        std::string::npos)
        << run.out;
  }
}

// A rip with no offset known says so on every run and in its log, and rips at 0;
// --read-offset 0 means zero and says nothing.
TEST_F(OffsetFind, ARipWithoutAKnownOffsetSaysSo) {
  const Disc disc = MakeDisc("disc", {300, 200}, 9);
  for (int run = 0; run < 2; ++run) {
    const RunResult rip =
        Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-o", "rip", "--force"});
    EXPECT_EQ(rip.exitCode, 0) << rip.err;
    EXPECT_EQ(rip.err,
              "cdar: warning: no read offset is known for CDAREADR VIRTUAL CD-ROM 1.00: ripping "
              "at read offset 0, so the audio may lie shifted by the drive's offset; \"cdar "
              "offset find\" finds it from a disc in the AccurateRip database, and "
              "--read-offset N gives it (--read-offset 0 for zero)\n");
    EXPECT_NE(ReadText(Path("rip/rip.log"))
                  .find("read offset: 0 samples (no read offset is known for CDAREADR "
                        "VIRTUAL CD-ROM 1.00; ripped at 0 (cdar offset find finds it))\n"),
              std::string::npos)
        << ReadText(Path("rip/rip.log"));
  }
  const RunResult zero =
      Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-o", "zero", "--read-offset", "0"});
  EXPECT_EQ(zero.exitCode, 0);
  EXPECT_EQ(zero.err, "");
  EXPECT_EQ(zero.out.find("read offset"), std::string::npos);
  EXPECT_NE(
      ReadText(Path("zero/rip.log")).find("read offset: 0 samples (given with --read-offset)"),
      std::string::npos);
}

// A config folder that cannot be made, or a file that does not parse: a clear message, and
// the command does its work all the same.
TEST_F(OffsetFind, AConfigThatCannotBeWrittenOrReadIsAMessage) {
  const Disc disc = MakeDisc("disc", {1500, 1800}, 10);
  WriteResponse("ar.bin", disc, {AllTracks(disc.v2, 2)});
  std::ofstream(Path("plain")) << "a file, not a folder";
  const std::string blocked = "CDAR_CONFIG_DIR=" + Path("plain/cdareader").string() + " ";
  const RunResult find = Find(disc, 48, "ar.bin", blocked);
  EXPECT_EQ(find.exitCode, 0) << find.err;
  EXPECT_NE(find.out.find("\nread offset: +48 samples (2 tracks matched there)\n"),
            std::string::npos)
      << find.out;
  EXPECT_NE(find.err.find("cdar: the read offset is not kept: cannot make the folder " +
                          Path("plain/cdareader").string() + ": "),
            std::string::npos)
      << find.err;
  const RunResult rip = Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-o", "rip"}, blocked);
  EXPECT_EQ(rip.exitCode, 0) << rip.err;
  EXPECT_NE(rip.err.find("cdar: warning: no read offset is known for CDAREADR"), std::string::npos)
      << rip.err;

  // A damaged file is left as it is, named with its line.
  fs::create_directories(Path("config"));
  std::ofstream(Path("config/drives.conf")) << "\"CDAREADR\" \"VIRTUAL CD-ROM\" \"1.00\" +9x -\n";
  const RunResult damaged = Find(disc, 48, "ar.bin");
  EXPECT_EQ(damaged.exitCode, 0);
  EXPECT_NE(damaged.err.find("cdar: the read offset is not kept: " +
                             Path("config/drives.conf").string() + ": line 1: bad offset \"+9x\""),
            std::string::npos)
      << damaged.err;
  EXPECT_NE(damaged.err.find("(it is left as it is)"), std::string::npos);
  EXPECT_EQ(Config(), "\"CDAREADR\" \"VIRTUAL CD-ROM\" \"1.00\" +9x -\n");
  const RunResult ripDamaged = Cdar({"rip", "--image", disc.cue, "--burst", "-q", "-o", "rip2"});
  EXPECT_EQ(ripDamaged.exitCode, 0);
  EXPECT_NE(ripDamaged.err.find("cdar: warning: " + Path("config/drives.conf").string() +
                                ": line 1: bad offset \"+9x\""),
            std::string::npos)
      << ripDamaged.err;
}

// The response from a folder in the database's layout or by name, and what is refused.
TEST_F(OffsetFind, TheResponseComesFromAFileOrAFolder) {
  const Disc disc = MakeDisc("disc", {1500, 1800}, 11);
  const std::string name = "dBAR-" + disc.id + ".bin";
  const std::string nested = std::string(1, disc.id[11]) + "/" + disc.id[10] + "/" + disc.id[9];
  WriteResponse("db/" + nested + "/" + name, disc, {AllTracks(disc.v1, 2)});
  WriteResponse("flat/" + name, disc, {AllTracks(disc.v1, 2)});
  for (const char* where : {"db", "flat", "flat/"}) {
    SCOPED_TRACE(where);
    const RunResult run = Find(disc, -7, where);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nread offset: -7 samples"), std::string::npos) << run.out;
  }
  const Disc other = MakeDisc("other", {1000}, 12);
  WriteResponse("wrong.bin", other, {AllTracks(other.v1, 2)});
  std::ofstream(Path("empty.bin"));
  const struct Case {
    std::vector<std::string> args;
    int exit;
    std::string error;
  } cases[] = {
      {{"--accuraterip", "empty"},
       1,
       "no AccurateRip entries for the disc to find the offset with: not in the database: no "
       "dBAR-" +
           disc.id + ".bin in empty"},
      {{"--accuraterip", "none.bin"},
       1,
       "no AccurateRip entries for the disc to find the offset with: bad response: cannot read "
       "none.bin"},
      {{"--accuraterip", "empty.bin"},
       1,
       "no AccurateRip entries for the disc to find the offset with: bad response: the "
       "AccurateRip response is empty (empty.bin)"},
      {{"--accuraterip", "wrong.bin"},
       1,
       "no AccurateRip entries for the disc to find the offset with: bad response: entry 1 of "
       "the AccurateRip response is for disc " +
           other.id},
      {{"--accuraterip", "off"}, 2, "offset find needs the AccurateRip database's entries"},
      {{"--accuraterip", "flat", "-t", "1"}, 2, "option -t does not go with offset find"},
  };
  fs::create_directories(Path("empty"));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"offset", "find", "--image", disc.cue};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cdar(args);
    EXPECT_EQ(run.exitCode, c.exit);
    EXPECT_EQ(run.err.substr(0, 6 + c.error.size()), "cdar: " + c.error) << run.err;
  }
  const RunResult bare = Cdar({"offset"});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.err.find("offset needs a subcommand: cdar offset find"), std::string::npos);
  const RunResult wrong = Cdar({"offset", "set", "6"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("unknown subcommand \"offset set\""), std::string::npos);
}

}  // namespace
}  // namespace cdar
