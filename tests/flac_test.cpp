// FLAC output, judged by the flac tools: files written in pieces cut anywhere decode with
// `flac` to the input byte for byte, and metaflac shows the input's MD5 (from md5sum), its
// sample count, the tags and the compression level's block size; the writer's errors; and
// `cdar rip --format flac` end to end on a generated image.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdar_run.h"
#include "flac_writer.h"
#include "sim/virtual_disc.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

using testing::Quote;
using testing::ReadText;

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Two channels of tones and noise, loud enough to reach both ends of the 16-bit range.
std::vector<uint8_t> Music(size_t samples, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(samples * 4);
  for (size_t i = 0; i < samples; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      const double tone = std::sin(double(i) * (0.01 + 0.003 * channel)) * 30000.0;
      const double noise = double(int(random() % 4001) - 2000);
      const long v = std::lround(std::max(-32768.0, std::min(32767.0, tone * 1.2 + noise)));
      const auto word = static_cast<uint16_t>(static_cast<int16_t>(v));
      bytes[4 * i + 2 * channel] = static_cast<uint8_t>(word);
      bytes[4 * i + 2 * channel + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  return bytes;
}

class Flac : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("flac_test_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // cdar's rips here never ask the AccurateRip database.
    setenv("CDAR_ACCURATERIP", "off", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs a shell command in the test's folder; its standard output, and its exit status.
  std::string Run(const std::string& command, int* status = nullptr) const {
    const std::string full = "cd " + Quote(dir_.string()) +
                             " && export CDAR_CONFIG_DIR=" + Quote((dir_ / "config").string()) +
                             " && " + command + " >run.out 2>run.err </dev/null";
    const int s = std::system(full.c_str());
    const int code = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    if (status != nullptr)
      *status = code;
    else
      EXPECT_EQ(code, 0) << command << ": " << ReadText(Path("run.err"));
    return ReadText(Path("run.out"));
  }

  // The FLAC file decoded by the flac tool to raw signed little-endian PCM.
  std::string Decode(const std::string& flac) const {
    Run("flac -d -s -f --force-raw-format --endian=little --sign=signed -o decoded.raw " +
        Quote(flac));
    return ReadText(Path("decoded.raw"));
  }

  std::string Metaflac(const std::string& options, const std::string& flac) const {
    std::string out = Run("metaflac " + options + " " + Quote(flac));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  bool Write(const std::string& name, const std::vector<uint8_t>& audio,
             const FlacSettings& settings, const std::vector<size_t>& pieces,
             std::string& error) const {
    FlacWriter writer;
    if (!writer.Open(Path(name), settings, error)) return false;
    size_t k = 0;
    for (size_t done = 0; done < audio.size();) {
      const size_t piece = std::min(pieces[k++ % pieces.size()], audio.size() - done);
      if (!writer.Write(audio.data() + done, piece, error)) return false;
      done += piece;
    }
    EXPECT_EQ(writer.samples(), audio.size() / 4);
    return writer.Finish(error);
  }

  fs::path dir_;
};

// Compares audio without printing megabytes of it.
::testing::AssertionResult SameAudio(const std::string& decoded, const std::string& expected) {
  if (decoded == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < decoded.size() && at < expected.size() && decoded[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << decoded.size() << " bytes decoded, " << expected.size()
                                       << " expected, first difference at byte " << at;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(FlacWriterBuild, HasLibFlac) {
#if CDAR_HAVE_FLAC
  EXPECT_TRUE(FlacWriter::Available());
#else
  EXPECT_FALSE(FlacWriter::Available());
  FlacWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open("x.flac", {}, error));
  EXPECT_EQ(error, "FLAC output is not in this build");
#endif
}

#if CDAR_HAVE_FLAC
// Every level, each with pieces of another size (a sample cut in two included): the audio
// comes back byte for byte, STREAMINFO holds the input's MD5 and length, and the block size
// is the level's (1152 samples up to level 2, 4096 above).
TEST_F(Flac, EveryLevelDecodesToTheInput) {
  const std::vector<uint8_t> audio = Music(44100 * 3 + 17, 1);
  WriteBytes(Path("input.raw"), audio);
  const std::string md5 = Run("md5sum input.raw").substr(0, 32);
  const std::vector<std::vector<size_t>> pieces = {{1},       {3, 5}, {2352}, {4096 * 4}, {1 << 22},
                                                   {7, 2351}, {4},    {1000}, {2}};
  for (uint32_t level = 0; level <= kHighestFlacLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    FlacSettings settings;
    settings.compressionLevel = level;
    const std::string name = "level" + std::to_string(level) + ".flac";
    std::string error;
    ASSERT_TRUE(Write(name, audio, settings, pieces[level], error)) << error;
    EXPECT_TRUE(SameAudio(Decode(name), Text(audio)));
    EXPECT_EQ(Metaflac("--show-md5sum", name), md5);
    EXPECT_EQ(Metaflac("--show-total-samples", name), std::to_string(audio.size() / 4));
    EXPECT_EQ(Metaflac("--show-sample-rate --show-channels --show-bps", name), "44100\n2\n16");
    EXPECT_EQ(Metaflac("--show-max-blocksize", name), level <= 2 ? "1152" : "4096");
  }
}

// The tags of a ripped track, with the caller's own after them; a seek point every 10 s
// when the length is known; an empty track is a valid file of no samples.
TEST_F(Flac, TagsSeekTableAndAnEmptyTrack) {
  const std::vector<uint8_t> audio = Music(44100 * 25, 2);
  TrackTags tags;
  tags.trackNumber = 3;
  tags.trackTotal = 12;
  tags.isrc = "USRC17607839";
  tags.cddbDiscId = "9e11600b";
  tags.musicBrainzDiscId = "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-";
  tags.accurateRipDiscId = "010-00164419-00b9f6e2-9e11600b";
  tags.more = {{"ALBUM", "Grüße aus Köln"}, {"ARTIST", "Ann & Bob"}, {"TITLE", "a=b"}};
  FlacSettings settings;
  settings.comments = TrackComments(tags);
  settings.expectedSamples = audio.size() / 4;
  std::string error;
  ASSERT_TRUE(Write("tagged.flac", audio, settings, {100000}, error)) << error;
  EXPECT_EQ(Metaflac("--export-tags-to=-", "tagged.flac"),
            "TRACKNUMBER=3\nTRACKTOTAL=12\nISRC=USRC17607839\nDISCID=9e11600b\n"
            "MUSICBRAINZ_DISCID=9AQWqQ0eCCwktwPPrIUIYkUw2Uo-\n"
            "ACCURATERIPDISCID=010-00164419-00b9f6e2-9e11600b\n"
            "ALBUM=Grüße aus Köln\nARTIST=Ann & Bob\nTITLE=a=b");
  const std::string seekTable = Metaflac("--list --block-type=SEEKTABLE", "tagged.flac");
  EXPECT_NE(seekTable.find("seek points: 3"), std::string::npos) << seekTable;  // 0, 10, 20 s
  EXPECT_TRUE(SameAudio(Decode("tagged.flac"), Text(audio)));

  ASSERT_TRUE(Write("empty.flac", {}, {}, {1}, error)) << error;
  EXPECT_EQ(Metaflac("--show-total-samples", "empty.flac"), "0");
  Run("flac -t -s empty.flac");
}

TEST_F(Flac, ErrorsAreReported) {
  std::string error;
  FlacWriter writer;
  FlacSettings level9;
  level9.compressionLevel = 9;
  EXPECT_FALSE(writer.Open(Path("a.flac"), level9, error));
  EXPECT_NE(error.find("0 to 8"), std::string::npos) << error;

  for (const char* name : {"A=B", "", "TAB\tNAME", "ÄNAME"}) {
    SCOPED_TRACE(name);
    FlacSettings badTag;
    badTag.comments = {{name, "x"}};
    error.clear();
    EXPECT_FALSE(writer.Open(Path("a.flac"), badTag, error));
    EXPECT_NE(error.find("cannot go into a FLAC file"), std::string::npos) << error;
  }
  FlacSettings badValue;
  badValue.comments = {{"TITLE", "\xFF\xFE"}};
  EXPECT_FALSE(writer.Open(Path("a.flac"), badValue, error));
  EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;

  EXPECT_FALSE(writer.Open(Path("no/such/folder/a.flac"), {}, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

  // Writing before opening, half a sample at the end, writing after the end.
  EXPECT_FALSE(writer.Write(reinterpret_cast<const uint8_t*>("abcd"), 4, error));
  EXPECT_EQ(error, "no FLAC file is open");
  ASSERT_TRUE(writer.Open(Path("a.flac"), {}, error)) << error;
  ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t*>("abcdef"), 6, error)) << error;
  EXPECT_FALSE(writer.Finish(error));
  EXPECT_NE(error.find("within a sample"), std::string::npos) << error;
  ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t*>("gh"), 2, error)) << error;
  ASSERT_TRUE(writer.Finish(error)) << error;
  EXPECT_EQ(Metaflac("--show-total-samples", "a.flac"), "2");
  EXPECT_FALSE(writer.Write(reinterpret_cast<const uint8_t*>("abcd"), 4, error));
}

// A track file of FLAC lives under its temporary name until it is committed; one that is
// not committed leaves nothing.
TEST_F(Flac, TrackFileRenamesWhenCompleteAndRemovesWhenNot) {
  const std::vector<uint8_t> audio = Music(5000, 3);
  {
    TrackFile file(Path("track01.flac"), OutputFormat::Flac);
    std::string error;
    ASSERT_TRUE(file.Open(error)) << error;
    ASSERT_TRUE(file.Write(audio.data(), audio.size(), error)) << error;
    EXPECT_TRUE(fs::exists(file.temporary()));
    EXPECT_EQ(file.temporary().parent_path(), dir_);
  }
  EXPECT_TRUE(fs::is_empty(dir_));

  FlacSettings settings;
  settings.compressionLevel = 8;
  TrackFile file(Path("track01.flac"), OutputFormat::Flac, settings);
  std::string error;
  ASSERT_TRUE(file.Open(error)) << error;
  ASSERT_TRUE(file.Write(audio.data(), audio.size(), error)) << error;
  const fs::path temporary = file.temporary();
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(SameAudio(Decode("track01.flac"), Text(audio)));
  EXPECT_EQ(TrackFilePath("d", 7, OutputFormat::Flac), fs::path("d") / "track07.flac");
}

// The disc IDs that `cdar toc` prints for an image, as NAME=value tags.
std::string IdTags(const std::string& toc) {
  auto value = [&toc](const std::string& label) {
    const size_t at = toc.find(label + ": ");
    if (at == std::string::npos) return std::string("missing");
    const size_t from = at + label.size() + 2;
    return toc.substr(from, toc.find('\n', from) - from);
  };
  return "DISCID=" + value("CDDB disc ID") +
         "\nMUSICBRAINZ_DISCID=" + value("MusicBrainz disc ID") +
         "\nACCURATERIPDISCID=" + value("AccurateRip disc ID");
}

// cdar rip --format flac on an image with a data track: each audio track's file decodes to
// the track's sectors of the image (as a raw rip delivers them), and carries its number, the
// disc's audio track count and the disc IDs that cdar toc prints.
TEST_F(Flac, CdarRipsToFlac) {
  const std::string cdar = Quote(CDAR_PROGRAM);
  Run(cdar + " generate disc.cue --tracks 900,750,1337 --data 2");
  Run(cdar + " rip --image disc.cue --format flac --compression-level 0 --out rip --quiet");
  const std::string bin = ReadText(Path("disc.bin"));
  EXPECT_TRUE(SameAudio(Decode("rip/track01.flac"), bin.substr(0, 900 * 2352)));
  // The last audio track as a raw rip delivers it: its length is the library's to decide.
  Run(cdar + " rip --image disc.cue --tracks 3 --format raw --out raw --quiet");
  const std::string raw = ReadText(Path("raw/track03.raw"));
  EXPECT_GT(raw.size(), 1200u * 2352);
  EXPECT_EQ(raw, bin.substr((900 + 750) * 2352, raw.size()));
  EXPECT_TRUE(SameAudio(Decode("rip/track03.flac"), raw));
  EXPECT_FALSE(fs::exists(Path("rip/track02.flac")));
  const std::string ids = IdTags(Run(cdar + " toc --image disc.cue"));
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/track03.flac"),
            "TRACKNUMBER=3\nTRACKTOTAL=2\n" + ids);
  EXPECT_EQ(Metaflac("--show-max-blocksize", "rip/track03.flac"), "1152");

  int status = 0;
  Run(cdar + " rip --image disc.cue --compression-level 3", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(ReadText(Path("run.err")).find("--compression-level goes with --format flac"),
            std::string::npos);
  Run(cdar + " rip --image disc.cue --format flac --compression-level 9", &status);
  EXPECT_EQ(status, 2);
}

// A disc with ISRCs: each track's file carries its own, from the Q sub-channel; a track
// without one has no ISRC tag.
TEST_F(Flac, TracksCarryTheirIsrc) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 320};
  spec.isrcs = {"USSM15900113", ""};
  spec.seed = 9;
  std::string error;
  ASSERT_TRUE(cdareader::sim::VirtualDisc::Generate(spec)->WriteImage(
      Path("isrc.cue").string(), Path("isrc.bin").string(), error))
      << error;
  const std::string cdar = Quote(CDAR_PROGRAM);
  Run(cdar + " rip --image isrc.cue -f flac -o rip -q");
  const std::string ids = IdTags(Run(cdar + " toc --image isrc.cue"));
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/track01.flac"),
            "TRACKNUMBER=1\nTRACKTOTAL=2\nISRC=USSM15900113\n" + ids);
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/track02.flac"),
            "TRACKNUMBER=2\nTRACKTOTAL=2\n" + ids);
  const std::string bin = ReadText(Path("isrc.bin"));
  EXPECT_TRUE(SameAudio(Decode("rip/track02.flac"), bin.substr(300 * 2352)));
}

// A track with pre-emphasis says so in its result line and its tags, its audio as the disc
// has it; a track without says nothing.
TEST_F(Flac, PreEmphasisIsTaggedAndNamed) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 320};
  spec.controlFlags = {0, cdareader::sim::kControlPreEmphasis};
  spec.seed = 10;
  std::string error;
  ASSERT_TRUE(cdareader::sim::VirtualDisc::Generate(spec)->WriteImage(
      Path("pre.cue").string(), Path("pre.bin").string(), error))
      << error;
  const std::string cdar = Quote(CDAR_PROGRAM);
  const std::string out = Run(cdar + " rip --image pre.cue -f flac -o rip");
  const size_t one = out.find("\n    1 "), two = out.find("\n    2 ");
  ASSERT_NE(one, std::string::npos) << out;
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_EQ(out.substr(one, two - one).find("pre-emphasis"), std::string::npos) << out;
  EXPECT_NE(out.substr(two, out.find('\n', two + 1) - two).find("pre-emphasis"), std::string::npos)
      << out;
  const std::string ids = IdTags(Run(cdar + " toc --image pre.cue"));
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/track01.flac"),
            "TRACKNUMBER=1\nTRACKTOTAL=2\n" + ids);
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/track02.flac"),
            "TRACKNUMBER=2\nTRACKTOTAL=2\nPRE_EMPHASIS=1\n" + ids);
  EXPECT_NE(ReadText(Path("rip/rip.log")).find("pre-emphasis"), std::string::npos);
  const std::string bin = ReadText(Path("pre.bin"));
  EXPECT_TRUE(SameAudio(Decode("rip/track02.flac"), bin.substr(300 * 2352)));
}

// The lines of a sheet that place the tracks: TRACK and INDEX, without their indentation.
std::string PlacingLines(const std::string& sheet) {
  std::istringstream in(sheet);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    if (line.compare(at, 6, "TRACK ") == 0 || line.compare(at, 6, "INDEX ") == 0)
      out += line.substr(at) + "\n";
  }
  return out;
}

// A disc with pregaps and extra indexes ripped as one file: the FLAC file's CUESHEET block, as
// metaflac exports it, places every track and index where disc.cue does; the sheet loads back
// (its FLAC decoded by the simulated drive) as a disc with the same indexes; and the file's
// audio is the disc's. The same in one WAV file.
TEST_F(Flac, ASingleFileCarriesTheDiscsCueSheet) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {400, 350, 500};
  spec.pregapSectors = {0, 75, 20};
  spec.indexOffsets = {{100}, {}, {1, 300}};
  spec.isrcs = {"USSM15900113", "", "GBAYE6900521"};
  spec.controlFlags = {0, 0, cdareader::sim::kControlPreEmphasis};
  spec.mcn = "0724349912621";
  spec.seed = 21;
  std::string error;
  const auto disc = cdareader::sim::VirtualDisc::Generate(spec);
  ASSERT_TRUE(disc->WriteImage(Path("one.cue").string(), Path("one.bin").string(), error)) << error;
  const std::string cdar = Quote(CDAR_PROGRAM);
  Run(cdar + " rip --image one.cue -f flac --single-file -o flac -q");
  Run(cdar + " rip --image one.cue --single-file -o wav -q");
  EXPECT_FALSE(fs::exists(Path("flac/track01.flac")));
  EXPECT_FALSE(fs::exists(Path("flac/disc-track01.raw")));
  const std::string sheet = ReadText(Path("flac/disc.cue"));
  EXPECT_NE(sheet.find("FILE \"disc.flac\" WAVE"), std::string::npos) << sheet;
  const std::string exported = Metaflac("--export-cuesheet-to=-", "flac/disc.flac");
  EXPECT_NE(PlacingLines(sheet).find("INDEX 00 00:05:25"), std::string::npos) << sheet;
  EXPECT_EQ(PlacingLines(exported), PlacingLines(sheet)) << exported << sheet;
  EXPECT_NE(exported.find("ISRC GBAYE6900521"), std::string::npos) << exported;
  EXPECT_NE(exported.find("CATALOG 0724349912621"), std::string::npos) << exported;
  EXPECT_NE(exported.find("FLAGS PRE"), std::string::npos) << exported;
  EXPECT_EQ(PlacingLines(ReadText(Path("wav/disc.cue"))), PlacingLines(sheet));
  const std::string bin = ReadText(Path("one.bin"));
  EXPECT_TRUE(SameAudio(Decode("flac/disc.flac"), bin));
  const std::string wav = ReadText(Path("wav/disc.wav"));
  EXPECT_TRUE(SameAudio(wav.substr(std::min(wav.size(), kWavHeaderBytes)), bin));
  for (const char* folder : {"flac", "wav"}) {
    SCOPED_TRACE(folder);
    const auto back = cdareader::sim::VirtualDisc::FromCue(
        Path(std::string(folder) + "/disc.cue").string(), error);
    ASSERT_NE(back, nullptr) << error;
    ASSERT_EQ(back->tracks().size(), disc->tracks().size());
    for (size_t i = 0; i < disc->tracks().size(); ++i) {
      EXPECT_EQ(back->tracks()[i].pregapStart, disc->tracks()[i].pregapStart) << i;
      EXPECT_EQ(back->tracks()[i].start, disc->tracks()[i].start) << i;
      EXPECT_EQ(back->tracks()[i].indexes, disc->tracks()[i].indexes) << i;
    }
    std::vector<uint8_t> audio(bin.size());
    back->ReadBytes(0, audio.data(), audio.size());
    EXPECT_TRUE(SameAudio(std::string(audio.begin(), audio.end()), bin));
  }
}

// The sheet of a FLAC rip, a file per track, loads back in cdar as the disc it was ripped
// from; a FLAC file of other audio is refused with its reason.
TEST_F(Flac, TheSheetOfAFlacRipLoadsBack) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 320};
  spec.pregapSectors = {0, 40};
  spec.seed = 12;
  std::string error;
  ASSERT_TRUE(cdareader::sim::VirtualDisc::Generate(spec)->WriteImage(
      Path("d.cue").string(), Path("d.bin").string(), error))
      << error;
  const std::string cdar = Quote(CDAR_PROGRAM);
  const std::string toc = Run(cdar + " toc --image d.cue");
  Run(cdar + " rip --image d.cue -f flac -o rip -q");
  EXPECT_EQ(Run(cdar + " toc --image rip/disc.cue"), toc);
  Run(cdar + " rip --image rip/disc.cue -o again -q");
  const std::string bin = ReadText(Path("d.bin"));
  const std::string first = ReadText(Path("again/track01.wav"));
  EXPECT_TRUE(
      SameAudio(first.substr(std::min(first.size(), kWavHeaderBytes)), bin.substr(0, 340 * 2352)));
  // Mono audio at another rate is no CD audio.
  Run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 "
      "--bps=16 --sample-rate=22050 -o mono.flac d.bin");
  {
    std::ofstream sheet(Path("mono.cue"));
    sheet << "FILE \"mono.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  }
  int status = 0;
  Run(cdar + " toc --image mono.cue", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(ReadText(Path("run.err")).find("not CD audio"), std::string::npos)
      << ReadText(Path("run.err"));
}

// The disc's CD-Text becomes each track's tags, after the number, the ISRC and the IDs: the
// album and its artist, the track's title, its performer (the album's where it has none),
// composer, songwriter, arranger, message and the disc's genre.
TEST_F(Flac, CdTextBecomesTags) {
  using namespace cdareader::sim;
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 320};
  spec.discCdText = {{kCdTextTitle, "Kind of Blue"}, {kCdTextPerformer, "Miles Davis"}};
  spec.trackCdText = {{{kCdTextTitle, "So What"}, {kCdTextComposer, "Miles Davis"}},
                      {{kCdTextTitle, "Blue in Green"},
                       {kCdTextPerformer, "Bill Evans"},
                       {kCdTextSongwriter, "B. Evans"},
                       {kCdTextArranger, "Gil"},
                       {kCdTextMessage, "Take 3"}}};
  spec.seed = 10;
  std::string error;
  ASSERT_TRUE(VirtualDisc::Generate(spec)->WriteImage(Path("text.cue").string(),
                                                      Path("text.bin").string(), error))
      << error;
  const std::string cdar = Quote(CDAR_PROGRAM);
  Run(cdar + " rip --image text.cue -f flac -o rip -q --name-tracks");
  const std::string ids = IdTags(Run(cdar + " toc --image text.cue"));
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/01 - So What.flac"),
            "TRACKNUMBER=1\nTRACKTOTAL=2\n" + ids +
                "\nALBUM=Kind of Blue\nALBUMARTIST=Miles Davis\nTITLE=So What\n"
                "ARTIST=Miles Davis\nCOMPOSER=Miles Davis");
  EXPECT_EQ(Metaflac("--export-tags-to=-", "rip/02 - Blue in Green.flac"),
            "TRACKNUMBER=2\nTRACKTOTAL=2\n" + ids +
                "\nALBUM=Kind of Blue\nALBUMARTIST=Miles Davis\nTITLE=Blue in Green\n"
                "ARTIST=Bill Evans\nSONGWRITER=B. Evans\nARRANGER=Gil\nCOMMENT=Take 3");
}
#endif

}  // namespace
}  // namespace cdar
