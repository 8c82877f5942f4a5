// cdar rip against AccurateRip responses that the tests write from their own rips (this rip's
// checksums in one entry, other pressings, the disc read at another offset) and serve from a
// local server of their own, from a folder and from the environment's default; the database
// not knowing the disc, not answering, sending a truncated response or another disc's; a
// cache that cannot be written; --verify auto reading a second pass only where a track is not
// accurate; and the option's usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accuraterip_response.h"
#include "cdar_run.h"
#include "http_test_server.h"
#include "sim/virtual_disc.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using cdareader::sim::GeneratedDiscSpec;
using testing::CdarFolder;
using testing::ReadText;
using testing::RunResult;
using testing::TestHttpServer;
using testing::TrackLines;

// Holds the two AccurateRip checksums of one track. The zero defaults matter in RipSums, where a
// short result is padded with empty pairs.
struct Sums {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
};

// Gives each test a generated three-track image, its disc ID and its checksums at two offsets.
// Responses are built from those values, so no test depends on a checksum typed in by hand, except
// for the made-up pressing's.
class CdarAccurateRip : public CdarFolder {
 protected:
  // The order matters: the image must exist before toc and rip can read disc.cue, and id_, ours_
  // and shifted_ must be filled before a test builds a response. An ASSERT that fails here keeps
  // the test body from running.
  void SetUp() override {
    CdarFolder::SetUp();
    GeneratedDiscSpec spec;
    spec.trackSectors = {300, 280, 250};
    spec.seed = 11;
    ASSERT_NE(WriteImage("disc", spec), nullptr);
    const RunResult toc = Cdar({"toc", "--image", "disc.cue"});
    const size_t at = toc.out.find("AccurateRip disc ID: ");
    ASSERT_NE(at, std::string::npos) << toc.out;
    unsigned tracks = 0, id1 = 0, id2 = 0, cddb = 0;
    // The ID is taken from what toc prints. sscanf returns 4 only when the decimal track count and
    // all three hex fields were converted, so a changed print format stops here instead of leaving
    // zeros in id_.
    ASSERT_EQ(std::sscanf(toc.out.c_str() + at, "AccurateRip disc ID: %3u-%8x-%8x-%8x", &tracks,
                          &id1, &id2, &cddb),
              4);
    id_.audioTracks = tracks;
    id_.id1 = id1;
    id_.id2 = id2;
    id_.cddb = cddb;
    // Runs with no offset option, so these are the checksums that a default rip of the image
    // gives.
    ours_ = RipSums({});
    // The disc read 30 samples later: the checksums of another pressing's offset.
    shifted_ = RipSums({"--read-offset", "30"});
  }

  // The AccurateRip checksums of a rip without the database, one per track.
  std::vector<Sums> RipSums(const std::vector<std::string>& more) {
    // SetUp calls this twice with the same output folder, hence --force. Extra arguments go at the
    // end of the list.
    std::vector<std::string> args = {"rip",     "--image", "disc.cue", "-o", "sums",
                                     "--force", "-q",      "--burst",  "-f", "raw"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult rip = Cdar(args);
    std::vector<Sums> sums;
    // Tracks are numbered from 1 but the vector from 0, so sums[0] belongs to track 1. The columns
    // are hex text, hence base 16.
    for (const auto& [number, line] : TrackLines(rip.out))
      sums.push_back({static_cast<uint32_t>(std::stoul(line.arv1(), nullptr, 16)),
                      static_cast<uint32_t>(std::stoul(line.arv2(), nullptr, 16))});
    // ASSERT macros cannot be used in a function that returns a value, so a wrong count is
    // recorded and the vector is then forced to 3. That keeps the later [0] to [2] in range.
    EXPECT_EQ(sums.size(), 3u) << rip.out << rip.err;
    sums.resize(3);
    return sums;
  }

  // A response of entries, each (confidence, checksum) per track.
  std::vector<uint8_t> Response(
      const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& entries,
      const AccurateRipDiscId* other = nullptr) const {
    // A test can pass another disc's ID to get a well-formed response that names the wrong disc;
    // null means this disc.
    const AccurateRipDiscId& id = other != nullptr ? *other : id_;
    std::vector<uint8_t> bytes;
    // Appends the lowest byte first: 0x0BADF00D goes out as 0D F0 AD 0B.
    auto le32 = [&bytes](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Each entry is a 13-byte header (track count and three IDs) followed by 9 bytes per track.
    // With three tracks that is 13 + 27 = 40 bytes, so three entries make 120. Confidence is cut
    // to one byte, so values must stay below 256.
    for (const auto& tracks : entries) {
      bytes.push_back(static_cast<uint8_t>(id.audioTracks));
      le32(id.id1);
      le32(id.id2);
      le32(id.cddb);
      for (const auto& [confidence, checksum] : tracks) {
        bytes.push_back(static_cast<uint8_t>(confidence));
        le32(checksum);
        // The same fixed value fills the last field of each track; no expectation in these tests
        // mentions it.
        le32(0x450);
      }
    }
    return bytes;
  }

  // Another offset's entry, one with this rip's checksums (track 1 as v2, track 2 as v1, track
  // 3 not held), and another pressing's.
  std::vector<uint8_t> ThreePressings() const {
    // The matching entry sits in the middle and has a lower confidence than the first, so a
    // comparison that looked only at the first or the most confident entry would fail. The logs
    // number entries in this order.
    return Response({{{20, shifted_[0].v1}, {20, shifted_[1].v1}, {20, shifted_[2].v2}},
                     {{7, ours_[0].v2}, {7, ours_[1].v1}, {7, 0}},
                     {{3, 0x0BADF00D}, {3, 0x0DEFACED}, {3, 0x0C0FFEE0}}});
  }

  // The parent folders are made first because an ofstream does not create them. Binary mode keeps
  // bytes that look like line ends unchanged.
  void Write(const fs::path& path, const std::vector<uint8_t>& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Files the bytes under this disc's path even when they describe another disc, so the server
  // finds them for the request that cdar makes.
  void Publish(const std::vector<uint8_t>& bytes) const {
    Write(Path("db") / AccurateRipPath(id_), bytes);
  }

  AccurateRipDiscId id_;
  // Index 0 is track 1, here and in shifted_.
  std::vector<Sums> ours_;
  std::vector<Sums> shifted_;
};

TEST_F(CdarAccurateRip, EachTrackIsComparedWithTheServedEntries) {
  Publish(ThreePressings());
  TestHttpServer server(Path("db"));
  ASSERT_NE(server.port(), 0);
  const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "--accuraterip",
                              server.Url(), "--read-offset", "0"});
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  const auto lines = TrackLines(rip.out);
  ASSERT_EQ(lines.size(), 3u) << rip.out;
  EXPECT_EQ(lines.at(1).accuracy, "accurate (confidence 7, v2)");
  EXPECT_EQ(lines.at(2).accuracy, "accurate (confidence 7, v1)");
  // Entries 1 and 3 hold checksums for track 3 that differ from the rip's, and entry 2 holds none.
  // That leaves 2 entries, the higher confidence being 20.
  EXPECT_EQ(lines.at(3).accuracy, "not accurate (2 entries, top confidence 20)");
  // Accuracy is a column of its own: "ok" means what it meant.
  for (const auto& [number, line] : lines) EXPECT_EQ(line.outcome, "ok") << number;
  const std::string url = server.Url() + AccurateRipPath(id_);
  // rfind with position 0 can match only at the very start, so this checks that the output begins
  // with the line.
  EXPECT_EQ(rip.out.rfind("AccurateRip: 3 entries from " + url + "\n", 0), 0u) << rip.out;
  EXPECT_NE(rip.out.find("\naccurately ripped: 2 of 3 tracks (1 not accurate)\n"),
            std::string::npos)
      << rip.out;
  EXPECT_EQ(rip.err, "");

  const std::string log = ReadText(Path("out/rip.log"));
  // Eight hex digits and the terminator take 9 of the 16 bytes. The log prints checksums in upper
  // case with leading zeros, so the format has to match.
  char v2[16], v1[16];
  std::snprintf(v2, sizeof v2, "%08X", ours_[0].v2);
  std::snprintf(v1, sizeof v1, "%08X", shifted_[0].v1);
  // Each expected text spans several lines, so one search checks their order and that nothing
  // stands between them, not just that each is present.
  for (const std::string& expected :
       {"\nAccurateRip: " + server.Url() + "\nAccurateRip response: 3 entries from " + url + "\n",
        "  result: ok\n  AccurateRip entry 1: confidence 20, checksum " + std::string(v1) +
            " (not ours)\n  AccurateRip entry 2: confidence 7, checksum " + v2 +
            " = our v2\n  AccurateRip entry 3: confidence 3, checksum 0BADF00D (not "
            "ours)\n  accuracy: accurate (confidence 7, v2)\n",
        std::string("  AccurateRip entry 2: does not hold the track\n  AccurateRip entry 3: "
                    "confidence 3, checksum 0C0FFEE0 (not ours)\n  accuracy: not accurate (2 "
                    "entries, top confidence 20)\n"),
        std::string("\nripped 3 of 3 tracks: 3 ok\naccurately ripped: 2 of 3 tracks (1 not "
                    "accurate)\n")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n--- in\n" << log;
  }
  // The response went to the cache: a second rip asks the server nothing.
  EXPECT_TRUE(fs::exists(Path("cache") / AccurateRipFileName(id_)));
  const RunResult again = Cdar({"rip", "--image", "disc.cue", "-o", "again", "-q", "-t", "1",
                                "--accuraterip", server.Url()});
  // The count covers both rips: one request by the first, none by the second.
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(TrackLines(again.out).at(1).accuracy, "accurate (confidence 7, v2)") << again.out;
  EXPECT_NE(again.out.find("accurately ripped: 1 of 1 track\n"), std::string::npos) << again.out;
}

TEST_F(CdarAccurateRip, VerifyAutoReadsASecondPassOnlyWhereATrackIsNotAccurate) {
  Publish(ThreePressings());
  TestHttpServer server(Path("db"));
  const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "auto", "-q", "-f", "raw",
                              "--verify", "auto", "--accuraterip", server.Url()});
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  const auto lines = TrackLines(rip.out);
  ASSERT_EQ(lines.size(), 3u) << rip.out;
  // Tracks 1 and 2 are accurate after one pass: no test pass; track 3 had two that agreed.
  EXPECT_EQ(lines.at(1).test(), "-");
  EXPECT_EQ(lines.at(2).test(), "-");
  // Equal test and copy checksums mean that both passes read the same data.
  EXPECT_EQ(lines.at(3).test(), lines.at(3).crc());
  for (const auto& [number, line] : lines) EXPECT_EQ(line.outcome, "ok") << number;
  const std::string log = ReadText(Path("auto/rip.log"));
  EXPECT_NE(log.find("test and copy: auto (a second pass for the tracks not accurately ripped)"),
            std::string::npos);
  // Collects the text after each "  passes: " label up to the end of its line. The label is 10
  // characters long, hence the two tens in the substr call. The values come in log order, one per
  // track.
  std::vector<std::string> passes;
  for (size_t at = log.find("  passes: "); at != std::string::npos;
       at = log.find("  passes: ", at + 1))
    passes.push_back(log.substr(at + 10, log.find('\n', at) - at - 10));
  EXPECT_EQ(passes, (std::vector<std::string>{"1", "1", "2"}));
  // The first pass's file of track 3 gave way to the second's: nothing else is left.
  EXPECT_EQ(Files("auto"), (std::vector<std::string>{"disc.cue", "rip.log", "track01.raw",
                                                     "track02.raw", "track03.raw"}));

  // The same files as a plain rip's, which --verify would have read twice throughout.
  const RunResult twice = Cdar({"rip", "--image", "disc.cue", "-o", "always", "-q", "-f", "raw",
                                "--verify", "--accuraterip", server.Url()});
  ASSERT_EQ(twice.exitCode, 0) << twice.out << twice.err;
  // With plain --verify even tracks 1 and 2, which auto read once, must not show a single pass.
  EXPECT_EQ(ReadText(Path("always/rip.log")).find("  passes: 1\n"), std::string::npos);
  for (const char* name : {"track01.raw", "track02.raw", "track03.raw"})
    EXPECT_EQ(ReadText(Path("auto") / name), ReadText(Path("always") / name)) << name;

  // Without a response nothing is accurate, so every track gets its second pass.
  const RunResult off =
      Cdar({"rip", "--image", "disc.cue", "-o", "off", "-q", "-t", "1", "--verify=auto"});
  ASSERT_EQ(off.exitCode, 0) << off.out << off.err;
  // Track 1 needed one pass above, when a response vouched for it. Here no source is given, so its
  // test column is filled and equals the copy's checksum.
  EXPECT_EQ(TrackLines(off.out).at(1).test(), TrackLines(off.out).at(1).crc()) << off.out;
}

TEST_F(CdarAccurateRip, WithoutAResponseTheRipGoesOnNotChecked) {
  AccurateRipDiscId other = id_;
  // A difference of one in a single ID field is enough to make it another disc.
  other.id2 += 1;
  const std::vector<uint8_t> good = ThreePressings();
  // One way for the lookup to fail, with the texts expected in the output. In each case the rip
  // itself must still succeed.
  struct Case {
    const char* name;
    std::vector<uint8_t> published;  // empty: none
    TestHttpServer::Mode mode;
    std::string said;      // the line before the table and the summary
    std::string accuracy;  // every track's column
    std::string summary;
  };
  // The truncated case drops 9 bytes, exactly the last track of entry 3, so 111 of 120 bytes
  // remain. The cut falls between two track records and entries 1 and 2 are whole, yet the whole
  // response must be refused.
  const std::vector<Case> cases = {
      {"404",
       {},
       TestHttpServer::Mode::Files,
       "AccurateRip: not in the database (http://",
       "not in the database",
       "accurately ripped: 0 of 3 tracks (3 not in the database)"},
      {"no answer",
       {},
       TestHttpServer::Mode::Silent,
       "AccurateRip: not checked: offline: ",
       "not checked",
       "AccurateRip: not checked: offline: "},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 9), TestHttpServer::Mode::Files,
       "AccurateRip: not checked: bad response: the AccurateRip response ends inside entry 3 "
       "(truncated)",
       "not checked", "AccurateRip: not checked: bad response: "},
      {"another disc's", Response({{{1, 1}, {1, 2}, {1, 3}}}, &other), TestHttpServer::Mode::Files,
       "AccurateRip: not checked: bad response: entry 1 of the AccurateRip response is for "
       "disc " +
           other.Text() + ", not for this disc (" + id_.Text() + ")",
       "not checked", "AccurateRip: not checked: bad response: entry 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case published, so that a case with no bytes really finds nothing.
    // A missing folder is no error for remove_all.
    fs::remove_all(Path("db"));
    if (!c.published.empty()) Publish(c.published);
    TestHttpServer server(Path("db"), c.mode);
    // The one-second timeout keeps the case with the silent server short. All cases share the
    // folder out, hence --force.
    const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "out", "--force", "-q",
                                "--accuraterip", server.Url(), "--accuraterip-timeout", "1"});
    EXPECT_EQ(rip.exitCode, 0) << rip.out << rip.err;
    // The leading newline keeps this from matching the first line of output. When the lookup
    // fails, the opening line and the summary start alike, and both must be there.
    EXPECT_NE(rip.out.find("\n" + c.summary), std::string::npos) << rip.out;
    EXPECT_EQ(rip.out.rfind(c.said, 0), 0u) << rip.out;
    const auto lines = TrackLines(rip.out);
    ASSERT_EQ(lines.size(), 3u) << rip.out;
    for (const auto& [number, line] : lines) {
      EXPECT_EQ(line.accuracy, c.accuracy) << number;
      EXPECT_EQ(line.outcome, "ok") << number;
    }
    EXPECT_NE(ReadText(Path("out/rip.log")).find("\n" + c.summary), std::string::npos);
    // A failed lookup must leave nothing in the cache. The cases share one disc ID, so a stored
    // response could also answer the next case in place of its server.
    EXPECT_FALSE(fs::exists(Path("cache") / AccurateRipFileName(id_)));
  }
}

TEST_F(CdarAccurateRip, ACacheThatCannotBeWrittenIsOneLineAndTheRipGoesOn) {
  Publish(ThreePressings());
  TestHttpServer server(Path("db"));
  // Puts a regular file where the cache's parent folder would be. No folder can be made beneath a
  // file, whatever rights the user running the test has.
  Write(Path("blocked"), {1});
  const std::string cache = Path("blocked/cache").string();
  // The second argument is a shell-style assignment put before the command; the trailing space
  // separates the two.
  const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "-t", "2",
                              "--accuraterip", server.Url(), "--read-offset", "0"},
                             "CDAR_ACCURATERIP_CACHE=" + testing::Quote(cache) + " ");
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  EXPECT_EQ(rip.err.rfind("cdar: the AccurateRip cache is not written: cannot make " + cache, 0),
            0u)
      << rip.err;
  // One newline in the whole error output means one message and nothing after it.
  EXPECT_EQ(std::count(rip.err.begin(), rip.err.end(), '\n'), 1) << rip.err;
  EXPECT_EQ(TrackLines(rip.out).at(2).accuracy, "accurate (confidence 7, v1)") << rip.out;
}

TEST_F(CdarAccurateRip, AFolderOfResponsesAndTheEnvironmentsDefault) {
  // Flat in one folder, as users keep them; the database's layout served for the default.
  Write(Path("kept") / AccurateRipFileName(id_), ThreePressings());
  const RunResult folder = Cdar(
      {"rip", "--image", "disc.cue", "-o", "folder", "-q", "-t", "1", "--accuraterip", "kept"});
  ASSERT_EQ(folder.exitCode, 0) << folder.out << folder.err;
  EXPECT_EQ(TrackLines(folder.out).at(1).accuracy, "accurate (confidence 7, v2)") << folder.out;
  EXPECT_NE(folder.out.find("AccurateRip: 3 entries from kept/" + AccurateRipFileName(id_)),
            std::string::npos)
      << folder.out;
  // Responses read from a folder are not copied to the cache. This has to be checked before the
  // rip from the server below, which may fill it.
  EXPECT_FALSE(fs::exists(Path("cache")));

  Publish(ThreePressings());
  TestHttpServer server(Path("db"));
  const RunResult fromEnvironment =
      Cdar({"rip", "--image", "disc.cue", "-o", "env", "-q", "-t", "3"},
           "CDAR_ACCURATERIP=" + testing::Quote(server.Url()) + " ");
  ASSERT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.out << fromEnvironment.err;
  // One request shows that the address came from the environment, since the command line names no
  // source.
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(TrackLines(fromEnvironment.out).at(3).accuracy,
            "not accurate (2 entries, top confidence 20)");
}

TEST_F(CdarAccurateRip, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
    std::string message;
  };
  // For the timeout, 0 and 301 are both refused, while an earlier test runs with 1. The last case
  // adds no option, so the bad value comes from the environment alone, and the message must name
  // the variable.
  const std::vector<Case> cases = {
      {{"--verify", "sometimes"}, "", "cdar: bad value for --verify: \"sometimes\""},
      {{"--accuraterip", "ftp://host/"}, "", "http:// and https:// URLs only"},
      {{"--accuraterip", ""}, "", "--accuraterip needs off, a file, a folder or an http"},
      {{"--accuraterip-timeout", "0"}, "", "--accuraterip-timeout"},
      {{"--accuraterip-timeout", "301"}, "", "--accuraterip-timeout"},
      {{}, "CDAR_ACCURATERIP=gopher://x ", "cdar: CDAR_ACCURATERIP: --accuraterip takes"},
  };
  for (const Case& c : cases) {
    // The base command is complete, so the added option or variable is what causes exit code 2.
    std::vector<std::string> args = {"rip", "--image", "disc.cue", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult rip = Cdar(args, c.prefix);
    SCOPED_TRACE(rip.err);
    EXPECT_EQ(rip.exitCode, 2);
    EXPECT_NE(rip.err.find(c.message), std::string::npos);
  }
  // The value off is a valid one, so the refusal is about using the option with toc, not about its
  // value.
  const RunResult toc = Cdar({"toc", "--image", "disc.cue", "--accuraterip", "off"});
  EXPECT_EQ(toc.exitCode, 2);
  EXPECT_NE(toc.err.find("option --accuraterip does not go with toc"), std::string::npos)
      << toc.err;
}

}  // namespace
}  // namespace cdar
