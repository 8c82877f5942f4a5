// What cdar's rip leaves for people to check: rip.log sealed with the SHA-256 of its text
// (recomputed here by python3's hashlib), its twin rip.json read back by python3's json
// module and held against the rip's own table and log, each track's peak level and
// extraction speed, and the progress on standard error, as plain lines and, on a
// pseudo-terminal, as one line redrawn in place. Also their pieces: SHA-256 against the NIST
// vectors, the JSON writer's escaping, the peak of samples.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdar_run.h"
#include "checksums.h"
#include "json_writer.h"
#include "rip_log.h"
#include "sha256.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using testing::CdarFolder;
using testing::Quote;
using testing::ReadText;
using testing::RunResult;
using testing::TrackLines;

// --- SHA-256 ---

// The NIST examples, each fed in pieces of several sizes so that block boundaries fall
// everywhere; Final starts over.
TEST(Sha256, NistVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.message), c.digest);
    for (size_t piece : {size_t{1}, size_t{55}, size_t{64}, size_t{65}, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(c.message.size()) + " bytes in pieces of " +
                   std::to_string(piece));
      Sha256 sha;
      const auto* p = reinterpret_cast<const uint8_t*>(c.message.data());
      for (size_t done = 0; done < c.message.size(); done += piece)
        sha.Update(p + done, std::min(piece, c.message.size() - done));
      std::string hex;
      for (uint8_t b : sha.Final()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
      }
      EXPECT_EQ(hex, c.digest);
      sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
      EXPECT_EQ(sha.Final()[0], 0xBA);
    }
  }
}

TEST(LogSeal, IsTheDigestOnTheLastLine) {
  const std::string text = "cdar rip log\n\nresult: ok\n";
  const std::string sealed = text + kLogSealPrefix + Sha256Hex(text) + "\n";
  EXPECT_EQ(LogSealDigest(sealed), Sha256Hex(text));
  EXPECT_EQ(LogSealDigest(text), "");
}

// --- JSON ---

TEST(JsonQuote, EscapesWhatJsonRequiresAndKeepsUtf8) {
  const std::map<std::string, std::string> cases = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\rips", "\"C:\\\\rips\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"Bj\xC3\xB6rk \xE2\x80\x94 \xF0\x9F\x8E\xB5",
       "\"Bj\xC3\xB6rk \xE2\x80\x94 \xF0\x9F\x8E\xB5\""},
      // Bytes of no well-formed sequence: a lone continuation byte, Latin-1, an overlong
      // slash, a surrogate, a sequence cut short at the end.
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"caf\xE9!", "\"caf\xEF\xBF\xBD!\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(JsonQuote(text), quoted) << text;
}

// Runs python3 with a script and arguments in folder; its standard output, or nullopt when
// there is no python3.
std::optional<std::string> Python(const fs::path& folder, const std::string& script,
                                  const std::vector<std::string>& args = {}) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) return std::nullopt;
  std::ofstream(folder / "check.py") << script;
  std::string command = "cd " + Quote(folder.string()) + " && python3 check.py";
  for (const std::string& a : args) command += " " + Quote(a);
  command += " >python.out 2>python.err";
  const int status = std::system(command.c_str());
  const std::string out = ReadText(folder / "python.out");
  EXPECT_EQ(status, 0) << ReadText(folder / "python.err");
  return out;
}

class Folder : public CdarFolder {};

// Every kind of value and nesting, written and read back by python3's json module, which
// rejects anything that is not JSON; its ASCII re-encoding shows every value as read.
TEST_F(Folder, JsonWriterWritesWhatPythonReadsBack) {
  std::string every;
  for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
  JsonWriter json;
  json.BeginObject();
  json.Key("empty object").BeginObject().EndObject();
  json.Key("empty array").BeginArray().EndArray();
  json.Key("numbers").BeginArray();
  json.Number(-5880).Unsigned(18446744073709551615u).Decimal(0.9876543, 3).Decimal(NAN, 2);
  json.Decimal(-INFINITY, 2).Decimal(12.0, 1);
  json.EndArray();
  json.Key("bool").Bool(true).Key("false").Bool(false).Key("none").Null();
  json.Key("every ASCII character").String(every);
  json.Key("bytes").String("caf\xE9 Bj\xC3\xB6rk");
  json.Key("key \"quoted\"\n").BeginArray().BeginObject().Key("a").Number(1).EndObject();
  json.BeginArray().EndArray().EndArray();
  json.EndObject();
  std::ofstream(Path("doc.json"), std::ios::binary) << json.Text();
  const auto out = Python(dir_,
                          "import json, sys\n"
                          "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                          "print(json.dumps(d, sort_keys=True, ensure_ascii=True))\n",
                          {"doc.json"});
  if (!out) GTEST_SKIP() << "no python3";
  std::string expectedEvery;
  for (int c = 1; c < 0x80; ++c) {
    char escape[8];
    if (c == '"' || c == '\\')
      expectedEvery += std::string("\\") + char(c);
    else if (c >= 0x20 && c < 0x7F)
      expectedEvery += char(c);
    else if (c == '\n')
      expectedEvery += "\\n";
    else if (c == '\t')
      expectedEvery += "\\t";
    else if (c == '\r')
      expectedEvery += "\\r";
    else if (c == '\b')
      expectedEvery += "\\b";
    else if (c == '\f')
      expectedEvery += "\\f";
    else {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      expectedEvery += escape;
    }
  }
  EXPECT_EQ(*out,
            "{\"bool\": true, \"bytes\": \"caf\\ufffd Bj\\u00f6rk\", \"empty array\": [], "
            "\"empty object\": {}, \"every ASCII character\": \"" +
                expectedEvery +
                "\", \"false\": false, \"key \\\"quoted\\\"\\n\": [{\"a\": 1}, []], \"none\": "
                "null, \"numbers\": [-5880, 18446744073709551615, 0.988, null, null, 12.0]}\n");
}

// --- Peak level ---

std::vector<uint8_t> Samples(const std::vector<int16_t>& values) {
  std::vector<uint8_t> bytes;
  for (int16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

// The largest magnitude of either channel, -32768 included, wherever in a buffer it lies
// (the vector loop's steps and the tail after them), fed in pieces that split samples.
TEST(Peak, IsTheLargestMagnitudeOfEitherChannel) {
  struct Case {
    const char* name;
    std::vector<int16_t> values;  // left, right, left, ...
    uint32_t peak;
  } const cases[] = {
      {"silence", std::vector<int16_t>(2000, 0), 0},
      {"full scale negative", {0, 0, -32768, 5}, 32768},
      {"full scale positive", {32767, -32767}, 32767},
      {"right channel only", {0, 100, 0, -12345, 0, 7}, 12345},
      {"a dither of one", {1, -1, 0, 1, -1, 0, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Samples(c.values);
    EXPECT_EQ(SamplePeak(bytes.data(), bytes.size() / 4, 0), c.peak);
    EXPECT_EQ(SamplePeak(bytes.data(), bytes.size() / 4, 40000), 40000u);  // the larger stays
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{2352}}) {
      TrackChecksums sums(TrackPlace{static_cast<uint32_t>(bytes.size() / 4), true, true});
      for (size_t at = 0; at < bytes.size(); at += piece)
        sums.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
      EXPECT_EQ(sums.PeakSample(), c.peak) << piece;
    }
  }
  // One extreme sample at every place of a buffer of many lengths.
  std::mt19937 random(7);
  for (size_t samples : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{17}, size_t{588}}) {
    for (size_t at = 0; at < 2 * samples; ++at) {
      std::vector<int16_t> values(2 * samples);
      for (int16_t& v : values) v = static_cast<int16_t>(int(random() % 2001) - 1000);
      values[at] = at % 3 == 0 ? -30000 : 30000;
      const std::vector<uint8_t> bytes = Samples(values);
      EXPECT_EQ(SamplePeak(bytes.data(), samples, 0), 30000u) << samples << " " << at;
    }
  }
}

TEST(Peak, TextIsAShareOfFullScaleWithOneDecimal) {
  const std::map<uint32_t, std::string> cases = {
      {0, "0.0 %"},      {32768, "100.0 %"}, {32767, "100.0 %"},
      {16384, "50.0 %"}, {32345, "98.7 %"},  {12345, "37.7 %"},
  };
  for (const auto& [peak, text] : cases) EXPECT_EQ(PeakText(peak), text);
}

TEST(ExtractionSpeed, IsTheAudiosDurationOverTheTime) {
  ExtractionTime time{2.0, true, 24.6};
  EXPECT_EQ(SpeedText(time), "12.3x (2.00 s for 24.6 s of audio, by the simulated drive's clock)");
  time.driveClock = false;
  EXPECT_EQ(SpeedText(time), "12.3x (2.00 s for 24.6 s of audio, by the wall clock)");
  time.seconds = 0;
  EXPECT_FALSE(time.Speed());
  EXPECT_EQ(SpeedText(time), "not measured (no time passed on the clock)");
}

// --- The rip's files ---

class CdarLog : public CdarFolder {
 protected:
  // An image made by cdar generate.
  void Generate(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"generate", name});
    const RunResult run = Cdar(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The value after "name: " on the log's line that starts so.
  static std::string LogValue(const std::string& log, const std::string& name) {
    const size_t at = log.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 3;
    return log.substr(from, log.find('\n', from) - from);
  }

  // A track's entry in the log.
  static std::string Entry(const std::string& log, uint32_t number) {
    char head[16];
    std::snprintf(head, sizeof head, "\ntrack %02u\n", number);
    const size_t at = log.find(head);
    return at == std::string::npos ? "" : log.substr(at, log.find("\n\n", at + 1) - at);
  }

  static uint32_t PeakOfFile(const fs::path& path) {
    const std::string bytes = ReadText(path);
    uint32_t peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                          static_cast<uint8_t>(bytes[i + 1]) << 8);
      peak = std::max(peak, static_cast<uint32_t>(std::abs(int32_t{v})));
    }
    return peak;
  }
};

// The facts of rip.json, one line each, as python3 reads them.
constexpr char kJsonFacts[] = R"(import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
s = d['settings']
print('settings', s['readOffset'], s['readMode'], s['overlap'], s['readSize'], s['retries'],
      s['verify'], s['format'], s['accurateRip'])
print('drive', d['drive']['vendor'], '|', d['drive']['product'], '|', d['drive']['revision'])
print('description', d['drive']['description'])
i = d['discIds']
print('ids', i['accurateRip'], i['cddb'], i['musicBrainz'], i['musicBrainzUrl'])
t = d['toc']
print('toc', t['firstTrack'], t['lastTrack'], t['leadOut'], t['audioEnd'], t['catalogue'],
      ' '.join('%d:%s:%d:%d:%s' % (x['number'], x['kind'], x['startLba'], x['sectors'],
                                  ','.join(x['flags']) or '-') for x in t['tracks']))
print('title', d['cdText']['disc'].get('title'))
print('performer', d['cdText']['disc'].get('performer'))
for x in d['tracks']:
    e = x['extraction']
    print('track', x['number'], x['file'], x['startLba'], x['endLba'], x['sectors'],
          x['testCrc32'], x['copyCrc32'], x['accurateRipV1'], x['accurateRipV2'],
          x['peak']['sample'], x['peak']['text'].replace(' ', ''), e['clock'].replace(' ', '_'),
          e['speed'], e['audioSeconds'], e['seconds'], x['passes'], x['readCommands'],
          x['reReads'], x['failedCommands'], x['unverifiedJoins'], x['zeroFilledBytes'],
          x['secure']['confirmedSectors'], x['secure']['reReadSectors'], x['ok'])
    print('title', x['number'], x['cdText'].get('title'))
    print('result', x['number'], x['result'])
    for p in x['suspicious']:
        print('suspicious', x['number'], p['startLba'], p['sectors'], p['time'])
print('summary', d['summary'])
print('sha', d['logSha256'])
)";

// The log's last line recomputed with python3's hashlib over the bytes before it.
constexpr char kLogSeal[] = R"(import hashlib, sys
data = open(sys.argv[1], 'rb').read()
body, last = data[:-1].rsplit(b'\n', 1)
print(last.decode())
print('log SHA-256: ' + hashlib.sha256(body + b'\n').hexdigest())
)";

std::map<std::string, std::vector<std::string>> FactLines(const std::string& out) {
  std::map<std::string, std::vector<std::string>> facts;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    facts[line.substr(0, space)].push_back(space == std::string::npos ? ""
                                                                      : line.substr(space + 1));
  }
  return facts;
}

// A rip with Test & Copy of a disc with CD-Text that JSON must escape: rip.json holds the
// settings given, the drive, the table, the IDs and lookup page that cdar toc prints, and per
// track the table's checksums, the file's own peak, the simulated drive's clock and the log's
// counts; the log's last line is the SHA-256 of the text before it, as rip.json says too.
TEST_F(CdarLog, RipJsonHoldsWhatTheRipPrintedAndTheLogIsSealed) {
  // A CUE sheet holds no double quotes, CD-Text only Latin-1: the JSON writer's tests take
  // the rest.
  const std::string title = "Back\\slash Bj\xC3\xB6rk's";
  Generate("disc.cue",
           {"--tracks", "900,700,600", "--title", title, "--performer", "Sigur R\xC3\xB3s",
            "--track-titles", "One|Two\\2|Three", "--pre-emphasis", "2"});
  const RunResult toc = Cdar({"toc", "--image", "disc.cue"});
  ASSERT_EQ(toc.exitCode, 0) << toc.err;
  const RunResult rip =
      Cdar({"rip", "--image", "disc.cue", "-o", "out", "-f", "raw", "--verify", "--sim-offset",
            "120", "--read-offset", "30", "--overlap", "2", "--retries", "3"});
  ASSERT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  const auto lines = TrackLines(rip.out);
  ASSERT_EQ(lines.size(), 3u) << rip.out;
  const std::string log = ReadText(Path("out/rip.log"));

  const auto out = Python(dir_, kJsonFacts, {"out/rip.json"});
  if (!out) GTEST_SKIP() << "no python3";
  auto facts = FactLines(*out);
  EXPECT_EQ(facts["settings"],
            std::vector<std::string>{"30 secure 2 " + LogValue(log, "read size").substr(0, 3) +
                                     " 3 yes raw off"});
  EXPECT_EQ(facts["drive"], std::vector<std::string>{"CDAREADR | VIRTUAL CD-ROM | 1.00"});
  EXPECT_EQ(facts["description"], std::vector<std::string>{LogValue(log, "drive")});
  const std::string url = LogValue(toc.out, "MusicBrainz lookup");
  EXPECT_TRUE(url.starts_with("https://musicbrainz.org/cdtoc/attach?id=")) << toc.out;
  EXPECT_EQ(LogValue(log, "MusicBrainz lookup"), url);
  EXPECT_EQ(facts["ids"],
            std::vector<std::string>{LogValue(toc.out, "AccurateRip disc ID") + " " +
                                     LogValue(toc.out, "CDDB disc ID") + " " +
                                     LogValue(toc.out, "MusicBrainz disc ID") + " " + url});
  EXPECT_EQ(facts["toc"], std::vector<std::string>{"1 3 2200 2200 None 1:audio:0:900:- "
                                                   "2:audio:900:700:PRE 3:audio:1600:600:-"});
  EXPECT_EQ(facts["title"].at(0), title);
  EXPECT_EQ(facts["performer"].at(0), "Sigur R\xC3\xB3s");
  EXPECT_EQ(facts["title"].at(2), "2 Two\\2");

  ASSERT_EQ(facts["track"].size(), 3u) << *out;
  for (const std::string& fact : facts["track"]) {
    std::istringstream words(fact);
    uint32_t number, start, end, sectors, peak;
    std::string file, test, copy, v1, v2, peakText, clock, ok;
    double speed, audioSeconds, seconds;
    uint64_t passes, commands, reReads, failed, joins, zeros, confirmed, reReadSectors;
    words >> number >> file >> start >> end >> sectors >> test >> copy >> v1 >> v2 >> peak >>
        peakText >> clock >> speed >> audioSeconds >> seconds >> passes >> commands >> reReads >>
        failed >> joins >> zeros >> confirmed >> reReadSectors >> ok;
    ASSERT_FALSE(words.fail()) << fact;
    SCOPED_TRACE("track " + std::to_string(number));
    const auto& line = lines.at(number);
    EXPECT_EQ(test, line.test());
    EXPECT_EQ(copy, line.crc());
    EXPECT_EQ(v1, line.arv1());
    EXPECT_EQ(v2, line.arv2());
    EXPECT_EQ(ok, line.outcome == "ok" ? "True" : "False");
    EXPECT_EQ(sectors, line.sectors);
    EXPECT_EQ(end, start + sectors - 1);
    char name[16];
    std::snprintf(name, sizeof name, "track%02u.raw", number);
    EXPECT_EQ(file, name);
    // As the file holds it.
    EXPECT_EQ(peak, PeakOfFile(Path("out/" + file)));
    std::string expectedText = PeakText(peak);
    expectedText.erase(expectedText.find(' '), 1);
    EXPECT_EQ(peakText, expectedText);
    EXPECT_EQ(clock, "simulated_drive");
    EXPECT_DOUBLE_EQ(audioSeconds, std::round(sectors / 75.0 * 1000) / 1000);
    EXPECT_GT(seconds, 0);
    EXPECT_NEAR(speed, audioSeconds / seconds, 0.01 + speed * 0.002);
    EXPECT_EQ(passes, 2u);

    const std::string entry = Entry(log, number);
    EXPECT_NE(entry.find("\n  peak level: " + PeakText(peak) + "\n"), std::string::npos) << entry;
    char speedLine[64];
    std::snprintf(speedLine, sizeof speedLine, "\n  extraction speed: %.1fx (", speed);
    EXPECT_NE(entry.find(speedLine), std::string::npos) << entry;
    EXPECT_NE(entry.find("\n  read commands: " + std::to_string(commands) + ", re-reads " +
                         std::to_string(reReads) + ", failed " + std::to_string(failed) + "\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\n  unverified joins: " + std::to_string(joins) + "\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\n  zero-filled bytes: " + std::to_string(zeros) + "\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\n  confirmed sectors: " + std::to_string(confirmed) + " by two reads, "),
              std::string::npos);
    EXPECT_NE(entry.find(" " + std::to_string(reReadSectors) + " read again, "), std::string::npos);
  }
  for (const std::string& result : facts["result"])
    EXPECT_EQ(result.substr(2), lines.at(std::stoul(result)).outcome);
  EXPECT_EQ(facts["summary"], std::vector<std::string>{"ripped 3 of 3 tracks: 3 ok"});

  const auto seal = Python(dir_, kLogSeal, {"out/rip.log"});
  ASSERT_TRUE(seal);
  const std::vector<std::string> sealLines = FactLines(*seal)["log"];
  ASSERT_EQ(sealLines.size(), 2u) << *seal;
  EXPECT_EQ(sealLines[0], sealLines[1]);
  EXPECT_EQ(facts["sha"],
            std::vector<std::string>{sealLines[0].substr(sealLines[0].find(": ") + 2)});
  // sha256sum agrees where it is installed.
  if (std::system("command -v sha256sum >/dev/null 2>&1") == 0) {
    const std::string body = log.substr(0, log.rfind(kLogSealPrefix));
    std::ofstream(Path("body.txt"), std::ios::binary) << body;
    ASSERT_EQ(
        std::system(("cd " + Quote(dir_.string()) + " && sha256sum body.txt >sum.txt").c_str()), 0);
    EXPECT_EQ(ReadText(Path("sum.txt")).substr(0, 64), facts["sha"].at(0));
  }
}

// A damaged stretch no two reads agree on: rip.json lists the same suspicious stretches, by
// LBA and length and at the times the table's line names.
TEST_F(CdarLog, SuspiciousStretchesAreListedAsTheTableNamesThem) {
  Generate("disc.cue", {"--tracks", "600,500"});
  const RunResult rip = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "-f", "raw",
                              "--sim-damage", "650-680:0.8", "--retries", "2", "--keep-going"});
  const auto lines = TrackLines(rip.out);
  ASSERT_EQ(lines.size(), 2u) << rip.out;
  const std::string named = lines.at(2).outcome;
  ASSERT_TRUE(named.find("suspicious sector") != std::string::npos) << rip.out;
  const auto out = Python(dir_, kJsonFacts, {"out/rip.json"});
  if (!out) GTEST_SKIP() << "no python3";
  auto facts = FactLines(*out);
  ASSERT_FALSE(facts["suspicious"].empty()) << *out;
  uint64_t sectors = 0;
  std::string times;
  for (const std::string& fact : facts["suspicious"]) {
    std::istringstream words(fact);
    uint32_t track, lba, count;
    std::string time;
    words >> track >> lba >> count >> time;
    EXPECT_EQ(track, 2u);
    EXPECT_GE(lba, 650u);
    EXPECT_LE(lba + count, 681u);
    sectors += count;
    times += (times.empty() ? "" : ", ") + time;
  }
  EXPECT_EQ(named, std::to_string(sectors) + " suspicious sectors (no two reads agreed): " + times);
  EXPECT_EQ(facts["result"].at(1), "2 " + named);
}

// rip.json is one of the files a rip writes: one already there stops the rip before it
// reads, unless --force.
TEST_F(CdarLog, AnExistingRipJsonIsKeptWithoutForce) {
  Generate("disc.cue", {"--tracks", "300"});
  fs::create_directories(Path("out"));
  std::ofstream(Path("out/rip.json")) << "mine\n";
  const RunResult refused = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("rip.json"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadText(Path("out/rip.json")), "mine\n");
  EXPECT_EQ(Files("out"), std::vector<std::string>{"rip.json"});
  const RunResult forced = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadText(Path("out/rip.json")).rfind("{\n  \"generator\": \"cdar ", 0), 0u);
}

// --- Progress ---

// Standard error that is no terminal gets a plain line as each track's pass starts (and when
// secure reading first re-reads in it), never a carriage return; --quiet nothing.
TEST_F(CdarLog, ProgressIsPlainLinesWhereStandardErrorIsNoTerminal) {
  Generate("disc.cue", {"--tracks", "300,400,350"});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each before its " — disc ... left"
  } const cases[] = {
      {{}, {"track 1 of 3, copy", "track 2 of 3, copy", "track 3 of 3, copy"}},
      {{"--verify"},
       {"track 1 of 3, test", "track 1 of 3, copy", "track 2 of 3, test", "track 2 of 3, copy",
        "track 3 of 3, test", "track 3 of 3, copy"}},
      {{"--tracks", "2-3"}, {"track 2 (1 of 2), copy", "track 3 (2 of 2), copy"}},
      {{"--sim-damage", "420-440:0.9", "--retries", "1", "--keep-going", "--tracks", "2"},
       {"track 2 (1 of 1), copy", "track 2 (1 of 1), secure re-read"}},
      {{"-q"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rip", "--image", "disc.cue",      "-o",
                                     "out", "--force", "--read-offset", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = Cdar(args);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    std::vector<std::string> seen;
    std::istringstream in(run.err);
    std::string line;
    const std::string dash = " \u2014 disc ";
    while (std::getline(in, line)) {
      const size_t at = line.find(dash);
      if (at == std::string::npos) continue;  // a track's failure, said on standard error too
      EXPECT_TRUE(line.ends_with(" left")) << line;
      seen.push_back(line.substr(0, at));
    }
    EXPECT_EQ(seen, c.lines) << run.err;
    if (c.lines.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// On a terminal (a pseudo-terminal here) the line is redrawn in place after a carriage
// return, with its percent, and cleared when each pass ends: spaces over it, then a carriage
// return, so that nothing of it is left when the rip ends.
TEST_F(CdarLog, OnATerminalTheLineIsRedrawnInPlaceAndCleared) {
  Generate("disc.cue", {"--tracks", "300,400"});
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(slave, 2);
    close(slave);
    execl(CDAR_PROGRAM, CDAR_PROGRAM, "rip", "--image", "disc.cue", "-o", "out", "--verify",
          "--read-offset", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program's side is closed
    seen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;

  EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;  // no plain lines
  EXPECT_NE(seen.find("\rtrack 1 of 2, test: 0 % \u2014 disc "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\rtrack 2 of 2, copy: "), std::string::npos) << seen;
  // What lies between carriage returns: drawings, and after each pass the spaces that clear
  // the drawing before them.
  std::vector<std::string> pieces;
  for (size_t at = 0; at <= seen.size();) {
    const size_t next = std::min(seen.find('\r', at), seen.size());
    pieces.push_back(seen.substr(at, next - at));
    at = next + 1;
  }
  ASSERT_GE(pieces.size(), 3u) << seen;
  EXPECT_EQ(pieces.back(), "") << seen;  // the last byte is the carriage return
  size_t clears = 0;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    if (p.empty()) continue;  // a clear's carriage return, then the next drawing's
    if (p.find_first_not_of(' ') != std::string::npos) {
      EXPECT_TRUE(p.starts_with("track ")) << p;
      continue;
    }
    ++clears;
    // As wide as the drawing it clears (its columns; the dash is one, in three bytes).
    const std::string& drawn = pieces[i - 1];
    size_t columns = 0;
    for (char ch : drawn.substr(0, drawn.find_last_not_of(' ') + 1))
      columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_GE(p.size(), columns) << drawn;
  }
  EXPECT_EQ(clears, 4u) << seen;  // two passes of each track
  EXPECT_FALSE(pieces[pieces.size() - 2].empty());
  EXPECT_TRUE(pieces[pieces.size() - 2].find_first_not_of(' ') == std::string::npos);
}

}  // namespace
}  // namespace cdar
