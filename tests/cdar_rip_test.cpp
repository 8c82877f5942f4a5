// What cdar's rips can be checked against, end to end on generated images: CRC32 and
// AccurateRip checksums computed again here the plain way, the published disc IDs of a
// known disc through cdar toc, a drive's read offset corrected exactly, Test & Copy catching
// silent corruption behind a drive's cache, the hidden track before track 1, the CUE sheet
// loaded back as the disc it came from, and the rip log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arguments.h"
#include "cdar_run.h"
#include "cue_writer.h"
#include "disc_text.h"
#include "sim/virtual_disc.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using cdareader::sim::GeneratedDiscSpec;
using cdareader::sim::VirtualDisc;
using testing::CdarFolder;
using testing::Hex;
using testing::ReadText;
using testing::RunResult;
using testing::TrackLines;

constexpr size_t kSector = 2352;
constexpr uint32_t kSamplesPerSector = 588;

// The CRC-32 of zip and PNG, a bit at a time.
uint32_t BitwiseCrc32(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < from + count; ++i) {
    c ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// AccurateRip as it is published: each 32-bit sample (left channel in the low half) times its
// 1-based position; v1 adds the low 32 bits of the products, v2 their low and high halves.
// The disc's first audio track leaves out its first five sectors but one sample, the last its
// last five sectors.
struct AccurateRip {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
};
AccurateRip PlainAccurateRip(const std::vector<uint8_t>& bytes, size_t from, size_t count,
                             bool first, bool last) {
  AccurateRip sums;
  const uint64_t samples = count / 4;
  const uint64_t lowest = first ? 5 * kSamplesPerSector : 1;
  const uint64_t highest = last ? samples - 5 * kSamplesPerSector : samples;
  for (uint64_t position = lowest; position <= highest; ++position) {
    const uint8_t* p = bytes.data() + from + 4 * (position - 1);
    const uint64_t sample = p[0] | p[1] << 8 | p[2] << 16 | uint64_t{p[3]} << 24;
    const uint64_t product = sample * position;
    sums.v1 += static_cast<uint32_t>(product);
    sums.v2 += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  return sums;
}

class CdarRip : public CdarFolder {
 protected:
  std::vector<uint8_t> Audio(const std::string& wav) const {
    const std::string text = ReadText(Path(wav));
    EXPECT_GE(text.size(), kWavHeaderBytes);
    return std::vector<uint8_t>(text.begin() + std::min(text.size(), kWavHeaderBytes), text.end());
  }
  static std::string TrackName(uint32_t track, const char* extension = "wav") {
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.%s", track, extension);
    return name;
  }
};

// Every audio track's CRC32 and AccurateRip v1 and v2 as rip prints them, against the plain
// computation over the file's audio: the first and last audio track rules apply to the audio
// tracks at the disc's two ends, whichever tracks are data.
TEST_F(CdarRip, ChecksumsAgreeWithThePlainComputation) {
  struct Case {
    const char* name;
    std::vector<uint32_t> sectors;
    std::vector<bool> data;
    bool secondSession;
    uint32_t firstAudio, lastAudio;
  } const cases[] = {
      {"three audio tracks", {400, 333, 510}, {}, false, 1, 3},
      {"a data track between", {400, 250, 333, 510}, {false, true}, false, 1, 4},
      {"an enhanced CD", {400, 333, 700}, {false, false, true}, true, 1, 2},
      {"a data track first", {300, 400, 333}, {true}, false, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedDiscSpec spec;
    spec.trackSectors = c.sectors;
    spec.dataTracks = c.data;
    spec.dataInSecondSession = c.secondSession;
    spec.seed = 21;
    const std::string image = "disc" + std::to_string(&c - cases);
    const auto disc = WriteImage(image, spec);
    ASSERT_NE(disc, nullptr);
    fs::remove_all(Path("out"));
    const RunResult run = Cdar({"rip", "--image", image + ".cue", "-o", "out", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = TrackLines(run.out);
    size_t audioTracks = 0;
    for (const auto& t : disc->tracks()) {
      if (!t.audio) {
        EXPECT_EQ(lines.count(t.number), 0u);
        continue;
      }
      ++audioTracks;
      SCOPED_TRACE("track " + std::to_string(t.number));
      const std::vector<uint8_t> audio = Audio("out/" + TrackName(t.number));
      ASSERT_EQ(lines.count(t.number), 1u) << run.out;
      const auto& line = lines.at(t.number);
      EXPECT_EQ(line.crc(), Hex(BitwiseCrc32(audio, 0, audio.size())));
      const AccurateRip sums = PlainAccurateRip(audio, 0, audio.size(), t.number == c.firstAudio,
                                                t.number == c.lastAudio);
      EXPECT_EQ(line.arv1(), Hex(sums.v1));
      EXPECT_EQ(line.arv2(), Hex(sums.v2));
      // The rules at the ends change the sums: the audio there is not silence.
      if (t.number == c.firstAudio || t.number == c.lastAudio) {
        EXPECT_NE(line.arv1(), Hex(PlainAccurateRip(audio, 0, audio.size(), false, false).v1));
      }
      // And the file is the image's track.
      EXPECT_TRUE(audio ==
                  DiscAudio(*disc, t.start, static_cast<uint32_t>(audio.size() / kSector)));
    }
    EXPECT_EQ(lines.size(), audioTracks);
  }
}

// The disc of the published IDs: ten audio tracks and a data track in a second session (track
// offsets 150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455 and 281735
// with the 150 sectors before LBA 0, lead-out 333801). Its image holds no audio worth the
// space: the BINARY file is sparse, the gap between the sessions not stored.
TEST_F(CdarRip, TocGivesThePublishedDiscIds) {
  const uint32_t starts[] = {0, 12617, 40337, 63075, 93260, 117965, 151715, 184190, 215110, 247305};
  const uint32_t dataStart = 281585;
  const uint32_t leadOut = 333651;
  const uint32_t audioEnd = dataStart - 11400;
  std::string sheet = "FILE \"d.bin\" BINARY\n";
  char line[64];
  for (size_t i = 0; i < 10; ++i) {
    std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %s\n", i + 1,
                  CueTime(starts[i]).c_str());
    sheet += line;
  }
  sheet += "REM SESSION 02\n  TRACK 11 MODE1/2352\n    INDEX 01 " + CueTime(audioEnd) + "\n";
  std::ofstream(Path("d.cue")) << sheet;
  { std::ofstream(Path("d.bin")); }
  fs::resize_file(Path("d.bin"), uint64_t{audioEnd + (leadOut - dataStart)} * kSector);

  const RunResult run = Cdar({"toc", "--image", "d.cue"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nAccurateRip disc ID: 010-00164419-00b9f6e2-9e11600b\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nCDDB disc ID: 9e11600b\n"), std::string::npos);
  EXPECT_NE(run.out.find("\nMusicBrainz disc ID: 9AQWqQ0eCCwktwPPrIUIYkUw2Uo-\n"),
            std::string::npos);
  // The exact table: the data track where the second session puts it, the true lead-out.
  EXPECT_NE(run.out.find("   10  audio        1    247305  54:57.30    22880  05:05.05"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("   11  data         2    281585  62:34.35    52066  11:34.16"),
            std::string::npos);
  EXPECT_NE(run.out.find("lead-out: LBA 333651 (74:08.51), the audio ends at LBA 270185; 2 "
                         "sessions\n"),
            std::string::npos);
}

// A drive whose reads start 4N bytes early is read exactly with --read-offset N; early or late,
// by less than a sample's worth of sectors or more, on a drive that reads the lead-in and
// lead-out and on one that cannot. Where the offset places samples beyond what reads reach (a
// late drive before the disc's first sector, an early one after its last: no command asks for
// sectors outside the audio), they are silence, named in the log as the drive's reach, and
// the track is still ok: AccurateRip, which leaves them out, matches the exact rip's.
TEST_F(CdarRip, AMatchingReadOffsetRipsAnOffsetDriveExactly) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {500, 420, 380};
  spec.seed = 8;
  const auto disc = WriteImage("disc", spec);
  ASSERT_NE(disc, nullptr);
  const RunResult plain = Cdar({"rip", "--image", "disc.cue", "-o", "plain", "-q"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  const auto reference = TrackLines(plain.out);
  struct Case {
    int32_t samples;
    bool offsetGiven;
    uint64_t silentBytes;  // at the start of track 1 (late drives), the end of track 3 (early)
    bool noOverread;
  } const cases[] = {{6, true, 24, false},       {667, true, 2668, false}, {-30, true, 120, false},
                     {-1200, true, 4800, false}, {6, false, 0, false},     {667, true, 2668, true},
                     {-1200, true, 4800, true},  {2940, true, 11760, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + (c.offsetGiven ? " corrected" : " not corrected") +
                 (c.noOverread ? ", no overread" : ""));
    const std::string out = "out" + std::to_string(&c - cases);
    std::vector<std::string> args = {
        "rip", "--image", "disc.cue",     "-o",
        out,   "-q",      "--sim-offset", std::to_string(4 * c.samples)};
    if (c.offsetGiven) args.insert(args.end(), {"--read-offset", std::to_string(c.samples)});
    if (c.noOverread) args.push_back("--sim-no-overread");
    const RunResult run = Cdar(args);
    const auto lines = TrackLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (const auto& t : disc->tracks()) {
      SCOPED_TRACE("track " + std::to_string(t.number));
      std::vector<uint8_t> expected = DiscAudio(*disc, t.start, lines.at(t.number).sectors);
      const bool silent = (t.number == 1 && c.samples < 0) || (t.number == 3 && c.samples > 0);
      if (silent && c.samples < 0) std::fill(expected.begin(), expected.begin() + c.silentBytes, 0);
      if (silent && c.samples > 0) std::fill(expected.end() - c.silentBytes, expected.end(), 0);
      const bool exact = Audio(out + "/" + TrackName(t.number)) == expected;
      EXPECT_EQ(exact, c.offsetGiven);
      if (!c.offsetGiven) continue;
      const auto& line = lines.at(t.number);
      EXPECT_EQ(line.arv1(), reference.at(t.number).arv1());
      EXPECT_EQ(line.arv2(), reference.at(t.number).arv2());
      EXPECT_EQ(line.outcome, "ok");
      if (!silent) {
        EXPECT_EQ(line.crc(), reference.at(t.number).crc());
      }
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    if (!c.offsetGiven) continue;
    const std::string log = ReadText(Path(out + "/rip.log"));
    EXPECT_NE(log.find("  beyond the drive's reach: " + std::to_string(c.silentBytes / 4) +
                       " samples, given as silence"),
              std::string::npos)
        << log;
  }
}

// Jitter beyond the overlap, read once and never again: every place the stream lost, every
// join not verified and the start of a stream not anchored is named under the track it
// lies in, at its time there, or as before the track when the stream came from an earlier
// one; rip.log lists the same places under the same tracks, and no such track is ok.
TEST_F(CdarRip, PlacesLostAreNamedUnderTheTrackTheyLieIn) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {1500, 1800, 1201};
  spec.seed = 4;
  const auto disc = WriteImage("disc", spec);
  ASSERT_NE(disc, nullptr);
  const RunResult rip =
      Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "--burst", "--retries", "0",
            "--overlap", "1", "--sim-jitter", "6000", "--sim-jitter-rate", "0.9", "-f", "raw"});
  const auto lines = TrackLines(rip.out);
  ASSERT_EQ(lines.size(), 3u) << rip.out;
  const std::string log = ReadText(Path("out/rip.log"));
  // Each "LBA n (mm:ss.ff in the track)" or "(mm:ss.ff before the track)" in text.
  auto places = [](const std::string& text) {
    std::vector<std::pair<uint32_t, std::string>> found;
    for (size_t at = text.find("LBA "); at != std::string::npos; at = text.find("LBA ", at + 1)) {
      const size_t open = text.find_first_not_of("0123456789", at + 4);
      if (open == at + 4 || text.compare(open, 2, " (") != 0) continue;  // "LBA 0 to 1499"
      const size_t close = text.find(')', open);
      if (close == std::string::npos) break;
      found.emplace_back(std::stoul(text.substr(at + 4, open - at - 4)),
                         text.substr(open + 2, close - open - 2));
    }
    return found;
  };
  auto msf = [](uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u.%02u", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return std::string(text);
  };
  uint32_t lost = 0;
  for (const auto& t : disc->tracks()) {
    SCOPED_TRACE("track " + std::to_string(t.number));
    const uint32_t start = t.start, end = t.start + disc->TrackSpan(t.number - 1);
    char head[16];
    std::snprintf(head, sizeof head, "\ntrack %02u\n", t.number);
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::string entry = log.substr(at, log.find("\n\n", at + 1) - at);
    for (const std::string& text : {lines.at(t.number).outcome, entry}) {
      for (const auto& [lba, where] : places(text)) {
        if (lba < start) {
          EXPECT_EQ(where, msf(start - lba) + " before the track") << text;
        } else {
          EXPECT_LT(lba, end) << text;
          EXPECT_EQ(where, msf(lba - start) + " in the track") << text;
        }
      }
    }
    const size_t listed = entry.find("\n  places lost: ");
    ASSERT_NE(listed, std::string::npos) << entry;
    const uint32_t count = std::stoul(entry.substr(listed + 16));
    lost += count;
    if (count > 0) {
      EXPECT_NE(lines.at(t.number).outcome.find("place lost"), std::string::npos);
      EXPECT_NE(lines.at(t.number).outcome, "ok");
    }
  }
  EXPECT_GT(lost, 0u) << rip.out;
  EXPECT_EQ(rip.exitCode, 1);
}

// A drive that now and then delivers a sector with wrong bytes without saying so, and keeps
// the last sectors it read in a cache. Read once (--burst) the wrong bytes go into the files;
// with Test & Copy every track that is ok is the disc's audio bit for bit, some needed more
// than two passes, and the cache was met (and beaten, or the passes would agree on its bytes).
// Without retries the passes that differ are said. Read securely (the default) every track is
// ok and the disc's audio, each sector confirmed by two reads from the disc.
TEST_F(CdarRip, TestAndCopyCatchesSilentCorruptionBehindACache) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {600, 450, 520};
  spec.seed = 31;
  const auto disc = WriteImage("disc", spec);
  ASSERT_NE(disc, nullptr);
  const std::vector<std::string> drive = {"--sim-cache", "64", "--sim-corrupt", "0.001"};
  auto rip = [&](const std::string& out, const std::string& seed,
                 std::vector<std::string> options) {
    std::vector<std::string> args = {"rip", "--image", "disc.cue",   "-o",
                                     out,   "-q",      "--sim-seed", seed};
    args.insert(args.end(), drive.begin(), drive.end());
    args.insert(args.end(), options.begin(), options.end());
    return Cdar(args);
  };
  size_t corruptFiles = 0, morePasses = 0, differ = 0, okTracks = 0;
  for (const std::string seed : {"1", "2", "3", "4"}) {
    SCOPED_TRACE("seed " + seed);
    const RunResult unverified = rip("plain" + seed, seed, {"--burst"});
    for (const auto& t : disc->tracks())
      corruptFiles += Audio("plain" + seed + "/" + TrackName(t.number)) !=
                      DiscAudio(*disc, t.start, disc->TrackSpan(t.number - 1));

    const RunResult verified =
        rip("verified" + seed, seed, {"--burst", "--verify", "--retries", "6"});
    EXPECT_NE(verified.out.find(" answered from its cache"), std::string::npos) << verified.out;
    EXPECT_EQ(verified.out.find(" 0 answered from its cache"), std::string::npos) << verified.out;
    const auto lines = TrackLines(verified.out);
    const std::string log = ReadText(Path("verified" + seed + "/rip.log"));
    for (const auto& t : disc->tracks()) {
      const auto& line = lines.at(t.number);
      if (line.outcome != "ok") {
        EXPECT_EQ(line.outcome, "passes differ: 8 passes, no two agree");
        continue;
      }
      ++okTracks;
      EXPECT_TRUE(Audio("verified" + seed + "/" + TrackName(t.number)) ==
                  DiscAudio(*disc, t.start, disc->TrackSpan(t.number - 1)))
          << "track " << t.number;
    }
    for (size_t at = log.find("  passes: "); at != std::string::npos;
         at = log.find("  passes: ", at + 1))
      morePasses += std::stoi(log.substr(at + 10)) > 2;

    const RunResult once = rip("once" + seed, seed, {"--burst", "--verify", "--retries", "0"});
    bool allOk = true;
    for (const auto& [number, line] : TrackLines(once.out)) {
      if (line.outcome == "ok") continue;
      allOk = false;
      ++differ;
      EXPECT_EQ(line.outcome, "passes differ: 2 passes, no two agree");
      EXPECT_NE(line.test(), line.crc());
    }
    EXPECT_EQ(once.exitCode, allOk ? 0 : 1);

    const RunResult secure = rip("secure" + seed, seed, {});
    EXPECT_EQ(secure.exitCode, 0) << secure.out;
    for (const auto& t : disc->tracks()) {
      EXPECT_EQ(TrackLines(secure.out).at(t.number).outcome, "ok");
      EXPECT_TRUE(Audio("secure" + seed + "/" + TrackName(t.number)) ==
                  DiscAudio(*disc, t.start, disc->TrackSpan(t.number - 1)))
          << "track " << t.number;
    }
  }
  EXPECT_GT(corruptFiles, 0u);
  EXPECT_GT(morePasses, 0u);
  EXPECT_GT(differ, 0u);
  EXPECT_GE(okTracks, 10u);
}

// The drive's report names the faults its settings give, each counted: the cache's hits, the
// sectors delivered corrupted or damaged, the medium errors, the wrong sectors served from the
// cache, the C2 pointers when they are not honest. The faults follow --sim-seed.
TEST_F(CdarRip, TheDriveReportCountsTheFaultsSet) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {600, 450};
  spec.seed = 9;
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  int rips = 0;
  auto report = [&](std::vector<std::string> options) {
    const std::string out = "out" + std::to_string(rips++);
    std::vector<std::string> args = {"rip", "--image", "disc.cue", "-o", out, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult rip = Cdar(args);
    const size_t at = rip.out.find("simulated drive: ");
    EXPECT_NE(at, std::string::npos) << rip.out << rip.err;
    return at == std::string::npos ? "" : rip.out.substr(at, rip.out.find('\n', at) - at);
  };
  const std::string plain = report({});
  for (const char* word : {"cache", "corrupted", "damaged", "medium", "C2"})
    EXPECT_EQ(plain.find(word), std::string::npos) << plain;

  // Read once, without the C2 pointers that secure reading asks for.
  const std::vector<std::string> faults = {"--sim-cache", "segment:300,ahead:32", "--sim-damage",
                                           "200-260:0.5", "--burst"};
  auto withSeed = [&](const std::string& seed, std::vector<std::string> more) {
    std::vector<std::string> options = faults;
    options.insert(options.end(), {"--sim-seed", seed});
    options.insert(options.end(), more.begin(), more.end());
    return report(options);
  };
  const std::string first = withSeed("3", {"--sim-corrupt", "0.002"});
  unsigned long long reads = 0, failed = 0, hits = 0, corrupted = 0, damaged = 0, medium = 0;
  ASSERT_EQ(std::sscanf(first.c_str(),
                        "simulated drive: %llu read commands, %llu failed, %llu answered from "
                        "its cache, %llu sectors delivered corrupted, %llu damaged sectors "
                        "delivered wrong, %llu medium errors;",
                        &reads, &failed, &hits, &corrupted, &damaged, &medium),
            6)
      << first;
  EXPECT_GT(hits, 0u);
  EXPECT_GT(corrupted, 0u);
  EXPECT_GT(damaged, 0u);
  EXPECT_GT(medium, 0u);
  EXPECT_GE(failed, medium);
  // What was read ahead into the cache reached the rip from there, some of it wrong.
  EXPECT_NE(first.find(" wrong sectors from its cache;"), std::string::npos) << first;
  EXPECT_EQ(first.find("C2"), std::string::npos) << first;
  // The damage alone: the same seed meets it the same way, others otherwise.
  std::set<std::string> reports;
  for (const std::string seed : {"3", "4", "5", "6"}) reports.insert(withSeed(seed, {}));
  EXPECT_GT(reports.size(), 1u);
  EXPECT_EQ(reports.count(withSeed("5", {})), 1u);
  EXPECT_NE(withSeed("3", {"--sim-c2", "absent"}).find(", no C2 pointers;"), std::string::npos);
  EXPECT_NE(withSeed("3", {"--sim-c2", "partial:0.5"})
                .find(", C2 pointers that leave 0.5 of the wrong sectors unflagged;"),
            std::string::npos);
}

// Audio before track 1 that is not silence is track 0: toc lists it, rip --tracks 0 writes it
// (no AccurateRip checksums: the database knows no such track). Silence there is track 1's
// pregap, and no track.
TEST_F(CdarRip, AHiddenTrackIsTrackZero) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silence before track 1" : "a hidden track");
    GeneratedDiscSpec spec;
    spec.trackSectors = {400, 300};
    spec.pregapSectors = {225};
    spec.silentPregaps = {silent};
    spec.seed = 12;
    const std::string image = silent ? "silent" : "hidden";
    const auto disc = WriteImage(image, spec);
    ASSERT_NE(disc, nullptr);
    ASSERT_EQ(disc->Track(1)->start, 225u);
    const RunResult toc = Cdar({"toc", "--image", image + ".cue"});
    ASSERT_EQ(toc.exitCode, 0) << toc.err;
    const RunResult rip = Cdar({"rip", "--image", image + ".cue", "-t", "0-2", "-o", image, "-q"});
    if (silent) {
      EXPECT_NE(toc.out.find("\nbefore track 1: 225 sectors of silence, its pregap\n"),
                std::string::npos)
          << toc.out;
      EXPECT_EQ(toc.out.find("\n    0  audio"), std::string::npos);
      EXPECT_EQ(rip.exitCode, 1);
      EXPECT_EQ(rip.err,
                "cdar: track 0 does not exist: the 225 sectors before track 1 are digital "
                "silence\n");
      continue;
    }
    EXPECT_NE(toc.out.find("\n    0  audio        1         0  00:00.00      225  00:03.00   -"),
              std::string::npos)
        << toc.out;
    EXPECT_NE(toc.out.find("\ntrack 0: 225 sectors of audio before track 1, a hidden track (rip "
                           "it with --tracks 0)\n"),
              std::string::npos);
    ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
    const auto lines = TrackLines(rip.out);
    ASSERT_EQ(lines.count(0), 1u) << rip.out;
    EXPECT_EQ(lines.at(0).sums, (std::vector<std::string>{lines.at(0).crc(), "-", "-"}));
    EXPECT_TRUE(Audio(image + "/track00.wav") == DiscAudio(*disc, 0, 225));
    EXPECT_TRUE(Audio(image + "/track01.wav") == DiscAudio(*disc, 225, 400));
  }
}

// The CUE sheet of a rip loads back into cdar --image as the disc it was ripped from: the same
// table of contents (starts, flags, ISRCs, the catalogue number, what lies before track 1, the
// disc IDs) and the same audio.
TEST_F(CdarRip, TheCueSheetLoadsBackAsTheSameDisc) {
  struct Case {
    const char* name;
    bool silentStart;
    std::vector<std::string> tracks;  // --tracks
  } const cases[] = {
      {"a hidden track ripped with the rest", false, {"-t", "0-3"}},
      {"a silent pregap before track 1", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedDiscSpec spec;
    spec.trackSectors = {400, 350, 300};
    spec.pregapSectors = {150, 75, 0};  // track 2's INDEX 00 lies at the end of track 1's file
    spec.silentPregaps = {c.silentStart};
    spec.controlFlags = {
        cdareader::sim::kControlCopyPermitted, cdareader::sim::kControlPreEmphasis,
        cdareader::sim::kControlPreEmphasis | cdareader::sim::kControlCopyPermitted};
    spec.isrcs = {"USSM15900113", "", "GBAYE6900521"};
    spec.mcn = "0724349912621";
    spec.seed = 44;
    const std::string name = c.silentStart ? "silent" : "hidden";
    const auto disc = WriteImage(name, spec);
    ASSERT_NE(disc, nullptr);
    const RunResult toc = Cdar({"toc", "--image", name + ".cue"});
    ASSERT_EQ(toc.exitCode, 0) << toc.err;
    std::vector<std::string> args = {"rip", "--image", name + ".cue", "-o", name, "-q"};
    args.insert(args.end(), c.tracks.begin(), c.tracks.end());
    const RunResult rip = Cdar(args);
    ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;

    const std::string sheet = name + "/disc.cue";
    const RunResult back = Cdar({"toc", "--image", sheet});
    ASSERT_EQ(back.exitCode, 0) << back.err << ReadText(Path(sheet));
    EXPECT_EQ(back.out, toc.out) << ReadText(Path(sheet));
    EXPECT_NE(toc.out.find("USSM15900113"), std::string::npos);
    EXPECT_NE(toc.out.find("PRE DCP"), std::string::npos);
    EXPECT_NE(toc.out.find("media catalogue number: 0724349912621"), std::string::npos);

    const RunResult again = Cdar({"rip", "--image", sheet, "-o", name + "-again", "-q"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    for (uint32_t track = 1; track <= 3; ++track) {
      SCOPED_TRACE("track " + std::to_string(track));
      const std::vector<uint8_t> first = Audio(name + "/" + TrackName(track));
      EXPECT_TRUE(first == Audio(name + "-again/" + TrackName(track)));
      EXPECT_TRUE(first == DiscAudio(*disc, disc->Track(track)->start,
                                     static_cast<uint32_t>(first.size() / kSector)));
    }
  }
}

// CD-Text from the drive makes the round trip: cdar toc shows the disc's and each track's
// fields (UTF-8, from packs in ISO 8859-1), the rip names its files from the titles
// (--name-tracks, characters file systems refuse replaced) and writes the texts into its CUE
// sheet and log, and that sheet loads back as a disc whose toc, CD-Text included, is the
// same. Damaged packs are named as not read, and the rip goes on without them.
TEST_F(CdarRip, CdTextMakesTheRoundTripThroughTheCueSheet) {
  using namespace cdareader::sim;
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 280, 260};
  spec.discCdText = {{kCdTextTitle, "Café: Live/Unplugged"}, {kCdTextPerformer, "Zoë Ensemble"}};
  spec.trackCdText = {
      {{kCdTextTitle, "Who? Me*"}, {kCdTextSongwriter, "Ann Lee"}, {kCdTextComposer, "Bob"}},
      {{kCdTextTitle, "  ...  "}, {kCdTextPerformer, "Guest Trio"}},
      {{kCdTextTitle, "Über alles"}, {kCdTextArranger, "Cy"}, {kCdTextMessage, "Encore"}}};
  spec.seed = 17;
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  const RunResult toc = Cdar({"toc", "--image", "disc.cue"});
  ASSERT_EQ(toc.exitCode, 0) << toc.err;
  const size_t from = toc.out.find("CD-Text:\n");
  const std::string texts = toc.out.substr(from, toc.out.find("drive: ") - from);
  EXPECT_EQ(texts,
            "CD-Text:\n"
            "  disc title: Café: Live/Unplugged\n"
            "  disc performer: Zoë Ensemble\n"
            "  track 1 title: Who? Me*\n"
            "  track 1 songwriter: Ann Lee\n"
            "  track 1 composer: Bob\n"
            "  track 2 title:   ...  \n"
            "  track 2 performer: Guest Trio\n"
            "  track 3 title: Über alles\n"
            "  track 3 arranger: Cy\n"
            "  track 3 message: Encore\n");

  const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "--name-tracks"});
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(Path("out")))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"01 - Who_ Me_.wav", "track02.wav", "03 - Über alles.wav",
                                          "disc.cue", "rip.json", "rip.log"}));
  const std::string sheet = ReadText(Path("out/disc.cue"));
  for (const char* line : {"TITLE \"Café: Live/Unplugged\"\n", "PERFORMER \"Zoë Ensemble\"\n",
                           "FILE \"01 - Who_ Me_.wav\" WAVE\n", "    SONGWRITER \"Ann Lee\"\n",
                           "    PERFORMER \"Guest Trio\"\n", "    ARRANGER \"Cy\"\n"})
    EXPECT_NE(sheet.find(line), std::string::npos) << line << "\n--- in\n" << sheet;
  const std::string log = ReadText(Path("out/rip.log"));
  EXPECT_NE(log.find(texts), std::string::npos) << log;
  EXPECT_NE(log.find("\ntrack 03\n  title: Über alles\n  arranger: Cy\n  message: Encore\n"
                     "  file: 03 - Über alles.wav\n"),
            std::string::npos)
      << log;
  const RunResult back = Cdar({"toc", "--image", "out/disc.cue"});
  ASSERT_EQ(back.exitCode, 0) << back.err << sheet;
  EXPECT_EQ(back.out, toc.out) << sheet;

  const RunResult damaged = Cdar({"toc", "--image", "disc.cue", "--sim-cdtext-damage", "1"});
  ASSERT_EQ(damaged.exitCode, 0) << damaged.err;
  EXPECT_NE(damaged.out.find("CD-Text:\n  not read (damaged packs): disc title, performer, "),
            std::string::npos)
      << damaged.out;
  EXPECT_EQ(damaged.out.find("Zoë"), std::string::npos) << damaged.out;
  const RunResult partly =
      Cdar({"rip", "--image", "disc.cue", "-o", "partly", "-q", "--sim-cdtext-damage", "0.3"});
  EXPECT_EQ(partly.exitCode, 0) << partly.out << partly.err;
  EXPECT_NE(ReadText(Path("partly/rip.log")).find("not read (damaged packs): "), std::string::npos);
}

// A title as a file name: what Windows or Linux refuse replaced, spaces and dots trimmed from
// both ends, a long title cut where a character starts; nothing left gives trackNN.
TEST(TrackFileNames, TitlesBecomeNamesFileSystemsTake) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  std::string longTitle;
  for (int i = 0; i < 150; ++i) longTitle += e;
  struct Case {
    std::string title;
    std::string name;
  } const cases[] = {
      {"", "track04.flac"},
      {"So What", "04 - So What.flac"},
      {"a/b\\c:d*e?f\"g<h>i|j", "04 - a_b_c_d_e_f_g_h_i_j.flac"},
      {"tab\there\x7F", "04 - tab_here_.flac"},
      {" . Intro ..", "04 - Intro.flac"},
      {" ... ", "track04.flac"},
      {longTitle, "04 - " + longTitle.substr(0, kMostTitleBytes) + ".flac"},
      {"x" + longTitle, "04 - x" + longTitle.substr(0, kMostTitleBytes - 2) + ".flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(TrackFileName(4, OutputFormat::Flac, c.title), c.name);
  }
}

// Without --read-size a rip's commands are as large as the transport carries, up to 222
// sectors (27 on ASPI), and fewer of them read the same disc; --read-size keeps its size. The
// simulated drive's clock is reported against one pass over the audio at its top speed.
TEST_F(CdarRip, ReadCommandsAreAsLargeAsTheTransportCarries) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {3000, 2250};
  spec.seed = 5;
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  struct Case {
    std::vector<std::string> options;
    uint32_t commandSectors;
  } const cases[] = {{{}, 222}, {{"--sim-transport", "aspi"}, 27}, {{"--read-size", "27"}, 27}};
  std::map<uint32_t, uint64_t> commands;
  for (const Case& c : cases) {
    const std::string dir = "out" + std::to_string(&c - cases);
    SCOPED_TRACE(dir);
    std::vector<std::string> args = {"rip", "--image", "disc.cue", "-o", dir, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult rip = Cdar(args);
    ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
    EXPECT_NE(
        ReadText(Path(dir + "/rip.log"))
            .find("\nread size: " + std::to_string(c.commandSectors) + " sectors a command\n"),
        std::string::npos);
    unsigned long long reads = 0;
    double seconds = 0, ratio = 0, ideal = 0;
    const size_t at = rip.out.find("simulated drive: ");
    ASSERT_NE(at, std::string::npos) << rip.out;
    ASSERT_EQ(std::sscanf(rip.out.c_str() + at,
                          "simulated drive: %llu read commands, 0 failed; %*[^\n]\nsimulated "
                          "drive time: %lf s, %lfx the %lf s of one pass over the audio at 48x",
                          &reads, &seconds, &ratio, &ideal),
              4)
        << rip.out.substr(at);
    EXPECT_NEAR(ideal, 5250.0 / (75 * 48), 0.05);
    EXPECT_NEAR(ratio, seconds / ideal, 0.02);  // as printed, to a hundredth
    EXPECT_GT(ratio, 1.0);
    commands[c.commandSectors] = reads;
  }
  EXPECT_LT(commands[222] * 4, commands[27]);
}

// The log records how the disc was ripped, its table as toc prints it, and per track what the
// table says, with the reads it took.
TEST_F(CdarRip, TheRipLogRecordsTheRip) {
  // Tracks 1 and 2 of three: the read offset reaches into track 3, which the disc holds.
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 280, 200};
  spec.isrcs = {"", "USSM15900113"};
  spec.seed = 3;
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  const RunResult toc = Cdar({"toc", "--image", "disc.cue"});
  const RunResult rip = Cdar({"rip", "--image",      "disc.cue", "-o",
                              "out", "-q",           "--verify", "--read-offset",
                              "+6",  "--sim-offset", "24",       "--retries",
                              "1",   "--overlap",    "2",        "--read-size",
                              "20",  "-f",           "raw",      "-t",
                              "1,2"});
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  const std::string log = ReadText(Path("out/rip.log"));
  for (const std::string& expected :
       {VersionText() + " rip log\n\ndate: ",
        std::string("\ndrive: D: CDAREADR VIRTUAL CD-ROM 1.00 (simulated; READ CD (0xBE) over "
                    "SCSI pass-through; C2 pointers, accurate stream, CD-Text)\n"),
        std::string("\nread offset: +6 samples (given with --read-offset)\nread size: 20 sectors a "
                    "command\noverlap: 2 "
                    "sectors at each end\nread mode: secure (every sector confirmed by two "
                    "reads, or trusted C2 pointers)\ntest and copy: yes\nretries: 1\nformat: "
                    "raw\ndrive cache: none found (a sector read again comes from the disc)\n"
                    "drive reads begin: where asked (a vote of reads agreed)\nC2 error "
                    "pointers: read and compared with reads, not yet trusted\n"),
        "\ntable of contents\n" + toc.out.substr(0, toc.out.find("drive: ")),
        std::string("\ntrack 02\n  file: track02.raw\n  range: LBA 300 to 579, 280 sectors "
                    "(00:03.55)\n"),
        std::string("\nripped 2 of 2 tracks: 2 ok\n")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n--- in\n" << log;
  }
  for (const auto& [number, line] : TrackLines(rip.out)) {
    SCOPED_TRACE(number);
    char head[16];
    std::snprintf(head, sizeof head, "\ntrack %02u\n", number);
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::string entry = log.substr(at, log.find("\n\n", at + 1) - at);
    EXPECT_NE(entry.find("\n  test CRC32: " + line.test() + "\n  copy CRC32: " + line.crc() +
                         "\n  AccurateRip v1: " + line.arv1() +
                         "\n  AccurateRip v2: " + line.arv2() + "\n  passes: 2\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\n  unverified joins: 0\n  joins in silence: 0\n  places lost: 0\n"
                         "  confirmed sectors: "),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\n  suspicious: none\n  zero-filled bytes: 0\n  peak level: "),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find(" of audio, by the simulated drive's clock)\n  result: ok"),
              std::string::npos)
        << entry;
    EXPECT_EQ(entry.find("  read commands: 0,"), std::string::npos) << entry;
  }
}

// The CD-Text goes into the sheet where a sheet has it, and the simulated disc reads it back
// from there; a quote, which a sheet cannot hold, becomes an
// apostrophe. FLAC files get them as tags.
TEST(CueWriter, WritesTheTextsOfDiscAndTracks) {
  DiscToc disc;
  disc.tracks = {{1, true, 0, 1, 0, 20, "", {}, 0},
                 {2, true, CDAR_CONTROL_PRE_EMPHASIS, 1, 20, 30, "", {}, 0}};
  disc.audioEnd = disc.leadOut = 50;
  DiscText text;
  text.album.title = "Kind of \"Blue\"";
  text.album.performer = "Miles Davis";
  text.tracks[1].title = "So What";
  text.tracks[1].songwriter = text.tracks[1].composer = "Miles Davis";
  text.tracks[2].title = "Freddie Freeloader";
  text.tracks[2].performer = "Miles Davis Sextet";
  CueSheetSource source;
  source.disc = &disc;
  source.text = &text;
  const std::string sheet = CueSheetText(source);
  const fs::path dir = fs::temp_directory_path() / ("cdar_cue_writer_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "disc.cue") << sheet;
  for (const auto& [name, sectors] : {std::pair{"track01.wav", 20u}, {"track02.wav", 30u}}) {
    const auto header = WavHeader(sectors * 2352);
    std::ofstream wav(dir / name, std::ios::binary);
    wav.write(reinterpret_cast<const char*>(header.data()), header.size());
    wav << std::string(sectors * 2352, '\x11');
  }
  std::string error;
  const auto back = VirtualDisc::FromCue((dir / "disc.cue").string(), error);
  ASSERT_NE(back, nullptr) << error << "\n" << sheet;
  EXPECT_EQ(back->CdText(0, cdareader::sim::kCdTextTitle), "Kind of 'Blue'");
  EXPECT_EQ(back->CdText(0, cdareader::sim::kCdTextPerformer), "Miles Davis");
  EXPECT_EQ(back->CdText(1, cdareader::sim::kCdTextTitle), "So What");
  EXPECT_EQ(back->CdText(1, cdareader::sim::kCdTextSongwriter), "Miles Davis");
  EXPECT_EQ(back->CdText(1, cdareader::sim::kCdTextComposer), "Miles Davis");
  EXPECT_EQ(back->CdText(2, cdareader::sim::kCdTextPerformer), "Miles Davis Sextet");
  EXPECT_EQ(back->Track(2)->control, cdareader::sim::kControlPreEmphasis);
  EXPECT_EQ(back->Track(2)->start, 20u);
  fs::remove_all(dir);

  const std::vector<VorbisComment> tags = TextComments(text, 2);
  std::string joined;
  for (const VorbisComment& c : tags) joined += c.name + "=" + c.value + "\n";
  EXPECT_EQ(joined,
            "ALBUM=Kind of \"Blue\"\nALBUMARTIST=Miles Davis\nTITLE=Freddie Freeloader\n"
            "ARTIST=Miles Davis Sextet\n");
}

// Where a pregap lies: at the end of the previous track's file where that track is ripped
// audio, as PREGAP where a data track lies before it; INDEX 02 and on from the track's start;
// the flags its sectors' Q gives. In one file, every place counts from the file's start.
TEST(CueWriter, PlacesEveryIndexWhereItsAudioIs) {
  DiscToc disc;
  disc.tracks = {{1, true, 0, 1, 0, 1000, "", {0, 0, 400}, 0},
                 {2, true, 0, 1, 1000, 800, "", {900, 1000}, CDAR_CONTROL_PRE_EMPHASIS},
                 {3, false, CDAR_CONTROL_DATA, 1, 1800, 700, "", {}, 0},
                 {4, true, 0, 1, 2500, 500, "", {2350, 2500, 2600}, 0}};
  disc.audioEnd = disc.leadOut = 3000;
  DiscText text;
  CueSheetSource source;
  source.disc = &disc;
  source.text = &text;
  EXPECT_EQ(CueSheetText(source),
            "FILE \"track01.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n"
            "    INDEX 01 00:00:00\n"
            "    INDEX 02 00:05:25\n"
            "  TRACK 02 AUDIO\n"
            "    FLAGS PRE\n"
            "    INDEX 00 00:12:00\n"
            "FILE \"track02.wav\" WAVE\n"
            "    INDEX 01 00:00:00\n"
            "REM data track 3 (session 1, LBA 1800, 700 sectors) is not ripped\n"
            "FILE \"track04.wav\" WAVE\n"
            "  TRACK 04 AUDIO\n"
            "    PREGAP 00:02:00\n"
            "    INDEX 01 00:00:00\n"
            "    INDEX 02 00:01:25\n");
  source.singleFile = "disc.wav";
  EXPECT_EQ(CueSheetText(source),
            "FILE \"disc.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n"
            "    INDEX 01 00:00:00\n"
            "    INDEX 02 00:05:25\n"
            "  TRACK 02 AUDIO\n"
            "    FLAGS PRE\n"
            "    INDEX 00 00:12:00\n"
            "    INDEX 01 00:13:25\n"
            "REM data track 3 (session 1, LBA 1800, 700 sectors) is not ripped\n"
            "  TRACK 04 AUDIO\n"
            "    PREGAP 00:02:00\n"
            "    INDEX 01 00:24:00\n"
            "    INDEX 02 00:25:25\n");
}

// Seeded discs with pregaps and extra indexes make the round trip through the simulated
// drive's Q sub-channel: generate, rip, and the rip's disc.cue loads as a disc with every
// track's INDEX 00, 01 and 02 on at the same sectors, whichever form the drive gives Q in and
// with damaged Q frames.
TEST_F(CdarRip, IndexesMakeTheRoundTripThroughTheCueSheet) {
  struct Case {
    uint64_t seed;
    std::vector<std::string> drive;
    const char* form;  // as the rip log names it
  } const cases[] = {
      {1, {}, "Q sub-channel: READ CD with formatted Q (0 damaged frames"},
      {2, {"--sim-q-damage", "0.2"}, "Q sub-channel: READ CD with formatted Q"},
      {3,
       {"--sim-subchannel", "raw", "--sim-q-damage", "0.1"},
       "Q sub-channel: READ CD with raw P-W"},
      {4, {"--sim-subchannel", "none"}, "Q sub-channel: READ SUB-CHANNEL after a read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937_64 random(c.seed);
    GeneratedDiscSpec spec;
    const uint32_t tracks = 3 + random() % 4;
    for (uint32_t t = 0; t < tracks; ++t) {
      const uint32_t sectors = 300 + random() % 900;
      spec.trackSectors.push_back(sectors);
      spec.pregapSectors.push_back(
          t == 0 ? 0 : static_cast<uint32_t>(random() % 3 == 0 ? 0 : random() % 200));
      std::vector<uint32_t> offsets;
      for (uint32_t at = 1 + random() % 400; at < sectors && random() % 3 != 0;
           at += 1 + random() % 300)
        offsets.push_back(at);
      spec.indexOffsets.push_back(offsets);
    }
    spec.mcn = "0724349912621";
    spec.isrcs = {"USSM15900113", "GBAYE6900521"};
    spec.seed = c.seed;
    const std::string name = "indexes" + std::to_string(c.seed);
    const auto disc = WriteImage(name, spec);
    ASSERT_NE(disc, nullptr);
    std::vector<std::string> args = {"rip", "--image", name + ".cue", "-o", name, "-q"};
    args.insert(args.end(), c.drive.begin(), c.drive.end());
    const RunResult rip = Cdar(args);
    ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
    const std::string log = ReadText(Path(name + "/rip.log"));
    EXPECT_NE(log.find(c.form), std::string::npos) << log;
    if (c.seed == 2) {
      EXPECT_EQ(log.find("(0 damaged frames"), std::string::npos) << log;
    }
    std::string error;
    const auto back =
        cdareader::sim::VirtualDisc::FromCue(Path(name + "/disc.cue").string(), error);
    ASSERT_NE(back, nullptr) << error;
    ASSERT_EQ(back->tracks().size(), disc->tracks().size());
    for (size_t i = 0; i < disc->tracks().size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      EXPECT_EQ(back->tracks()[i].pregapStart, disc->tracks()[i].pregapStart);
      EXPECT_EQ(back->tracks()[i].start, disc->tracks()[i].start);
      EXPECT_EQ(back->tracks()[i].indexes, disc->tracks()[i].indexes);
    }
  }
}

}  // namespace
}  // namespace cdar
