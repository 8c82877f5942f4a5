// AccurateRip's response for a disc: the reader of its bytes (entries, truncation, headers of
// other discs), the database's path of a disc, the comparison of a track's checksums with
// the entries, and where a response comes from (a file, a folder flat or in the database's
// layout, a URL served by a server of the test's own or by python3's http.server, the cache
// and its failures).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "accuraterip_compare.h"
#include "accuraterip_response.h"
#include "accuraterip_source.h"
#include "http_test_server.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using testing::TestHttpServer;

// The disc of most cases: three audio tracks.
AccurateRipDiscId Disc() {
  AccurateRipDiscId id;
  id.audioTracks = 3;
  // The last three digits, b, a and 0, differ from each other, so a path built from them in the
  // wrong order shows.
  id.id1 = 0x0012cba0;
  id.id2 = 0x00c4e456;
  id.cddb = 0xa50d620b;
  return id;
}

// Appends the value low byte first, whatever the byte order of the machine: 0x0012cba0 becomes a0
// cb 12 00.
void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// What one entry says of one track. The confidence is written as a single byte, so a test value
// must stay at 255 or below to come back unchanged.
struct TrackValues {
  uint32_t confidence;
  uint32_t checksum;
  uint32_t frame450;
};

// One entry as the database writes it: its header, then 9 bytes a track.
std::vector<uint8_t> Entry(const AccurateRipDiscId& id, const std::vector<TrackValues>& tracks) {
  // The header is 1 + 3 * 4 = 13 bytes, so an entry of three tracks is 13 + 27 = 40 bytes. The
  // cuts in the truncation cases count on these sizes.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(id.audioTracks)};
  PutLe32(bytes, id.id1);
  PutLe32(bytes, id.id2);
  PutLe32(bytes, id.cddb);
  for (const TrackValues& t : tracks) {
    bytes.push_back(static_cast<uint8_t>(t.confidence));
    PutLe32(bytes, t.checksum);
    PutLe32(bytes, t.frame450);
  }
  return bytes;
}

// The first argument is taken by value, so the caller's vector is unchanged and can serve in
// several cases.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The checksum and frame values are all different, within this pressing and against the next, so a
// swapped track, field or entry fails a comparison.
const std::vector<TrackValues> kPressingA = {
    {12, 0x11111111, 0xA1}, {11, 0x22222222, 0xA2}, {10, 0x33333333, 0xA3}};
// The confidence of 200 has the top bit of its byte set and would come back wrong if the byte were
// read as signed.
const std::vector<TrackValues> kPressingB = {
    {3, 0x44444444, 0xB1}, {200, 0x55555555, 0xB2}, {1, 0x66666666, 0xB3}};

// --- The reader ---

TEST(AccurateRipResponse, ReadsEveryEntryInOrder) {
  const std::vector<uint8_t> bytes = Join(Entry(Disc(), kPressingA), Entry(Disc(), kPressingB));
  AccurateRipResponse response;
  std::string error;
  ASSERT_TRUE(ParseAccurateRipResponse(bytes.data(), bytes.size(), Disc(), response, error))
      << error;
  // The sizes are asserted, not just expected, because the loops below index by them.
  ASSERT_EQ(response.entries.size(), 2u);
  for (size_t e = 0; e < 2; ++e) {
    const std::vector<TrackValues>& expected = e == 0 ? kPressingA : kPressingB;
    ASSERT_EQ(response.entries[e].tracks.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(response.entries[e].tracks[t].confidence, expected[t].confidence);
      EXPECT_EQ(response.entries[e].tracks[t].checksum, expected[t].checksum);
      EXPECT_EQ(response.entries[e].tracks[t].frame450, expected[t].frame450);
    }
  }
}

// Each case spoils one thing in a good response and looks for the part of the message that names
// it, so a refusal for another reason does not pass.
TEST(AccurateRipResponse, RefusesWhatIsNoResponseOfTheDisc) {
  AccurateRipDiscId otherCount = Disc();
  otherCount.audioTracks = 2;
  AccurateRipDiscId otherId1 = Disc(), otherId2 = Disc(), otherCddb = Disc();
  // Each flip changes one digit that the message must then show: id1 ends in cba1 instead of cba0,
  // id2 becomes 00c4e556 and the CDDB ID begins with 25 instead of a5.
  otherId1.id1 ^= 1;
  otherId2.id2 ^= 0x100;
  otherCddb.cddb ^= 0x80000000u;
  const std::vector<uint8_t> good = Entry(Disc(), kPressingA);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;  // a part of the message
  };
  // The cuts sit on both sides of the 13-byte header: 12 bytes end inside it, 13 bytes hold a
  // whole header but no track, and 39 of the 40 bytes lack just the last byte of track 3. One byte
  // after a good entry counts as the start of entry 2, not as padding to ignore.
  const std::vector<Case> cases = {
      {"empty", {}, "is empty"},
      {"in the first header", std::vector<uint8_t>(good.begin(), good.begin() + 12),
       "ends inside the header of entry 1"},
      {"in the second header", Join(good, std::vector<uint8_t>(good.begin(), good.begin() + 1)),
       "ends inside the header of entry 2"},
      {"in a track", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "ends inside entry 1 (truncated)"},
      {"after the header", std::vector<uint8_t>(good.begin(), good.begin() + 13),
       "ends inside entry 1 (truncated)"},
      {"track count", Entry(otherCount, {kPressingA[0], kPressingA[1]}),
       "entry 1 of the AccurateRip response is for disc 002-0012cba0-00c4e456-a50d620b, not for "
       "this disc (003-0012cba0-00c4e456-a50d620b)"},
      {"disc ID 1", Entry(otherId1, kPressingA), "is for disc 003-0012cba1-"},
      {"disc ID 2", Entry(otherId2, kPressingA), "-00c4e556-a50d620b, not for this disc"},
      {"CDDB ID", Entry(otherCddb, kPressingA), "-250d620b, not for this disc"},
      {"the second entry's", Join(good, Entry(otherId1, kPressingB)), "entry 2 of the"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccurateRipResponse response;
    response.entries.resize(1);
    std::string error;
    // For the empty case data() may be null, so the parser is called with a size of 0 and perhaps
    // no pointer.
    EXPECT_FALSE(ParseAccurateRipResponse(c.bytes.data(), c.bytes.size(), Disc(), response, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The folders are the last three hex digits of id1, last one first: 0012cba0 gives 0/a/b.
TEST(AccurateRipResponse, TheDatabasesPathTakesDiscId1sLastDigitsFirst) {
  EXPECT_EQ(AccurateRipFileName(Disc()), "dBAR-003-0012cba0-00c4e456-a50d620b.bin");
  EXPECT_EQ(AccurateRipPath(Disc()), "0/a/b/dBAR-003-0012cba0-00c4e456-a50d620b.bin");
  AccurateRipDiscId small;
  // Eleven tracks show that the count is written in decimal, padded to three digits (011, not
  // 00b), and the small IDs show the zero padding to eight hex digits. The folders come from the
  // padded form, hence 5/0/0.
  small.audioTracks = 11;
  small.id1 = 0x5;
  small.id2 = 0x1;
  small.cddb = 0x2;
  EXPECT_EQ(AccurateRipPath(small), "5/0/0/dBAR-011-00000005-00000001-00000002.bin");
}

// --- The comparison ---

AccurateRipResponse Response(const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& e) {
  // Builds a response directly, without the parser: each inner list is one entry, and each pair in
  // it is a track's confidence and checksum. The frame value is left at 0.
  AccurateRipResponse response;
  for (const auto& tracks : e) {
    AccurateRipEntry entry;
    for (const auto& [confidence, checksum] : tracks)
      entry.tracks.push_back({confidence, checksum, 0});
    response.entries.push_back(entry);
  }
  return response;
}

// Runs one track's two checksums against hand-made responses and checks the sentence shown to the
// user together with the number of entries that hold the track.
TEST(AccurateRipCompare, EachTrackAgainstEveryEntry) {
  constexpr uint32_t kV1 = 0xAAAA0001, kV2 = 0xBBBB0002;
  struct Case {
    const char* name;
    AccurateRipResponse response;
    // Counted from 0: index 1 is the second track of each entry.
    size_t index;
    std::string text;
    uint32_t entries;
  };
  // Among matching entries the highest confidence wins: with 4 for v1, 9 for a foreign checksum
  // and 7 for v2 the answer is 7, v2. The 9 belongs to another pressing and the 4 is not added.
  // Without a match the top confidence comes from the entries whose checksum is not 0, so {9, 0}
  // beside {2, 0x5} gives one entry and confidence 2.
  const std::vector<Case> cases = {
      {"v2 matches", Response({{{5, kV2}}}), 0, "accurate (confidence 5, v2)", 1},
      {"v1 matches", Response({{{5, kV1}}}), 0, "accurate (confidence 5, v1)", 1},
      {"the best match's confidence, not a sum", Response({{{4, kV1}}, {{9, 0x1234}}, {{7, kV2}}}),
       0, "accurate (confidence 7, v2)", 3},
      {"a higher v1 match beats a v2 match", Response({{{3, kV2}}, {{8, kV1}}}), 0,
       "accurate (confidence 8, v1)", 2},
      {"v2 on a tie", Response({{{6, kV1}}, {{6, kV2}}}), 0, "accurate (confidence 6, v2)", 2},
      {"other pressings", Response({{{4, 0x1}}, {{45, 0x2}}, {{2, 0x3}}}), 0,
       "not accurate (3 entries, top confidence 45)", 3},
      {"one other pressing", Response({{{1, 0x1}}}), 0, "not accurate (1 entry, top confidence 1)",
       1},
      {"an entry of checksum 0 does not hold the track", Response({{{9, 0}}, {{2, 0x5}}}), 0,
       "not accurate (1 entry, top confidence 2)", 1},
      {"no entry holds it", Response({{{9, 0}}, {{4, 0}}}), 0, "not in the database", 0},
      {"no entries", Response({}), 0, "not in the database", 0},
      {"the track's own place in the entries", Response({{{1, kV1}, {2, kV2}}}), 1,
       "accurate (confidence 2, v2)", 1},
      {"beyond an entry's tracks", Response({{{1, kV1}}}), 3, "not in the database", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackAccuracy accuracy = CompareWithAccurateRip(c.response, c.index, kV1, kV2);
    EXPECT_EQ(AccuracyText(accuracy), c.text);
    EXPECT_EQ(accuracy.entries, c.entries);
    // There is one seen record for each entry of the response, even where the entry does not hold
    // the track, so its positions line up with the entries.
    ASSERT_EQ(accuracy.seen.size(), c.response.entries.size());
  }
}

// Here the two checksums match different entries, the first by v1 and the third by v2, with an
// entry that lacks the track between them. It must keep its place in the list and match neither.
TEST(AccurateRipCompare, TheLogsViewOfEveryEntry) {
  const TrackAccuracy a =
      CompareWithAccurateRip(Response({{{4, 0x10}}, {{0, 0}}, {{7, 0x20}}}), 0, 0x10, 0x20);
  ASSERT_EQ(a.seen.size(), 3u);
  EXPECT_TRUE(a.seen[0].matchesV1);
  EXPECT_FALSE(a.seen[0].matchesV2);
  EXPECT_EQ(a.seen[1].checksum, 0u);
  EXPECT_FALSE(a.seen[1].matchesV1 || a.seen[1].matchesV2);
  EXPECT_TRUE(a.seen[2].matchesV2);
  EXPECT_EQ(a.seen[2].confidence, 7u);
  // Silence: both checksums 0, which marks an absent track, never a match.
  const TrackAccuracy silent = CompareWithAccurateRip(Response({{{3, 0}}}), 0, 0, 0);
  EXPECT_EQ(silent.result, Accuracy::NotInDatabase);
}

// --- Where the response comes from ---

TEST(AccurateRipSource, TheSettingsOfTheOption) {
  struct Case {
    std::string given;
    bool ok;
    std::string result;  // normalized, or a part of the message
  };
  const std::vector<Case> cases = {
      {"off", true, "off"},
      {"http://www.accuraterip.com/accuraterip", true, "http://www.accuraterip.com/accuraterip/"},
      {"https://mirror.example/ar/", true, "https://mirror.example/ar/"},
      {"responses/", true, "responses/"},
      {"C:\\ar\\dBAR-003.bin", true, "C:\\ar\\dBAR-003.bin"},
      {"ftp://host/ar/", false, "http:// and https:// URLs only"},
      {"file:///tmp/x", false, "http:// and https:// URLs only"},
      {"http://", false, "names no server"},
      {"", false, "needs off, a file, a folder or an http"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // The string is both input and output: on success it holds the normalized source.
    std::string source = c.given, error;
    EXPECT_EQ(NormalizeAccurateRipSource(source, error), c.ok);
    if (c.ok)
      EXPECT_EQ(source, c.result);
    else
      EXPECT_NE(error.find(c.result), std::string::npos) << error;
  }
}

TEST(AccurateRipSource, TheCacheFolderFollowsTheEnvironment) {
  struct Case {
    const char* own;  // CDAR_ACCURATERIP_CACHE; null: unset
    const char* xdg;
    const char* home;
    std::string folder;
  };
  // The variables are tried in order: the program's own one is used as it stands, while
  // XDG_CACHE_HOME and HOME get subfolders appended. An empty own variable counts as unset, but
  // off gives an empty folder name, as does having none of the three.
  const std::vector<Case> cases = {
      {"/tmp/own", "/x/cache", "/home/u", "/tmp/own"},
      {"off", "/x/cache", "/home/u", ""},
      {nullptr, "/x/cache", "/home/u", "/x/cache/cdareader/accuraterip"},
      {"", "/x/cache", "/home/u", "/x/cache/cdareader/accuraterip"},
      // The XDG rules: a relative XDG_CACHE_HOME is ignored.
      {nullptr, "relative", "/home/u", "/home/u/.cache/cdareader/accuraterip"},
      {nullptr, nullptr, "/home/u", "/home/u/.cache/cdareader/accuraterip"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::pair<const char*, const char*> variables[] = {
        {"CDAR_ACCURATERIP_CACHE", c.own}, {"XDG_CACHE_HOME", c.xdg}, {"HOME", c.home}};
    // All three are set or removed for each row, so no row sees a value left by the one before.
    // Null and "" are kept apart because an unset variable and an empty one are different inputs.
    for (const auto& [name, value] : variables) {
      if (value == nullptr)
        unsetenv(name);
      else
        setenv(name, value, 1);
    }
    EXPECT_EQ(DefaultAccurateRipCacheDir(), c.folder);
  }
}

// Gives each test a temporary folder with a db folder to serve from and a cache path of its own,
// so no test reads another's cached response. Tests change settings_ as they need and then call
// LookUp.
class AccurateRipLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place and returns the same
    // pointer.
    char pattern[] = "/tmp/accuraterip_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    fs::create_directories(dir_ / "db");
    // The cache folder is named here but not made, so its existence afterwards shows that a lookup
    // wrote to the cache.
    settings_.cacheDir = (dir_ / "cache").string();
    // Long enough for a loaded machine; the server that never answers sets its own.
    settings_.timeout = std::chrono::milliseconds(10000);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw for a file system error, so a failed cleanup
    // does not fail the test.
    fs::remove_all(dir_, ec);
  }

  // Makes the parent folders as needed and replaces a file that is already there, which lets a
  // test publish a second response at the same path.
  void Write(const fs::path& path, const std::vector<uint8_t>& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // The disc's file in the database's layout below db/.
  void Publish(const std::vector<uint8_t>& bytes) const {
    Write(dir_ / "db" / AccurateRipPath(Disc()), bytes);
  }
  // The cache is flat: just the file name, without the three digit folders. It is worked out anew
  // on each call, so it follows a test that changes settings_.cacheDir.
  fs::path CacheFile() const { return fs::path(settings_.cacheDir) / AccurateRipFileName(Disc()); }

  // Takes a source through the same two steps as a user's option, normalizing and then looking up.
  // The source and any changed timeout stay in settings_ for the next call.
  AccurateRipLookup LookUp(const std::string& source) {
    settings_.source = source;
    std::string error;
    EXPECT_TRUE(NormalizeAccurateRipSource(settings_.source, error)) << error;
    return LookUpAccurateRip(settings_, Disc());
  }

  fs::path dir_;
  AccurateRipSettings settings_;
};

TEST_F(AccurateRipLookups, OffAsksNothing) {
  const AccurateRipLookup lookup = LookUp("off");
  EXPECT_EQ(lookup.outcome, AccurateRipOutcome::Off);
  // Not even an empty cache folder may be left behind.
  EXPECT_FALSE(fs::exists(settings_.cacheDir));
}

TEST_F(AccurateRipLookups, AFileOrAFolderFlatOrInTheDatabasesLayout) {
  const std::vector<uint8_t> response = Join(Entry(Disc(), kPressingA), Entry(Disc(), kPressingB));
  Write(dir_ / "flat" / AccurateRipFileName(Disc()), response);
  Write(dir_ / "deep" / AccurateRipPath(Disc()), Entry(Disc(), kPressingA));
  Write(dir_ / "some name.bin", Entry(Disc(), kPressingB));
  struct Case {
    std::string source;
    size_t entries;
    std::string note;
  };
  // The entry counts and the start of each note tell which file answered. The last file's name has
  // nothing to do with the disc: a file given directly is read whatever it is called.
  const std::vector<Case> cases = {
      {(dir_ / "flat").string(), 2, "2 entries from " + (dir_ / "flat").string() + "/dBAR-003-"},
      {(dir_ / "deep").string(), 1, "1 entry from " + (dir_ / "deep").string() + "/0/a/b/dBAR-"},
      {(dir_ / "some name.bin").string(), 1, "1 entry from " + (dir_ / "some name.bin").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const AccurateRipLookup lookup = LookUp(c.source);
    ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
    EXPECT_EQ(lookup.response.entries.size(), c.entries);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the note is left open.
    EXPECT_EQ(lookup.note.rfind(c.note, 0), 0u) << lookup.note;
  }
  // Files named by the user are theirs: nothing goes to the cache.
  EXPECT_FALSE(fs::exists(settings_.cacheDir));
}

TEST_F(AccurateRipLookups, WhatAFolderOrFileCannotGive) {
  fs::create_directories(dir_ / "empty");
  Write(dir_ / "other.bin", Entry(Disc(), kPressingA));
  AccurateRipDiscId other = Disc();
  other.id2 = 7;
  Write(dir_ / "other.bin", Entry(other, kPressingA));
  // Twenty bytes of 3 read as a header for 3 tracks with IDs of 03030303. The header is complete,
  // so the wrong disc is reported before the missing tracks are.
  Write(dir_ / "short.bin", std::vector<uint8_t>(20, 3));
  // One byte over the limit, the smallest size that must be refused.
  Write(dir_ / "huge.bin", std::vector<uint8_t>(kMostAccurateRipBytes + 1, 3));
  struct Case {
    std::string source;
    AccurateRipOutcome outcome;
    std::string note;
  };
  // A folder without the disc's file is an answer, not in the database, but a named file that is
  // not there is an error, because the user asked for that very file.
  const std::vector<Case> cases = {
      {(dir_ / "empty").string(), AccurateRipOutcome::NotInDatabase,
       "not in the database: no dBAR-003-0012cba0-00c4e456-a50d620b.bin in " +
           (dir_ / "empty").string()},
      {(dir_ / "missing.bin").string(), AccurateRipOutcome::BadResponse,
       "bad response: cannot read " + (dir_ / "missing.bin").string() + ": No such file"},
      {(dir_ / "other.bin").string(), AccurateRipOutcome::BadResponse,
       "bad response: entry 1 of the AccurateRip response is for disc 003-0012cba0-00000007-"},
      {(dir_ / "short.bin").string(), AccurateRipOutcome::BadResponse,
       "bad response: entry 1 of the AccurateRip response is for disc 003-03030303-"},
      {(dir_ / "huge.bin").string(), AccurateRipOutcome::BadResponse,
       "bad response: " + (dir_ / "huge.bin").string() + " holds 1048577 bytes, more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const AccurateRipLookup lookup = LookUp(c.source);
    EXPECT_EQ(lookup.outcome, c.outcome);
    EXPECT_EQ(lookup.note.rfind(c.note, 0), 0u) << lookup.note;
  }
}

#if defined(CDAR_HAVE_HTTP)

TEST_F(AccurateRipLookups, TheDatabaseAtAUrlIsFetchedOnceAndCached) {
  const std::vector<uint8_t> response = Join(Entry(Disc(), kPressingA), Entry(Disc(), kPressingB));
  Publish(response);
  TestHttpServer server(dir_ / "db");
  ASSERT_NE(server.port(), 0);
  AccurateRipLookup lookup = LookUp(server.Url());
  ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
  EXPECT_EQ(lookup.response.entries.size(), 2u);
  EXPECT_EQ(lookup.note, "2 entries from " + server.Url() + AccurateRipPath(Disc()));
  // The requested path has exactly one slash before the first folder, so the URL's closing slash
  // and the path were joined without doubling it.
  EXPECT_EQ(server.lastPath(), "/" + AccurateRipPath(Disc()));
  EXPECT_EQ(lookup.cacheNote, "");
  // The cache holds the bytes as fetched, and nothing half-written beside them.
  std::ifstream in(CacheFile(), std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), response);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(settings_.cacheDir)) ++files;
  // A temporary file left beside the response would make this 2.
  EXPECT_EQ(files, 1u);

  // A fresh cached response is used without asking the database.
  lookup = LookUp(server.Url());
  ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
  EXPECT_EQ(lookup.note, "2 entries from " + CacheFile().string() + " (cached)");
  // Still one request: the second lookup did not reach the server.
  EXPECT_EQ(server.requests(), 1);

  // An old one is fetched again.
  fs::last_write_time(CacheFile(), fs::file_time_type::clock::now() - kAccurateRipCacheFresh -
                                       std::chrono::hours(1));
  // The new response has one entry where the cached one has two, so the count below tells a
  // fetched response from the old copy.
  Publish(Entry(Disc(), kPressingB));
  lookup = LookUp(server.Url());
  ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(lookup.response.entries.size(), 1u);
  // The cached file was replaced, not appended to: 40 bytes now, where the first response took 80.
  EXPECT_EQ(fs::file_size(CacheFile()), Entry(Disc(), kPressingB).size());
}

// Each case has its own server, and the outcome separates three things: the database does not know
// the disc, it answered with something unusable, or it gave no answer in time.
TEST_F(AccurateRipLookups, WhatTheDatabaseCannotGive) {
  Publish(Entry(Disc(), kPressingA));
  const std::vector<uint8_t> good = Entry(Disc(), kPressingA);
  AccurateRipDiscId other = Disc();
  other.cddb = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> published;  // at the disc's path; empty: none
    // How the server behaves: Files serves the folder, Status answers with the status given below,
    // and Silent takes the request without answering.
    TestHttpServer::Mode mode;
    int status;
    AccurateRipOutcome outcome;
    std::string note;  // after the outcome's words, a part of the note
  };
  // A 404 means the disc is not there, while a 200 with no body is a bad response. The truncated
  // case drops the last 4 of 40 bytes. For the oversized body the note must go straight to the URL
  // after its opening words; had the bytes been parsed, it would name entry 1 and a wrong disc
  // instead.
  const std::vector<Case> cases = {
      {"404",
       {},
       TestHttpServer::Mode::Files,
       0,
       AccurateRipOutcome::NotInDatabase,
       "not in the database (http://127.0.0.1:"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4), TestHttpServer::Mode::Files,
       0, AccurateRipOutcome::BadResponse,
       "bad response: the AccurateRip response ends inside entry 1 (truncated) (http://"},
      {"the wrong header", Entry(other, kPressingA), TestHttpServer::Mode::Files, 0,
       AccurateRipOutcome::BadResponse,
       "bad response: entry 1 of the AccurateRip response is for disc "
       "003-0012cba0-00c4e456-00000001, not for this disc"},
      {"an empty body",
       {},
       TestHttpServer::Mode::Status,
       200,
       AccurateRipOutcome::BadResponse,
       "bad response: the AccurateRip response is empty"},
      {"too large", std::vector<uint8_t>(kMostAccurateRipBytes + 13, 1),
       TestHttpServer::Mode::Files, 0, AccurateRipOutcome::BadResponse,
       "bad response: http://127.0.0.1:"},
      {"a server error",
       {},
       TestHttpServer::Mode::Status,
       503,
       AccurateRipOutcome::BadResponse,
       "answered HTTP status 503"},
      {"a server that never answers",
       {},
       TestHttpServer::Mode::Silent,
       0,
       AccurateRipOutcome::Offline,
       "offline: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are cleared first, since a response left by an earlier row would turn the 404
    // case into a file that is found, and a cached one could answer in the server's place.
    fs::remove_all(dir_ / "db");
    fs::remove_all(settings_.cacheDir);
    if (!c.published.empty()) Publish(c.published);
    TestHttpServer server(dir_ / "db", c.mode, c.status);
    ASSERT_NE(server.port(), 0);
    // The silent case has to run into its timeout, so it gets a short one; the others keep the
    // long one so that a slow machine does not make them look offline.
    settings_.timeout =
        std::chrono::milliseconds(c.mode == TestHttpServer::Mode::Silent ? 1000 : 10000);
    const auto start = std::chrono::steady_clock::now();
    const AccurateRipLookup lookup = LookUp(server.Url());
    EXPECT_EQ(lookup.outcome, c.outcome) << lookup.note;
    EXPECT_NE(lookup.note.find(c.note), std::string::npos) << lookup.note;
    // Whatever the failure, the note names the path that was asked for.
    EXPECT_NE(lookup.note.find(AccurateRipPath(Disc())), std::string::npos) << lookup.note;
    EXPECT_TRUE(lookup.response.entries.empty());
    // Only a response that parsed is kept.
    EXPECT_FALSE(fs::exists(CacheFile()));
    if (c.mode == TestHttpServer::Mode::Silent) {
      // The request did arrive, so the lookup was offline for want of an answer and not for want
      // of a connection.
      EXPECT_GE(server.requests(), 1);
      // The timeout ended it, not the server: it never closed the connection.
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
      EXPECT_NE(lookup.note.find("timed out"), std::string::npos) << lookup.note;
    }
  }
}

// A stale cached response is used only when the database gives no answer. When it does answer,
// even to say that the disc is unknown, that answer wins over the cache.
TEST_F(AccurateRipLookups, AnOldCachedResponseStandsInWhileTheDatabaseIsAway) {
  Write(CacheFile(), Entry(Disc(), kPressingA));
  // One hour past the fresh period, so the lookup has to try the database before it may fall back
  // to this file.
  fs::last_write_time(CacheFile(), fs::file_time_type::clock::now() - kAccurateRipCacheFresh -
                                       std::chrono::hours(1));
  {
    TestHttpServer silent(dir_ / "db", TestHttpServer::Mode::Silent);
    settings_.timeout = std::chrono::milliseconds(1000);
    const AccurateRipLookup lookup = LookUp(silent.Url());
    ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
    // The note admits both facts: the response is a cached one, and the database could not be
    // reached just now.
    EXPECT_NE(lookup.note.find(" (cached; the database now: offline: "), std::string::npos)
        << lookup.note;
  }
  // The database's 404 is its answer: the disc is not there (any more).
  TestHttpServer files(dir_ / "db");
  // Nothing was published in db, so this server answers 404 although the old cached file is still
  // there.
  const AccurateRipLookup lookup = LookUp(files.Url());
  EXPECT_EQ(lookup.outcome, AccurateRipOutcome::NotInDatabase) << lookup.note;
}

// Trouble with the cache never costs the user the response: both lookups are Found, and the
// trouble is told in cacheNote alone.
TEST_F(AccurateRipLookups, ACacheThatCannotBeWrittenIsOneLine) {
  Publish(Entry(Disc(), kPressingA));
  TestHttpServer server(dir_ / "db");
  // A file where the folder should be: refused even to root, who may write anywhere.
  Write(dir_ / "blocked", {1});
  settings_.cacheDir = (dir_ / "blocked" / "cache").string();
  const AccurateRipLookup lookup = LookUp(server.Url());
  ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
  // Only the text up to the colon is compared, because the reason after it is the system's
  // wording.
  EXPECT_EQ(
      lookup.cacheNote.rfind(
          "the AccurateRip cache is not written: cannot make " + settings_.cacheDir + ": ", 0),
      0u)
      << lookup.cacheNote;
  // A cached file that does not parse is said so, and the database asked.
  settings_.cacheDir = (dir_ / "cache").string();
  // Three bytes end inside the 13-byte header. The file is newly written, so its contents and not
  // its age are what rule it out.
  Write(CacheFile(), {1, 2, 3});
  const AccurateRipLookup again = LookUp(server.Url());
  ASSERT_EQ(again.outcome, AccurateRipOutcome::Found) << again.note;
  EXPECT_EQ(again.cacheNote.rfind("the cached response is not used: bad response: ", 0), 0u)
      << again.cacheNote;
  // One request for each lookup: the first could not store its response, and the second could not
  // use the cached one.
  EXPECT_EQ(server.requests(), 2);
  // The good response has taken the place of the 3 bad bytes.
  EXPECT_EQ(fs::file_size(CacheFile()), Entry(Disc(), kPressingA).size());
}

TEST_F(AccurateRipLookups, NothingListensAtTheUrl) {
  uint16_t port = 0;
  {
    // The server lives only in this block; once it is destroyed, its port number points at a
    // server that has gone.
    TestHttpServer gone(dir_ / "db");
    port = gone.port();
  }
  const AccurateRipLookup lookup = LookUp("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(lookup.outcome, AccurateRipOutcome::Offline);
  EXPECT_EQ(lookup.note.rfind("offline: ", 0), 0u) << lookup.note;
}

// python3's http.server, someone else's server, serves the database's layout from a folder.
TEST_F(AccurateRipLookups, PythonsHttpServerServesTheDatabasesLayout) {
  // The command imports the module as well as starting python3, so either one being absent skips
  // the test instead of failing it.
  if (std::system("python3 -c 'import http.server' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  // Pressing B comes first here, so the checks at the end also show that the order of entries
  // survives the transfer.
  Publish(Join(Entry(Disc(), kPressingB), Entry(Disc(), kPressingA)));
  // A free port: the test's own server takes one from the system and gives it back.
  uint16_t port = 0;
  {
    TestHttpServer probe(dir_);
    port = probe.port();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string portText = std::to_string(port);
    const std::string root = (dir_ / "db").string();
    const int devNull = open("/dev/null", O_WRONLY);
    // Output and errors both go to /dev/null, which keeps the server's request log out of the
    // test's own output.
    dup2(devNull, 1);
    dup2(devNull, 2);
    execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
           root.c_str(), portText.c_str(), static_cast<char*>(nullptr));
    // Reached only if python3 could not be started. _exit ends the child at once, without running
    // the exit handlers or flushing the output buffers it copied from the test process.
    _exit(127);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  AccurateRipLookup lookup;
  // The server takes a moment to listen.
  for (int attempt = 0; attempt < 100; ++attempt) {
    lookup = LookUp(url);
    // Only Offline is tried again, with up to 100 pauses of 50 ms, about 5 seconds of waiting. Any
    // other outcome means that the server answered and is judged below. If the child never served,
    // the last Offline fails the assertion.
    if (lookup.outcome != AccurateRipOutcome::Offline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The server is stopped and reaped before the assertions, because a failed ASSERT returns from
  // the test at once and would leave the process running.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(lookup.outcome, AccurateRipOutcome::Found) << lookup.note;
  ASSERT_EQ(lookup.response.entries.size(), 2u);
  // Track 2 of pressing B, then track 3 of pressing A: one value from each entry is enough to show
  // that both arrived whole and in order.
  EXPECT_EQ(lookup.response.entries[0].tracks[1].confidence, 200u);
  EXPECT_EQ(lookup.response.entries[1].tracks[2].checksum, 0x33333333u);
}

#endif  // CDAR_HAVE_HTTP

}  // namespace
}  // namespace cdar
