// cdar, the command-line ripper: its pieces (lists, arguments, CRC32, WAV header, progress
// line, status names, the check against the disc), then the program itself, run end to end
// on images it generates in a folder of each test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "audio_check.h"
#include "cdar_run.h"
#include "checksums.h"
#include "commands.h"
#include "flac_writer.h"
#include "progress.h"
#include "sim/virtual_disc.h"
#include "source.h"
#include "track_file.h"
#include "track_list.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using cdareader::sim::VirtualDisc;
using testing::Hex;
using testing::ReadText;
using testing::RunResult;
using testing::TrackLine;
using testing::TrackLines;

// A sector holds 588 stereo samples of 4 bytes, and 588 * 4 = 2352. Sizes and positions below are
// counted in bytes with this, while the generator's silences and fades are counted in samples, 588
// to a sector.
constexpr size_t kSector = 2352;

// --- The pieces ---

TEST(TrackList, ParsesNumbersAndRanges) {
  // The expected list also says whether parsing succeeds: an empty one stands for a refusal, so a
  // new case that should be accepted has to name at least one track.
  struct Case {
    const char* text;
    std::vector<uint32_t> tracks;  // empty: a syntax error
  } const cases[] = {
      {"1", {1}},
      {"1,3-5", {1, 3, 4, 5}},
      {"5,1,1,2-3", {1, 2, 3, 5}},
      {"4-4", {4}},
      {"99", {99}},
      {"", {}},
      {"0", {}},  // track 0 only where the hidden track is asked for
      {"100", {}},
      {"1,,3", {}},
      {"1,", {}},
      {"3-", {}},
      {"-3", {}},
      {"5-3", {}},
      {"a", {}},
      {"1 ,2", {}},
      {"+1", {}},
      {"1-2-3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint32_t> tracks;
    std::string error;
    // The table is parsed with the default lowest track, so 0 is refused here. The same entry is
    // accepted further down, where the lowest track is passed as 0.
    EXPECT_EQ(ParseTrackList(c.text, tracks, error), !c.tracks.empty());
    if (c.tracks.empty()) {
      // A refusal has to quote the text as it was typed, so that the user can see which list was
      // meant.
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    } else {
      // The result is sorted and free of duplicates whatever the order typed: "5,1,1,2-3" gives 1,
      // 2, 3, 5. Both ends of a range belong to it, so "4-4" is one track.
      EXPECT_EQ(tracks, c.tracks);
    }
  }
  // With the hidden track admitted.
  std::vector<uint32_t> tracks;
  std::string error;
  // The last argument is the lowest track number accepted. With 0 the range "0-2" yields 0, 1, 2,
  // and the list gives 0, 1, 2, 5.
  ASSERT_TRUE(ParseTrackList("0-2,5", tracks, error, 0)) << error;
  EXPECT_EQ(tracks, (std::vector<uint32_t>{0, 1, 2, 5}));
  // Admitting track 0 does not admit a range without its first number, so "-1" still fails. The
  // message then names the range that applies to this call, from 0 rather than from 1.
  EXPECT_FALSE(ParseTrackList("-1", tracks, error, 0));
  EXPECT_NE(error.find("(0 to 99)"), std::string::npos) << error;
}

// A length is a plain number of sectors or a time MIN:SEC with optional .FRAMES, at 75 sectors to
// the second. "4:00" is 240 * 75 = 18000 and "2:30.40" is 150 * 75 + 40 = 11290. Seconds stop at
// 59 and take two digits, frames stop at 74, and a length of zero is refused in either form.
TEST(TrackList, ParsesLengthsInSectorsAndAsTimes) {
  struct Case {
    const char* text;
    std::vector<uint32_t> sectors;  // empty: a syntax error
  } const cases[] = {
      {"1500", {1500}},    {"1500,4:00,2:30.40", {1500, 18000, 11290}},
      {"74:00", {333000}}, {"0:00.01", {1}},
      {"0", {}},           {"0:00", {}},
      {"4:60", {}},        {"4:5", {}},
      {"4:00.75", {}},     {"4:00.", {}},
      {"x", {}},           {"1500,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint32_t> sectors;
    std::string error;
    EXPECT_EQ(ParseLengthList(c.text, sectors, error), !c.sectors.empty()) << error;
    if (!c.sectors.empty()) {
      // Unlike a track list, a length list keeps the order typed, since its entries belong to
      // tracks by position: 18000 stays ahead of 11290.
      EXPECT_EQ(sectors, c.sectors);
    }
  }
}

// One command line carries the long options together, and one of them is written with "="
// ("--out=dir") where the others take the next word. The list starts with the command, without the
// program's name.
TEST(Arguments, ReadsEveryOptionOfRip) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseArguments({"rip",
                              "--image",
                              "a.cue",
                              "--tracks",
                              "2-3",
                              "--out=dir",
                              "--format",
                              "raw",
                              "--overlap",
                              "3",
                              "--read-size",
                              "20",
                              "--force",
                              "--quiet",
                              "--sim-jitter",
                              "700",
                              "--sim-offset",
                              "-30",
                              "--sim-seed",
                              "9",
                              "--sim-read-errors",
                              "0.25",
                              "--sim-vendor",
                              "PLEXTOR CD-ROM PX-40TS",
                              "--sim-transport",
                              "aspi",
                              "--sim-jitter-rate",
                              "0.5",
                              "--sim-jitter-unit",
                              "samples",
                              "--sim-cache",
                              "64",
                              "--sim-corrupt",
                              "0.01",
                              "--read-offset",
                              "-1164",
                              "--verify",
                              "--retries",
                              "5",
                              "--keep-going"},
                             o, error))
      << error;
  EXPECT_EQ(o.command, Command::Rip);
  EXPECT_EQ(o.imagePath, "a.cue");
  EXPECT_EQ(o.tracks, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(o.outDir, "dir");
  EXPECT_EQ(o.format, OutputFormat::Raw);
  EXPECT_EQ(o.overlap, 3u);
  EXPECT_EQ(o.readSize, 20u);
  EXPECT_TRUE(o.force);
  EXPECT_TRUE(o.quiet);
  // The number is stored as typed even though the unit given is samples. The unit is kept apart in
  // jitterInSamples, so code that uses jitterBytes has to look at that flag first.
  EXPECT_EQ(o.sim.jitterBytes, 700u);
  EXPECT_EQ(o.sim.offsetBytes, -30);
  EXPECT_EQ(o.sim.seed, 9u);
  EXPECT_DOUBLE_EQ(o.sim.readErrorRate, 0.25);
  // The identity is split at its first space: "PLEXTOR" becomes the vendor, and the rest, "CD-ROM
  // PX-40TS", stays together as the product although it has a space of its own.
  EXPECT_EQ(o.sim.vendor, "PLEXTOR");
  EXPECT_EQ(o.sim.product, "CD-ROM PX-40TS");
  EXPECT_EQ(o.sim.transport, cdareader::TransportKind::Aspi);
  EXPECT_DOUBLE_EQ(o.sim.jitterRate, 0.5);
  EXPECT_TRUE(o.sim.jitterInSamples);
  // A bare number for the cache is short for the recent kind with that many sectors and no
  // read-ahead.
  EXPECT_EQ(o.sim.cache.kind, cdareader::sim::CacheKind::Recent);
  EXPECT_EQ(o.sim.cache.sectors, 64u);
  EXPECT_EQ(o.sim.cache.readAhead, 0u);
  EXPECT_DOUBLE_EQ(o.sim.corruptionRate, 0.01);
  EXPECT_EQ(o.readOffset, -1164);
  EXPECT_TRUE(o.verify);
  EXPECT_EQ(o.retries, 5u);
  EXPECT_TRUE(o.keepGoing);

  // The short forms, with the value apart or attached; a device path as the drive.
  ASSERT_TRUE(
      ParseArguments({"rip", "-d", "/dev/sr1", "-t0,2", "-o", "rips", "-fflac", "-q"}, o, error))
      << error;
  // A value that is a path goes to drivePath and leaves driveLetter at 0, so the two ways of
  // naming a drive can be told apart afterwards.
  EXPECT_EQ(o.drivePath, "/dev/sr1");
  EXPECT_EQ(o.driveLetter, 0);
  EXPECT_EQ(o.tracks, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(o.outDir, "rips");
  // Where the build has no FLAC encoder, asking for flac still parses, and the format comes out as
  // WAV. The expectation therefore depends on what FlacWriter reports for this build.
  EXPECT_EQ(o.format, FlacWriter::Available() ? OutputFormat::Flac : OutputFormat::Wav);
  EXPECT_TRUE(o.quiet);
  // The Options object is the one filled by the long command line above, where retries was 5 and
  // verify was set. Finding the defaults again shows that a parse starts afresh and carries
  // nothing over from the last one.
  EXPECT_EQ(o.retries, kDefaultRetries);
  EXPECT_FALSE(o.verify);

  ASSERT_TRUE(ParseArguments({"rip", "--drive", "e:"}, o, error)) << error;
  // The letter is accepted in lower case and with a colon, and is stored as a bare capital.
  EXPECT_EQ(o.driveLetter, 'E');
  // Without --tracks the list is absent rather than empty, which lets the commands tell "no choice
  // made" from a list. The two tracks of the previous parse are gone as well.
  EXPECT_FALSE(o.tracks.has_value());
  EXPECT_EQ(o.overlap, kDefaultOverlap);
  EXPECT_EQ(o.readSize, kDefaultReadSize);

  ASSERT_TRUE(ParseArguments({"generate", "x.cue", "--data", "3", "--second-session"}, o, error))
      << error;
  EXPECT_EQ(o.cuePath, "x.cue");
  // No --tracks was given, so the default lengths apply, and "--data 3" is checked against that
  // disc of three tracks. The second session is accepted because a data track is named.
  EXPECT_EQ(o.trackSectors, kDefaultGeneratedTracks);
  EXPECT_EQ(o.dataTracks, std::vector<uint32_t>{3});
}

// The options of generate's sound, pregaps and damage make the disc they describe. LENGTHs
// are sectors (588 samples) or samples ending in s; a single length is every track's.
TEST(Arguments, GenerateOptionsDescribeTheDisc) {
  using cdareader::sim::AudioContent;
  using cdareader::sim::GeneratedDiscSpec;
  // A case gives the options and a function that makes the same change to the default spec by
  // hand. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer.
  struct Case {
    std::vector<std::string> args;         // after "generate x.cue"
    void (*expect)(GeneratedDiscSpec& s);  // what they change in the default disc
  } const cases[] = {
      {{"--content", "tone", "--frequency", "441", "--amplitude", "1200"},
       [](GeneratedDiscSpec& s) {
         // Picking a content changes nothing but the content field unless its own options are
         // given; a case that sets more has to list each changed field here, because the whole
         // spec is compared.
         s.audio.content = AudioContent::Tone;
         s.audio.toneHz = 441;
         s.audio.amplitude = 1200;
       }},
      {{"--content", "square", "--period", "37"},
       [](GeneratedDiscSpec& s) {
         s.audio.content = AudioContent::Square;
         s.audio.squarePeriod = 37;
       }},
      {{"--content", "square", "--amplitude", "32767"},
       [](GeneratedDiscSpec& s) {
         s.audio.content = AudioContent::Square;
         s.audio.amplitude = 32767;
       }},
      {{"--content", "dither"},
       [](GeneratedDiscSpec& s) { s.audio.content = AudioContent::Dither; }},
      {{"--content", "silence"},
       [](GeneratedDiscSpec& s) { s.audio.content = AudioContent::Silence; }},
      {{"--content", "mixed"}, [](GeneratedDiscSpec& s) { s.audio.content = AudioContent::Mixed; }},
      {{"--content", "noise"}, [](GeneratedDiscSpec&) {}},
      {{"--leading-silence", "2"}, [](GeneratedDiscSpec& s) { s.audio.leadingSilence = 1176; }},
      {{"--leading-silence", "10s,0,3", "--trailing-silence", "7s"},
       [](GeneratedDiscSpec& s) {
         // A single length goes into the shared audio settings, and a list makes one copy of these
         // settings per track. The trailing silence therefore has to be set before the copies are
         // made. Of the list "10s,0,3", the last entry is 3 sectors, 3 * 588 = 1764 samples.
         s.audio.trailingSilence = 7;
         s.trackAudio = {s.audio, s.audio, s.audio};
         s.trackAudio[0].leadingSilence = 10;
         s.trackAudio[2].leadingSilence = 1764;
       }},
      {{"--tracks", "100,200", "--trailing-silence", "1s,2s", "--fade", "5"},
       [](GeneratedDiscSpec& s) {
         s.trackSectors = {100, 200};
         s.dataTracks = {false, false};
         // One length for --fade serves both ends, here 5 * 588 = 2940 samples. It is set ahead of
         // the next line, so that both per-track copies contain it.
         s.audio.fadeIn = s.audio.fadeOut = 2940;
         s.trackAudio = {s.audio, s.audio};
         s.trackAudio[0].trailingSilence = 1;
         s.trackAudio[1].trailingSilence = 2;
       }},
      {{"--fade", "1s,2"},
       [](GeneratedDiscSpec& s) {
         // With two lengths the first is the fade in and the second the fade out, and the units
         // may be mixed: 1 sample, then 2 sectors, which are 1176 samples.
         s.audio.fadeIn = 1;
         s.audio.fadeOut = 1176;
       }},
      {{"--disc-silence", "5s"},
       [](GeneratedDiscSpec& s) { s.discLeadingSilence = s.discTrailingSilence = 5; }},
      {{"--disc-silence=0,75"}, [](GeneratedDiscSpec& s) { s.discTrailingSilence = 44100; }},
      {{"--silence", "1200-1260,705601s-705999s,3-3,10-5881s"},
       [](GeneratedDiscSpec& s) {
         // The option names the last unit inside the stretch, while the spec stores the first
         // sample behind it. "1200-1260" becomes 1200 * 588 = 705600 up to 1261 * 588 = 741468.
         // Mixed units work too: "10-5881s" runs from 5880 up to 5882. The stretches keep the
         // order typed and may overlap.
         s.silence = {{705600, 741468}, {705601, 706000}, {1764, 2352}, {5880, 5882}};
       }},
      {{"--pregaps", "150,0,75"},
       [](GeneratedDiscSpec& s) {
         // The pregaps are silent unless told otherwise, and a length of 0 still takes an entry,
         // since position in the list decides the track.
         s.pregapSectors = {150, 0, 75};
         s.silentPregaps = {true, true, true};
       }},
      {{"--pregaps", "33", "--pregap-audio"},
       [](GeneratedDiscSpec& s) {
         // A single pregap is that of track 1 alone. It is not spread over all tracks as a single
         // silence length is, so both lists have one entry here.
         s.pregapSectors = {33};
         s.silentPregaps = {false};
       }},
      {{"--damage", "1200-1260:0.5,0-0:1,7-9:0"},
       [](GeneratedDiscSpec& s) {
         // Damage keeps both LBAs inclusive, as typed, unlike the silence above, whose stored end
         // lies one past the last. "0-0:1" is therefore one sector. The rates 0 and 1 are both
         // allowed.
         s.damage = {{1200, 1260, 0.5}, {0, 0, 1.0}, {7, 9, 0.0}};
       }},
      {{"--title", "Café", "--performer", "Zoë", "--track-titles", "A||C", "--track-performers",
        "|Gast"},
       [](GeneratedDiscSpec& s) {
         // The entries are split at "|", and an empty one adds no item. "A||C" names tracks 1 and
         // 3, and "|Gast" gives a performer to track 2 and leaves track 3 without one, so each
         // track here ends with exactly one item.
         s.discCdText = {{CDAR_CDTEXT_TITLE, "Café"}, {CDAR_CDTEXT_PERFORMER, "Zoë"}};
         s.trackCdText = {{{CDAR_CDTEXT_TITLE, "A"}},
                          {{CDAR_CDTEXT_PERFORMER, "Gast"}},
                          {{CDAR_CDTEXT_TITLE, "C"}}};
       }},
      {{"--isrcs", "USRC17607839,,GBAYE0601498", "--catalog", "0724384960650"},
       [](GeneratedDiscSpec& s) {
         // Empty entries between the commas hold a track's place: track 2 has no code, and the
         // third code still reaches track 3.
         s.isrcs = {"USRC17607839", "", "GBAYE0601498"};
         s.mcn = "0724384960650";
       }},
      {{"--pre-emphasis", "1,3"},
       [](GeneratedDiscSpec& s) {
         // The option lists track numbers, but the spec holds one value per track, so track 2 gets
         // a 0 between the two that are named.
         s.controlFlags = {CDAR_CONTROL_PRE_EMPHASIS, 0, CDAR_CONTROL_PRE_EMPHASIS};
       }},
      {{"--hidden-track", "300", "--pregaps", "0,75"},
       [](GeneratedDiscSpec& s) {
         // The hidden track is stored as a pregap of track 1 that holds sound. It takes the place
         // of the 0 that --pregaps gives for that track, while track 2 keeps its silent 75
         // sectors.
         s.pregapSectors = {300, 75};
         s.silentPregaps = {false, true};
       }},
  };
  Options defaults;
  std::string error;
  ASSERT_TRUE(ParseArguments({"generate", "x.cue"}, defaults, error)) << error;
  // This default spec is checked on its own first, because every case below is built on a copy of
  // it. A wrong default would otherwise be part of both sides of the comparison and stay
  // unnoticed.
  const GeneratedDiscSpec plain = GeneratedSpec(defaults);
  EXPECT_EQ(plain.trackSectors, kDefaultGeneratedTracks);
  EXPECT_EQ(plain.audio, cdareader::sim::TrackAudio{});
  EXPECT_TRUE(plain.pregapSectors.empty());
  EXPECT_TRUE(plain.silentPregapsInFile);  // pregaps are INDEX 00, as rippers write them
  for (const Case& c : cases) {
    std::vector<std::string> args = {"generate", "x.cue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Options o;
    ASSERT_TRUE(ParseArguments(args, o, error)) << error;
    // The expectation starts as the default disc and takes on the case's change. Comparing whole
    // specs then also catches an option that alters a field it has no business with.
    GeneratedDiscSpec expected = plain;
    c.expect(expected);
    EXPECT_TRUE(GeneratedSpec(o) == expected);
  }
}

TEST(Arguments, RefusesUsageErrorsWithAMessage) {
  // The cases cover the limits from the refused side. Overlap may be at most (read size - 1) / 2
  // in whole numbers: 13 for 27 sectors, 1 for 4 and 499 for 1000. Lengths stop at 100 minutes,
  // which is 450000 sectors or 264600000 samples, so 450001 and 264600001s are one too many.
  struct Case {
    std::vector<std::string> args;
    // A part of the message is enough. Some cases give just the words that tell one error from
    // another, others the full text, so changing the wording of an error may mean changing several
    // rows.
    const char* message;
  } const cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"rip", "--bogus"}, "unknown option --bogus"},
      {{"rip", "--image"}, "--image needs a value"},
      {{"rip", "--tracks", "--force"}, "--tracks needs a value"},
      {{"rip", "--overlap", "x"}, "bad number for --overlap"},
      {{"rip", "--overlap", "-1"}, "bad number for --overlap"},
      {{"rip", "--read-size", "0"}, "bad number for --read-size"},
      {{"rip", "--read-size", "12abc"}, "bad number for --read-size"},
      {{"rip", "--overlap", "14"},
       "--overlap 14 is more than 13, the most the default read size of 27 sectors leaves room "
       "for (a larger --read-size TOTAL allows up to (TOTAL - 1) / 2)"},
      {{"rip", "--overlap", "100000"}, "--overlap 100000 is more than 13, the most"},
      {{"rip", "--read-size", "4", "--overlap", "2"},
       "--overlap 2 is more than 1, the most --read-size 4 leaves room for"},
      {{"rip", "--read-size", "1000", "--overlap", "500"},
       "--overlap 500 is more than 499, the most --read-size 1000 leaves room for"},
      {{"rip", "--tracks", "1-"}, "bad track list"},
      {{"rip", "--format", "ogg"}, "bad format"},
      {{"rip", "--drive", "DD"}, "bad drive letter"},
      {{"rip", "--drive", "4"}, "bad drive letter"},
      {{"rip", "--out", "a", "--out", "b"}, "option --out is given twice; give each option once"},
      {{"rip", "-o", "a", "--out", "b"}, "option --out is given twice"},
      {{"rip", "--force", "--force"}, "option --force is given twice"},
      {{"rip", "-x"}, "unknown option -x"},
      {{"rip", "-q1"}, "option -q takes no value"},
      {{"rip", "-o"}, "option -o needs a value"},
      {{"rip", "--read-offset", "5881"}, "bad number for --read-offset"},
      {{"generate", "x.cue", "--isrcs", "usrc17607839"}, "bad ISRC for --isrcs"},
      {{"generate", "x.cue", "--isrcs", "USRC1760783"}, "bad ISRC for --isrcs"},
      {{"generate", "x.cue", "--catalog", "072438496065"}, "bad catalogue number for --catalog"},
      {{"generate", "x.cue", "--title", "a\"b"}, "bad text for --title"},
      {{"generate", "x.cue", "--title", std::string(161, 'a')}, "at most 160"},
      {{"generate", "x.cue", "--tracks", "100,100", "--track-titles", "a|b|c"},
       "--track-titles gives 3 entries for a disc of 2 tracks"},
      {{"generate", "x.cue", "--tracks", "100,100", "--pre-emphasis", "3"},
       "--pre-emphasis names track 3 of a disc of 2 tracks"},
      {{"generate", "x.cue", "--hidden-track", "100", "--pregaps", "20"},
       "--hidden-track and a pregap of track 1"},
      {{"rip", "--read-offset", "6.5"}, "bad number for --read-offset"},
      {{"rip", "--retries", "51"}, "bad number for --retries"},
      {{"toc", "--verify"}, "--verify does not go with toc"},
      {{"rip", "--image", "a.cue", "--sim-jitter-rate", "0.5"},
       "--sim-jitter-rate and --sim-jitter-unit go with --sim-jitter"},
      {{"rip", "--image", "a.cue", "--sim-jitter", "9", "--sim-jitter-unit", "frames"},
       "bad unit for --sim-jitter-unit"},
      {{"rip", "--image", "a.cue", "--sim-corrupt", "2"}, "bad rate for --sim-corrupt"},
      {{"rip", "--image", "a.cue", "--sim-cache", "-1"}, "bad cache for --sim-cache"},
      {{"rip", "--drive", "/dev/sr0", "--image", "a.cue"}, "two sources"},
      {{"rip", "--drive", "D", "--image", "a.cue"}, "two sources"},
      {{"rip", "--sim-jitter", "10"}, "--image and demo"},
      {{"rip", "--image", "a.cue", "--sim-transport", "usb"}, "bad transport"},
      {{"rip", "--image", "a.cue", "--sim-read-errors", "1.5"}, "bad rate"},
      {{"rip", "--image", "a.cue", "--sim-vendor", "TOOLONGVENDOR X"}, "bad drive identity"},
      {{"rip", "--force=yes"}, "--force takes no value"},
      {{"rip", "stray"}, "unexpected argument \"stray\""},
      {{"toc", "--tracks", "1"}, "--tracks does not go with toc"},
      {{"demo", "--image", "a.cue"}, "--image does not go with demo"},
      {{"generate"}, "needs the name of the CUE sheet"},
      {{"generate", "x.cue", "--tracks", "100,0"}, "bad track lengths"},
      {{"generate", "x.cue", "--tracks", "100,200", "--data", "3"}, "--data names track 3"},
      {{"generate", "x.cue", "--second-session"}, "--second-session needs a data track"},
      {{"generate", "x.cue", "--content", "pink"},
       "bad content for --content: \"pink\" (noise, tone, square, dither, silence or mixed)"},
      {{"generate", "x.cue", "--content", "tone", "--frequency", "0"},
       "bad number for --frequency"},
      {{"generate", "x.cue", "--content", "tone", "--frequency", "22051"},
       "bad number for --frequency"},
      {{"generate", "x.cue", "--frequency", "440"}, "--frequency goes with --content tone"},
      {{"generate", "x.cue", "--content", "square", "--period", "1"}, "bad number for --period"},
      {{"generate", "x.cue", "--content", "tone", "--period", "10"},
       "--period goes with --content square"},
      {{"generate", "x.cue", "--content", "tone", "--amplitude", "32768"},
       "bad number for --amplitude"},
      {{"generate", "x.cue", "--content", "square", "--amplitude", "0"},
       "bad number for --amplitude"},
      {{"generate", "x.cue", "--content", "dither", "--amplitude", "100"},
       "--amplitude goes with --content tone or --content square"},
      {{"generate", "x.cue", "--leading-silence", "x"},
       "bad length for --leading-silence: \"x\" (sectors like 150, or samples like 44100s; at "
       "most 100 minutes)"},
      {{"generate", "x.cue", "--leading-silence", "5x"}, "bad length for --leading-silence"},
      {{"generate", "x.cue", "--leading-silence", "s"}, "bad length for --leading-silence: \"s\""},
      {{"generate", "x.cue", "--leading-silence", "450001"}, "bad length for --leading-silence"},
      {{"generate", "x.cue", "--leading-silence", "264600001s"},
       "bad length for --leading-silence"},
      {{"generate", "x.cue", "--leading-silence", "1,2"},
       "--leading-silence gives 2 lengths for a disc of 3 tracks; give one for every track, or "
       "one per track"},
      {{"generate", "x.cue", "--trailing-silence", "1,,2"},
       "bad length for --trailing-silence: \"\""},
      {{"generate", "x.cue", "--trailing-silence", "1,2,3,4"},
       "--trailing-silence gives 4 lengths for a disc of 3 tracks"},
      {{"generate", "x.cue", "--fade", "1,2,3"}, "--fade takes one length or two, not 3"},
      {{"generate", "x.cue", "--fade", "-1"}, "bad length for --fade: \"-1\""},
      {{"generate", "x.cue", "--disc-silence="}, "bad length for --disc-silence: \"\""},
      {{"generate", "x.cue", "--silence", "5"},
       "bad stretch for --silence: \"5\" (FIRST-LAST, each an LBA like 1200 or a sample like "
       "705600s, the last not before the first)"},
      {{"generate", "x.cue", "--silence", "5-3"}, "bad stretch for --silence: \"5-3\""},
      {{"generate", "x.cue", "--silence", "2-1175s"}, "bad stretch for --silence: \"2-1175s\""},
      {{"generate", "x.cue", "--silence", "1-2,"}, "bad stretch for --silence: \"\""},
      {{"generate", "x.cue", "--silence", "a-b"}, "bad stretch for --silence"},
      {{"generate", "x.cue", "--pregaps", "1,x"},
       "bad sectors for --pregaps: \"x\" (a whole number from 0 to 450000)"},
      {{"generate", "x.cue", "--pregaps", "1,2,3,4"},
       "--pregaps gives 4 pregaps for a disc of 3 tracks"},
      {{"generate", "x.cue", "--pregap-audio"}, "--pregap-audio goes with --pregaps"},
      {{"generate", "x.cue", "--damage", "1-2"},
       "bad damage for --damage: \"1-2\" (FIRST-LAST:RATE, the LBAs of the first and the last "
       "sector and a rate from 0 to 1, like 1200-1260:0.5)"},
      {{"generate", "x.cue", "--damage", "1-2:"}, "bad damage for --damage: \"1-2:\""},
      {{"generate", "x.cue", "--damage", "2-1:0.5"}, "bad damage for --damage: \"2-1:0.5\""},
      {{"generate", "x.cue", "--damage", "1-2:1.5"}, "bad damage for --damage: \"1-2:1.5\""},
      {{"generate", "x.cue", "--damage", "1:0.5-2"}, "bad damage for --damage: \"1:0.5-2\""},
      {{"generate", "x.cue", "--damage", "1-2:0.5,x"}, "bad damage for --damage: \"x\""},
      {{"rip", "--content", "tone"}, "option --content does not go with rip"},
      {{"demo", "--pregaps", "1"}, "option --pregaps does not go with demo"},
  };
  // Stretches in mixed units are compared in samples: "2-1175s" starts at 2 * 588 = 1176 and would
  // end before it starts, so it is refused although 2 is less than 1175.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Options o;
    // A fresh string for each case keeps the message of an earlier refusal from satisfying this
    // one.
    std::string error;
    EXPECT_FALSE(ParseArguments(c.args, o, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The simulated drive's cache, damaged stretches and C2 pointers, as each spec sets them.
TEST(Arguments, SimulatedCacheDamageAndC2Specs) {
  using cdareader::sim::C2Mode;
  using cdareader::sim::CacheKind;
  using cdareader::sim::DamageStretch;
  // Sizes are in sectors, or in bytes with a suffix of K or M in either case, with or without a B,
  // counted in powers of 1024. Bytes are rounded to sectors: 64K is 65536 / 2352 = 27.9, so 28,
  // and 1mb is 445.8, so 446. The parts of a spec may come in either order, and ahead may stand
  // without a cache.
  struct Cache {
    const char* spec;
    CacheKind kind;
    uint32_t sectors;
    uint32_t readAhead;
  } const caches[] = {
      {"64", CacheKind::Recent, 64, 0},
      {"0", CacheKind::None, 0, 0},
      {"recent:300", CacheKind::Recent, 300, 0},
      {"segment:1000,ahead:32", CacheKind::Segment, 1000, 32},
      {"ahead:16,segment:8", CacheKind::Segment, 8, 16},
      {"ahead:27", CacheKind::None, 0, 27},
      {"segment:2M", CacheKind::Segment, 892, 0},  // 2,097,152 bytes: 891.6 sectors
      {"recent:2MB,ahead:64K", CacheKind::Recent, 892, 28},
      {"recent:2352k", CacheKind::Recent, 1024, 0},
      {"1mb", CacheKind::Recent, 446, 0},
      {"recent:65535", CacheKind::Recent, 65535, 0},
  };
  for (const Cache& c : caches) {
    SCOPED_TRACE(c.spec);
    Options o;
    std::string error;
    ASSERT_TRUE(ParseArguments({"rip", "--image", "a.cue", "--sim-cache", c.spec}, o, error))
        << error;
    EXPECT_EQ(o.sim.cache.kind, c.kind);
    EXPECT_EQ(o.sim.cache.sectors, c.sectors);
    // Read-ahead is kept apart from the cache's kind and size: "ahead:27" sets it while the kind
    // stays None and the size 0.
    EXPECT_EQ(o.sim.cache.readAhead, c.readAhead);
  }

  Options o;
  std::string error;
  // Three separate faults are asked for at once: damaged stretches, C2 pointers that miss a share
  // of the errors, and silent corruption. The checks below confirm that none of them overwrites
  // the settings of another.
  ASSERT_TRUE(ParseArguments({"demo", "--sim-damage", "1000-1049:0.3,7-7:1", "--sim-c2",
                              "partial:0.25", "--sim-corrupt", "0.001"},
                             o, error))
      << error;
  ASSERT_EQ(o.sim.damage.size(), 2u);
  // The stretches stay in the order typed rather than sorted by LBA, so the one at sector 7 comes
  // second.
  EXPECT_EQ(o.sim.damage[0].firstLba, 1000u);
  EXPECT_EQ(o.sim.damage[0].lastLba, 1049u);
  EXPECT_DOUBLE_EQ(o.sim.damage[0].rate, 0.3);
  EXPECT_EQ(o.sim.damage[1].firstLba, 7u);
  EXPECT_EQ(o.sim.damage[1].lastLba, 7u);
  EXPECT_DOUBLE_EQ(o.sim.damage[1].rate, 1.0);
  EXPECT_EQ(o.sim.c2, C2Mode::Partial);
  EXPECT_DOUBLE_EQ(o.sim.c2MissShare, 0.25);
  EXPECT_DOUBLE_EQ(o.sim.corruptionRate, 0.001);
  // The loop ends on a partial setting on purpose as far as the next parse is concerned: the bare
  // "demo" after it has to find Honest again.
  for (const auto& [spec, mode] :
       std::vector<std::pair<std::string, C2Mode>>{{"honest", C2Mode::Honest},
                                                   {"absent", C2Mode::Absent},
                                                   {"partial:1", C2Mode::Partial}}) {
    ASSERT_TRUE(ParseArguments({"demo", "--sim-c2", spec}, o, error)) << error;
    EXPECT_EQ(o.sim.c2, mode) << spec;
  }
  // The same object held damage, corruption and partial C2 pointers a moment ago. Here it shows
  // the drive's defaults: honest pointers, no cache, no read-ahead and no damage.
  ASSERT_TRUE(ParseArguments({"demo"}, o, error)) << error;
  EXPECT_EQ(o.sim.c2, C2Mode::Honest);
  EXPECT_EQ(o.sim.cache.kind, CacheKind::None);
  EXPECT_EQ(o.sim.cache.readAhead, 0u);
  EXPECT_TRUE(o.sim.damage.empty());

  // The largest cache is 65535 sectors, accepted in the table above, so 65536 is refused here. The
  // limit holds for byte sizes as well: 200M would be about 89165 sectors. A named kind needs at
  // least one sector, although a bare 0 is accepted as no cache at all.
  struct Bad {
    const char* option;
    const char* spec;
    const char* message;
  } const bads[] = {
      {"--sim-cache", "", "bad cache for --sim-cache: \"\": not a size"},
      {"--sim-cache", "lots", "not a size"},
      {"--sim-cache", "65536", "not a size"},
      {"--sim-cache", "200M", "not a size"},
      {"--sim-cache", "64G", "not a size"},
      {"--sim-cache", "recent:0", "\"0\" is not a size of at least one sector"},
      {"--sim-cache", "recent:", "is not a size of at least one sector"},
      {"--sim-cache", "recent:-5", "is not a size"},
      {"--sim-cache", "recent:64,segment:64", "one of recent and segment, once"},
      {"--sim-cache", "recent:64,recent:32", "one of recent and segment, once"},
      {"--sim-cache", "ahead:8,ahead:9", "ahead given twice"},
      {"--sim-cache", "lru:64", "unknown kind \"lru\""},
      {"--sim-cache", "recent:64,", "\"\" has no kind"},
      {"--sim-cache", "recent:64,ahead", "\"ahead\" has no kind"},
      {"--sim-damage", "100-200", "\"100-200\" is not FIRST-LAST:RATE"},
      {"--sim-damage", "100:0.5", "is not FIRST-LAST:RATE"},
      {"--sim-damage", "", "is not FIRST-LAST:RATE"},
      {"--sim-damage", "200-100:0.5", "\"200-100:0.5\" ends before it starts"},
      {"--sim-damage", "100-200:1.5", "has a bad rate"},
      {"--sim-damage", "100-200:", "has a bad rate"},
      {"--sim-damage", "x-200:0.1", "has a bad LBA"},
      {"--sim-damage", "-5-200:0.1", "has a bad LBA"},
      {"--sim-damage", "10-20:0.1,,30-40:0.2", "\"\" is not FIRST-LAST:RATE"},
      {"--sim-c2", "sometimes", "bad C2 pointers for --sim-c2: \"sometimes\""},
      {"--sim-c2", "partial", "bad C2 pointers"},
      {"--sim-c2", "partial:2", "bad C2 pointers"},
      {"--sim-c2", "Honest", "bad C2 pointers"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(std::string(b.option) + " " + b.spec);
    // A source is given in every case, so that the refusal can come from the spec itself and not
    // from the rule that simulation options need an image or demo.
    EXPECT_FALSE(ParseArguments({"rip", "--image", "a.cue", b.option, b.spec}, o, error));
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
  // The spec is well formed this time. What is wrong is that no image is named, so there is no
  // simulated drive for the damage to apply to.
  EXPECT_FALSE(ParseArguments({"rip", "--sim-damage", "1-2:0.5"}, o, error));
  EXPECT_NE(error.find("--image and demo"), std::string::npos) << error;
}

// The version is shown even when an unknown option stands before it, so the parser must look for
// it before it reports errors. Help ranks higher still: given after --version, it wins.
TEST(Arguments, VersionWinsAnywhereButAfterHelp) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"rip", "--bogus", "--version"}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseArguments(args, o, error)) << error;
    EXPECT_EQ(o.command, Command::Version);
  }
  Options o;
  std::string error;
  ASSERT_TRUE(ParseArguments({"--version", "--help"}, o, error));
  EXPECT_EQ(o.command, Command::Help);
}

// Help is found wherever it stands and in all its spellings, the command word included. An unknown
// option in front of it does not turn the answer into a usage error.
TEST(Arguments, HelpWinsAnywhere) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"help"}, {"--help"}, {"rip", "--bogus", "--help"}, {"-h"}}) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseArguments(args, o, error)) << error;
    EXPECT_EQ(o.command, Command::Help);
  }
}

// 0xCBF43926 is the published check value of CRC-32 for the nine digits. Cutting them into 4 and 5
// bytes has to give the same value, because rips feed the checksum one read at a time.
TEST(Crc32, IsTheStandardReflectedCrcTakenPieceByPiece) {
  const std::string check = "123456789";
  Crc32 whole;
  whole.Update(reinterpret_cast<const uint8_t*>(check.data()), check.size());
  EXPECT_EQ(whole.Value(), 0xCBF43926u);
  Crc32 pieces;
  pieces.Update(reinterpret_cast<const uint8_t*>(check.data()), 4);
  pieces.Update(reinterpret_cast<const uint8_t*>(check.data()) + 4, 5);
  EXPECT_EQ(pieces.Value(), 0xCBF43926u);
  // With no data the starting value and the final inversion cancel out, so the result is 0 and not
  // 0xFFFFFFFF.
  EXPECT_EQ(Crc32().Value(), 0u);
}

// Long inputs, in pieces of every alignment, against the CRC taken a bit at a time.
TEST(Crc32, AgreesWithTheBitwiseCrcOnLongInputs) {
  std::vector<uint8_t> data(10000);
  uint32_t x = 12345;
  // The bytes come from a linear congruential generator with a fixed start, so a failure can be
  // repeated. Bits from 16 upwards are used because the low bits of such a generator repeat after
  // a few steps. The unsigned arithmetic wraps by definition.
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // The reference takes one bit at a time and uses no table, so it shares no shortcut with the
  // class under test. It starts from all ones, shifts to the right with the reflected polynomial
  // 0xEDB88320 and inverts at the end.
  auto bitwise = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  // The lengths lie just below, at and just above 16 bytes, where code that works in blocks
  // changes over to single bytes, followed by two that are long enough for many blocks.
  for (size_t length : {15, 16, 17, 33, 1000, 10000}) {
    // The split moves the start of the second piece off its alignment. A split of 0 makes the
    // first call an empty one, and a split equal to the length makes the second one empty; neither
    // may change the value.
    for (size_t split : {0, 1, 7, 16, 29}) {
      // A split beyond the data would make the second length wrap around to a huge number. For 15
      // bytes this leaves the splits 0, 1 and 7.
      if (split > length) continue;
      Crc32 crc;
      crc.Update(data.data(), split);
      crc.Update(data.data() + split, length - split);
      EXPECT_EQ(crc.Value(), bitwise(data.data(), length)) << length << " split at " << split;
    }
  }
}

// The top byte is widened to unsigned before its shift. As a plain int, a byte of 0x80 or more
// moved up by 24 bits would reach the sign bit. The three lower bytes fit into an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Every field of the canonical header: 16-bit stereo PCM at 44,100 Hz.
void ExpectWavHeader(const uint8_t* h, uint32_t dataBytes) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 4), "RIFF");
  // The RIFF size counts everything behind its own field. The header has 44 bytes, of which the
  // first 8 are left out, so 36 are added to the audio.
  EXPECT_EQ(Le32(h + 4), 36 + dataBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 8), "WAVEfmt ");
  EXPECT_EQ(Le32(h + 16), 16u);      // format chunk size
  EXPECT_EQ(Le16(h + 20), 1u);       // PCM
  EXPECT_EQ(Le16(h + 22), 2u);       // channels
  EXPECT_EQ(Le32(h + 24), 44100u);   // samples per second
  // The rate follows from the other fields, 44100 samples of 4 bytes each, and has to be changed
  // together with them.
  EXPECT_EQ(Le32(h + 28), 176400u);  // bytes per second
  EXPECT_EQ(Le16(h + 32), 4u);       // bytes per sample frame
  EXPECT_EQ(Le16(h + 34), 16u);      // bits per sample
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 36), 4), "data");
  EXPECT_EQ(Le32(h + 40), dataBytes);
}

TEST(WavHeader, HasEveryCanonicalField) {
  // The sizes include an empty file, whose RIFF size is then 36, a single sector and a track of
  // 1500 sectors, 3528000 bytes.
  for (uint32_t bytes : {0u, 2352u, 1500u * 2352u}) {
    SCOPED_TRACE(bytes);
    // The header is a temporary that lives until the end of this statement, so its pointer is
    // valid during the call. Keeping the pointer for a later statement would not work.
    ExpectWavHeader(WavHeader(bytes).data(), bytes);
  }
}

// The view gives the track's number, its place in the rip, the count of tracks, the pass, the
// percentage and the seconds left. When number and place agree, one figure serves for both, as in
// "track 3 of 12". When they differ, both are shown: track 5 as the third of 4 becomes "track 5 (3
// of 4)".
TEST(ProgressText, NamesTrackPassPercentAndTheDiscsTimeLeft) {
  struct Case {
    ProgressView view;
    const char* line;
  } const cases[] = {
      {{3, 3, 12, "copy", 45, 252.0}, "track 3 of 12, copy: 45 % \u2014 disc 4:12 left"},
      {{5, 3, 4, "test", 0, std::nullopt}, "track 5 (3 of 4), test: 0 % \u2014 disc -:-- left"},
      {{2, 2, 2, "verify pass 3", 100, 0.4},
       "track 2 of 2, verify pass 3: 100 % \u2014 disc 0:00 left"},
      {{1, 1, 9, "secure re-read", 7, 3725.0},
       "track 1 of 9, secure re-read: 7 % \u2014 disc 1:02:05 left"},
      // A plain line has no percent; a pass of a rip without a plan no place.
      {{4, 0, 0, "copy", std::nullopt, 59.5}, "track 4, copy \u2014 disc 1:00 left"},
  };
  // The time is rounded to whole seconds: 0.4 shows as 0:00 and 59.5 as 1:00, not 0:60. Hours
  // appear when they are needed, so 3725 seconds read 1:02:05, and an unknown time keeps its place
  // as -:--.
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.view), c.line);
}

TEST(SecondsLeft, FollowsTheRateOfTheWorkDone) {
  // The arguments are the work done, the work left and the seconds spent. At 1000 units in 2
  // seconds, the 3000 that are left take 6 more.
  EXPECT_DOUBLE_EQ(*SecondsLeft(1000, 3000, 2.0), 6.0);
  // No work left is a known answer of zero seconds. That is different from the two cases below,
  // where no estimate is returned at all.
  EXPECT_DOUBLE_EQ(*SecondsLeft(1000, 0, 2.0), 0.0);
  EXPECT_FALSE(SecondsLeft(0, 3000, 2.0));      // nothing read yet
  EXPECT_FALSE(SecondsLeft(1000, 3000, 0.01));  // too soon to tell
}

// A status has to show both its words and its code. Known names carry the code as well, so that a
// report stays useful to someone who has the header at hand.
TEST(DescribeStatus, NamesEveryStatusInWordsWithItsCode) {
  const std::map<int32_t, std::string> cases = {
      {S_OK, "success (S_OK, 0)"},
      {E_FAIL, "unspecified failure (E_FAIL, 0x80004005)"},
      {E_INVALIDARG, "invalid argument (E_INVALIDARG, 0x80070057)"},
      {E_OUTOFMEMORY, "out of memory (E_OUTOFMEMORY, 0x8007000E)"},
      {E_ACCESSDENIED, "access denied (E_ACCESSDENIED, 0x80070005)"},
      {E_NOINTERFACE, "interface not supported (E_NOINTERFACE, 0x80004002)"},
      {E_POINTER, "invalid pointer (E_POINTER, 0x80004003)"},
      {STATUS_NO_CD_DRIVE, "no CD drive found (STATUS_NO_CD_DRIVE, 5)"},
      {STATUS_BUSY, "a read is already running (STATUS_BUSY, 6)"},
      {STATUS_BAD_ARGUMENT, "bad argument: no such CD drive or track (STATUS_BAD_ARGUMENT, 7)"},
      {STATUS_DISC_NOT_READY, "disc not ready (STATUS_DISC_NOT_READY, 9)"},
      {STATUS_CALIBRATION_FAILED, "overlap calibration failed (STATUS_CALIBRATION_FAILED, 16)"},
      {3, "unknown status 3"},
      {static_cast<int32_t>(0x80070015), "unknown status 0x80070015"},
  };
  // The sign of the 32-bit value decides how the code is written. Small positive statuses are
  // decimal, such as 16 or the unknown 3, and failures with the top bit set are negative here and
  // come out in hexadecimal, such as 0x80070015.
  for (const auto& [status, text] : cases) EXPECT_EQ(DescribeStatus(status), text);
}

// Audio as a drive starting `offset` bytes early would deliver it from a track's start.
std::vector<uint8_t> AudioFrom(const VirtualDisc& disc, uint32_t lba, int32_t offset,
                               size_t bytes) {
  std::vector<uint8_t> audio(bytes);
  // A positive offset moves the start towards the beginning of the disc, and it may go past it:
  // LBA 0 with an offset of 2500 asks for bytes from -2500 on.
  disc.ReadBytes(int64_t{lba} * kSector - offset, audio.data(), bytes);
  return audio;
}

// The check has to find the one shift under which the delivered bytes match the disc, and then
// tell the first byte that still differs. The cases alter audio taken at a known shift, so both
// answers are known beforehand.
TEST(CheckAgainstDisc, FindsTheConstantOffsetAndEveryDifference) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 200};
  spec.seed = 5;
  const auto disc = VirtualDisc::Generate(spec);
  const uint32_t second = disc->tracks()[1].start;
  // This is the whole second track, 470400 bytes, and it is also the end of the disc. A late start
  // therefore reaches past the last byte.
  const size_t bytes = 200 * kSector;
  struct Case {
    const char* name;
    uint32_t lba;
    int32_t offset;
    // The function receives its own copy of the audio and returns it changed, so one case cannot
    // disturb another.
    std::vector<uint8_t> (*change)(std::vector<uint8_t>);
    bool found, exact;
    // The position counts from the start of the delivered audio, not of the disc. It is compared
    // only for cases that are found but not exact.
    uint64_t firstDifference;
  } const cases[] = {
      {"on time", second, 0, [](std::vector<uint8_t> a) { return a; }, true, true, 0},
      {"early", second, 123, [](std::vector<uint8_t> a) { return a; }, true, true, 0},
      {"late", second, -77, [](std::vector<uint8_t> a) { return a; }, true, true, 0},
      {"late, the end zero-filled", second, -77,
       [](std::vector<uint8_t> a) {
         // A start 77 bytes late leaves the last 77 bytes beyond the disc, where there is no audio
         // to deliver. Zeros there must not count as a difference.
         std::fill(a.end() - 77, a.end(), 0);
         return a;
       },
       true, true, 0},
      {"a zero tail longer than a sector", second, 0,
       [](std::vector<uint8_t> a) {
         // These 2353 zeros lie within the track, so they are a real loss. The difference has to
         // be reported at the first of them, byte 470400 - 2353 = 468047.
         std::fill(a.end() - kSector - 1, a.end(), 0);
         return a;
       },
       true, false, 200 * kSector - kSector - 1},
      {"one byte changed", second, 40,
       [](std::vector<uint8_t> a) {
         // Flipping one bit always changes the byte, whatever the generated audio holds there. The
         // shift of 40 must still be found, and the report has to name this byte in the delivered
         // audio's own count.
         a[100000] ^= 1;
         return a;
       },
       true, false, 100000},
      {"a repeated sector", second, 0,
       [](std::vector<uint8_t> a) {
         // Sector 50 is copied over sector 51, as when a drive delivers a sector twice. The length
         // stays the same, and the audio differs from 51 * 2352 = 119952 on, while everything
         // after the copy matches again.
         std::copy(a.begin() + 50 * kSector, a.begin() + 51 * kSector, a.begin() + 51 * kSector);
         return a;
       },
       true, false, 51 * kSector},
      {"beyond the search", second, 600, [](std::vector<uint8_t> a) { return a; }, false, false, 0},
      // Early on the first track: the drive delivers zeros from before the disc's start.
      {"early on track 1", 0, 2500, [](std::vector<uint8_t> a) { return a; }, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> audio = c.change(AudioFrom(*disc, c.lba, c.offset, bytes));
    // The search reaches 500 bytes either way, which puts the case of 600 outside it. The first
    // track needs more room, because its case starts 2500 bytes early.
    const uint32_t search = c.lba == 0 ? 3000 : 500;
    const AudioCheck check = CheckAgainstDisc(*disc, c.lba, audio.data(), audio.size(), search);
    EXPECT_EQ(check.offsetFound, c.found);
    // When no offset is found, the other results have nothing to refer to, so they are not looked
    // at.
    if (!c.found) continue;
    EXPECT_EQ(check.offset, c.offset);
    EXPECT_EQ(check.exact, c.exact);
    if (!c.exact) {
      EXPECT_EQ(check.firstDifference, c.firstDifference);
    }
  }
}

// --- The program, end to end ---

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The tests compute the expected checksum of a file from its bytes with the program's own Crc32,
// which the tests above hold against the standard value and a bitwise reference.
uint32_t CrcOf(const uint8_t* data, size_t count) {
  Crc32 crc;
  crc.Update(data, count);
  return crc.Value();
}

// Each test in a fresh folder of its own, removed at its end.
class CdarProgram : public testing::CdarFolder {
 protected:
  // Writes an image with cdar generate and reads it back as the test's view of the disc.
  std::shared_ptr<VirtualDisc> Generate(const std::string& name, std::vector<std::string> args) {
    // The arguments are taken by value, so the command and the name can be put in front without
    // touching a caller's shared list such as kMixedDisc.
    args.insert(args.begin(), {"generate", name});
    const RunResult run = Cdar(args);
    // These are EXPECTs because gtest's ASSERT macros work only in functions that return void. The
    // result can therefore be null, and a test that uses the disc has to assert on it first.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    // The sheet is read directly from the folder rather than through cdar, so the tests can
    // compare a rip with the disc independently of the ripping code.
    auto disc = VirtualDisc::FromCue(Path(name).string(), error);
    EXPECT_NE(disc, nullptr) << error;
    return disc;
  }
};

// Four tracks, a data track among them: tracks 1, 3 and 4 are audio.
const std::vector<std::string> kMixedDisc = {
    "--tracks", "1500,750,1337,900", "--data", "2", "--seed", "3"};

// The exact table of the library: every start, data tracks and a second session included; the
// three disc IDs follow on lines of their own (their values are held against published ones
// elsewhere).
TEST_F(CdarProgram, TocListsEveryTrackWithStartAndLength) {
  struct Case {
    const char* name;
    std::vector<std::string> disc;
    const char* toc;
    // Its numbers are the first track, the last track, the lead-out and the start of each track,
    // all raised by the 150 sectors of the lead-in. For the first disc the lead-out is 4487 + 150
    // = 4637 and track 3 starts at 2250 + 150 = 2400.
    const char* tracks;  // of the MusicBrainz lookup, after "&tracks="
  } const cases[] = {
      {"a data track among audio tracks", kMixedDisc,
       "track  kind   session     start  start     sectors  length     flags        isrc\n"
       "    1  audio        1         0  00:00.00     1500  00:20.00   -            -\n"
       "    2  data         1      1500  00:20.00      750  00:10.00   -            -\n"
       "    3  audio        1      2250  00:30.00     1337  00:17.62   -            -\n"
       "    4  audio        1      3587  00:47.62      900  00:12.00   -            -\n"
       "4 tracks, 3 audio: 3737 sectors, 00:49.62 of audio\n"
       "lead-out: LBA 4487 (00:59.62), the audio ends at LBA 4487; 1 session\n"
       "indexes (Q sub-channel, 0 damaged frames read again):\n"
       "  track  1: INDEX 01 LBA 0\n"
       "  track  3: INDEX 01 LBA 2250\n"
       "  track  4: INDEX 01 LBA 3587\n",
       "4&toc=1+4+4637+150+1650+2400+3737"},
      // The data session starts 11,400 sectors after the audio's end, behind the lead-out and
      // lead-in between the sessions; the last audio track ends at the audio's end.
      {"an enhanced CD",
       {"--tracks", "1500,1337,5000", "--data", "3", "--second-session"},
       "track  kind   session     start  start     sectors  length     flags        isrc\n"
       "    1  audio        1         0  00:00.00     1500  00:20.00   -            -\n"
       "    2  audio        1      1500  00:20.00     1337  00:17.62   -            -\n"
       "    3  data         2     14237  03:09.62     5000  01:06.50   -            -\n"
       "3 tracks, 2 audio: 2837 sectors, 00:37.62 of audio\n"
       "lead-out: LBA 19237 (04:16.37), the audio ends at LBA 2837; 2 sessions\n"
       "indexes (Q sub-channel, 0 damaged frames read again):\n"
       "  track  1: INDEX 01 LBA 0\n"
       "  track  2: INDEX 01 LBA 1500\n",
       // The data session left out, its start less 11,400 the lead-out.
       "2&toc=1+2+2987+150+1650"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case makes the names differ, disc0.cue and disc1.cue. Both images lie in
    // one folder, and generate refuses to overwrite a sheet that exists.
    const std::string image = "disc" + std::to_string(&c - cases) + ".cue";
    Generate(image, c.disc);
    const RunResult run = Cdar({"toc", "--image", image});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The output is cut where the disc IDs begin. What comes before is compared as a whole, spaces
    // included, and what follows is taken line by line, so any change of a column width shows
    // here.
    const size_t ids = run.out.find("AccurateRip disc ID: ");
    ASSERT_NE(ids, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, ids), c.toc);
    std::istringstream rest(run.out.substr(ids));
    std::string accurateRip, cddb, musicBrainz, lookup, more;
    // The lines are read in the order in which they are printed. An added or moved line shifts all
    // that follow and fails the checks on their openings.
    std::getline(rest, accurateRip);
    std::getline(rest, cddb);
    std::getline(rest, musicBrainz);
    std::getline(rest, lookup);
    std::getline(rest, more);
    EXPECT_EQ(more, "CD-Text: none");
    // Last, the drive as the library names it.
    ASSERT_TRUE(std::getline(rest, more));
    EXPECT_EQ(more,
              "drive: D: CDAREADR VIRTUAL CD-ROM 1.00 (simulated; READ CD (0xBE) over SCSI "
              "pass-through; C2 pointers, accurate stream)");
    // Nothing may follow the drive's line, so a new line at the end of toc has to be added to this
    // test too.
    EXPECT_FALSE(std::getline(rest, more)) << run.out;
    EXPECT_EQ(accurateRip.size(), std::string("AccurateRip disc ID: ").size() + 30) << accurateRip;
    EXPECT_EQ(cddb.size(), std::string("CDDB disc ID: ").size() + 8) << cddb;
    EXPECT_TRUE(musicBrainz.starts_with("MusicBrainz disc ID: ")) << musicBrainz;
    // The link has to carry the same ID as the line above it, so the ID is cut from that line
    // behind its colon instead of being written down here.
    EXPECT_EQ(lookup, "MusicBrainz lookup: https://musicbrainz.org/cdtoc/attach?id=" +
                          musicBrainz.substr(musicBrainz.find(": ") + 2) + "&tracks=" + c.tracks)
        << lookup;
    // The ID is a SHA-1 of 20 bytes in Base64, which always comes to 28 characters.
    EXPECT_EQ(musicBrainz.size(), std::string("MusicBrainz disc ID: ").size() + 28);
  }
}

// Ripped files hold the disc's audio from the drive's constant start offset, whatever the
// jitter of some reads, on both transports; the CRC32 printed is that of the file's audio.
// A track is ok only where everything was verified: without overlap no join is.
TEST_F(CdarProgram, RipDeliversTheDiscBitForBitDespiteJitter) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* report;
    int32_t offset;                            // bytes the drive's reads start early
    std::map<uint32_t, std::string> outcomes;  // the start of a track's outcome; else "ok"
  } const cases[] = {
      {"pass-through, a third of the reads up to 700 bytes off, overlap 2",
       {"--sim-jitter", "700", "--sim-jitter-rate", "0.3", "--sim-seed", "4", "--overlap", "2"},
       "READ CD (0xBE) over SCSI pass-through",
       0,
       {}},
      {"ASPI, half the reads up to 75 samples off, overlap 1",
       {"--sim-jitter", "75", "--sim-jitter-unit", "samples", "--sim-jitter-rate", "0.5",
        "--sim-seed", "5", "--sim-transport", "aspi"},
       "READ CD (0xBE) over ASPI",
       0,
       {}},
      {"pass-through, 1000 bytes early, overlap 3, reads of 15 sectors",
       {"--sim-offset", "1000", "--overlap", "3", "--read-size", "15"},
       "over SCSI pass-through",
       1000,
       {}},
      {"ASPI, 600 bytes late",
       {"--sim-offset", "-600", "--sim-transport", "aspi"},
       "over ASPI",
       -600,
       {}},
      {"600 bytes late, no overlap",
       {"--sim-offset", "-600", "--overlap", "0"},
       "over SCSI pass-through",
       -600,
       {{1, "8 unverified joins, the first at LBA 27 (00:00.27 in the track)"},
        {3, "7 unverified joins, the first at LBA 2277 (00:00.27 in the track)"},
        {4, "5 unverified joins, the first at LBA 3587 (00:00.00 in the track)"}}},
  };
  const auto disc = Generate("mixed.cue", kMixedDisc);
  ASSERT_NE(disc, nullptr);
  // These are the audio tracks of kMixedDisc with their sectors. Track 2 holds data and is left
  // out, as it is by a rip without --tracks.
  const std::map<uint32_t, size_t> lengths = {{1, 1500}, {3, 1337}, {4, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases rip into the same folder, so each one needs --force to replace the files of the
    // one before.
    std::vector<std::string> args = {"rip", "--image", "mixed.cue", "--out", "out", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Cdar(args);
    // A rip with unverified joins ends with 1 although every track was read and written, so a
    // script can tell it from a clean one. The bytes are still compared below.
    ASSERT_EQ(run.exitCode, c.outcomes.empty() ? 0 : 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    EXPECT_EQ(Files("out"),
              (std::vector<std::string>{"disc.cue", "rip.json", "rip.log", "track01.wav",
                                        "track03.wav", "track04.wav"}));
    const std::map<uint32_t, TrackLine> lines = TrackLines(run.out);
    for (const auto& [track, sectors] : lengths) {
      SCOPED_TRACE("track " + std::to_string(track));
      char name[32];
      std::snprintf(name, sizeof name, "out/track%02u.wav", track);
      const std::vector<uint8_t> file = ReadBytes(Path(name));
      // The size is asserted before the header and the audio are read, because both use pointers
      // into this buffer and a shorter file would be read past its end.
      ASSERT_EQ(file.size(), kWavHeaderBytes + sectors * kSector);
      ExpectWavHeader(file.data(), static_cast<uint32_t>(sectors * kSector));
      // The audio behind the header is compared with the disc from the track's start. The search
      // of 1000 bytes is just wide enough for the case that starts 1000 bytes early.
      const AudioCheck check =
          CheckAgainstDisc(*disc, disc->Track(track)->start, file.data() + kWavHeaderBytes,
                           file.size() - kWavHeaderBytes, 1000);
      EXPECT_TRUE(check.offsetFound);
      EXPECT_TRUE(check.exact) << "first difference at byte " << check.firstDifference;
      // The offset has to be the drive's own on each track. Jitter that slipped through the
      // joining would show as a different offset or as a difference further on.
      EXPECT_EQ(check.offset, c.offset);
      // The line has to exist before at() is used below, since at() throws on a missing track and
      // would end the test without the program's output.
      ASSERT_EQ(lines.count(track), 1u) << run.out;
      EXPECT_EQ(lines.at(track).sectors, sectors);
      const auto outcome = c.outcomes.find(track);
      EXPECT_EQ(lines.at(track).outcome, outcome == c.outcomes.end() ? "ok" : outcome->second);
      // The printed checksum covers the audio alone. Leaving out the 44 bytes of the header makes
      // it the same for a WAV and a raw file of one track.
      EXPECT_EQ(lines.at(track).crc(),
                Hex(CrcOf(file.data() + kWavHeaderBytes, file.size() - kWavHeaderBytes)));
    }
  }
}

TEST_F(CdarProgram, RawFilesHoldTheBytesAsDeliveredAndWavFilesTheSameAfterTheirHeader) {
  const auto disc = Generate("mixed.cue", kMixedDisc);
  ASSERT_NE(disc, nullptr);
  // The same track is ripped twice, into folders named after the format, so that neither rip
  // overwrites the other's files.
  for (const char* format : {"wav", "raw"}) {
    const RunResult run =
        Cdar({"rip", "--image", "mixed.cue", "--tracks", "3", "--format", format, "--out", format});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_EQ(Files("raw"),
            (std::vector<std::string>{"disc.cue", "rip.json", "rip.log", "track03.raw"}));
  const std::vector<uint8_t> raw = ReadBytes(Path("raw/track03.raw"));
  const std::vector<uint8_t> wav = ReadBytes(Path("wav/track03.wav"));
  // Without a start error the audio is the track itself.
  std::vector<uint8_t> track(1337 * kSector);
  disc->ReadBytes(int64_t{disc->Track(3)->start} * kSector, track.data(), track.size());
  EXPECT_TRUE(raw == track);
  // The lengths have to agree before the comparison, because std::equal takes no end for its
  // second range and trusts that it is long enough.
  ASSERT_EQ(wav.size(), kWavHeaderBytes + raw.size());
  ExpectWavHeader(wav.data(), static_cast<uint32_t>(raw.size()));
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + kWavHeaderBytes));
}

TEST_F(CdarProgram, TrackListsChooseTracksAndBadOnesWriteNothing) {
  Generate("mixed.cue", kMixedDisc);
  struct Case {
    const char* list;
    // A list that cannot be parsed ends with 2, as a usage error known without the disc. A list
    // that reads well but asks for what the disc lacks ends with 1. That is why track 100 gives 2
    // and track 7 gives 1.
    int exitCode;
    std::vector<std::string> files;
    const char* message;  // on standard error
  } const cases[] = {
      {"1,3", 0, {"disc.cue", "rip.json", "rip.log", "track01.wav", "track03.wav"}, ""},
      {"3-4", 0, {"disc.cue", "rip.json", "rip.log", "track03.wav", "track04.wav"}, ""},
      {"4", 0, {"disc.cue", "rip.json", "rip.log", "track04.wav"}, ""},
      {"4,1,4", 0, {"disc.cue", "rip.json", "rip.log", "track01.wav", "track04.wav"}, ""},
      {"1-", 2, {}, "bad track list \"1-\""},
      {"x", 2, {}, "bad track list"},
      {"2", 1, {}, "track 2 is a data track"},
      {"1-3", 1, {}, "track 2 is a data track"},
      {"7", 1, {}, "track 7 does not exist: the disc has tracks 1 to 4"},
      {"1,7", 1, {}, "track 7 does not exist"},
      {"0", 1, {}, "track 0 does not exist: the disc has no audio before track 1"},
      {"100", 2, {}, "bad track list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // The folder is removed first, so that what is found afterwards comes from this case. Files
    // returns an empty list for a folder that does not exist, which suits the refused cases.
    fs::remove_all(Path("out"));
    const RunResult run = Cdar({"rip", "--image", "mixed.cue", "--tracks", c.list, "--out", "out"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A range that runs across the data track is refused as a whole and not shortened: "1-3"
    // leaves not even track 1. The same holds for "1,7", so all tracks are checked before the
    // first file is made.
    EXPECT_EQ(Files("out"), c.files);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(CdarProgram, UsageErrorsExitWithTwoAndOneMessage) {
  Generate("mixed.cue", kMixedDisc);
  const std::vector<std::vector<std::string>> cases = {
      {"rip", "--image", "mixed.cue", "--bogus"},
      {"toc", "--image"},
      {"rip", "--image", "mixed.cue", "--overlap", "two"},
      {"rip", "--image", "mixed.cue", "--tracks", "3-1"},
      {"toc", "--image", "mixed.cue", "--tracks", "1"},
      {"toc", "--sim-jitter", "5"},
      {"frobnicate"},
      {},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const RunResult run = Cdar(args);
    EXPECT_EQ(run.exitCode, 2);
    // Standard output stays empty on a usage error, so a program that reads it never takes a
    // message for a result. The error begins with the program's name and points to the help.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("cdar: ")) << run.err;
    EXPECT_NE(run.err.find("cdar --help"), std::string::npos) << run.err;
  }
  // Help that was asked for is a result, so it goes to standard output and ends with 0, unlike the
  // hint that comes with a usage error.
  const RunResult help = Cdar({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: cdar ")) << help.out;
  const RunResult version = Cdar({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The expected text is put together from the library's version macros, so a new release does not
  // need a change here.
  EXPECT_EQ(version.out, "cdar " + std::to_string(CDAREADER_VERSION_MAJOR) + "." +
                             std::to_string(CDAREADER_VERSION_MINOR) + "." +
                             std::to_string(CDAREADER_VERSION_PATCH) + "\n");
}

TEST_F(CdarProgram, AnImageThatDoesNotParseIsNamedWithItsLine) {
  // The stream is a temporary that closes at the end of the statement, so the sheet is complete on
  // disk before cdar opens it. The bad time stands on its third line, which is the number the
  // message must give.
  std::ofstream(Path("bad.cue")) << "FILE \"bad.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                 << "    INDEX 01 00:xx:00\n";
  // The audio file exists and has one sector, so that a missing file cannot be what the program
  // complains about.
  std::ofstream(Path("bad.bin")) << std::string(kSector, '\0');
  const RunResult bad = Cdar({"toc", "--image", "bad.cue"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "cdar: bad.cue:3: bad time 00:xx:00\n");
  const RunResult missing = Cdar({"rip", "--image", "none.cue", "--out", "out"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "cdar: none.cue: cannot open the CUE sheet\n");
  // The source is opened before the output folder is made, so a mistyped name leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(Path("out")));
}

// generate writes the pregaps asked as INDEX 00 with their silence in the BINARY file, the
// damage as REM DAMAGE, and the disc read back is the disc those options describe.
TEST_F(CdarProgram, GenerateWritesPregapsAsIndex00AndTheDamage) {
  // The layout follows from the lengths. Track 2's pregap starts at 33 + 300 = 333, which is 4 *
  // 75 + 33 and so reads 00:04:33; its audio starts at 483, or 00:06:33, and track 3 at 683, or
  // 00:09:08. A pregap of 0 writes no INDEX 00.
  const std::vector<std::string> options = {"--tracks",
                                            "300,200,150",
                                            "--pregaps",
                                            "33,150,0",
                                            "--content",
                                            "mixed",
                                            "--fade",
                                            "2",
                                            "--damage",
                                            "100-120:0.5,7-7:1",
                                            "--silence",
                                            "400-400",
                                            "--leading-silence",
                                            "1000s,0,3s",
                                            "--seed",
                                            "4"};
  const auto disc = Generate("d.cue", options);
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(ReadText(Path("d.cue")),
            "REM DAMAGE 100-120 0.5\n"
            "REM DAMAGE 7-7 1\n"
            "FILE \"d.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:33\n"
            "  TRACK 02 AUDIO\n    INDEX 00 00:04:33\n    INDEX 01 00:06:33\n"
            "  TRACK 03 AUDIO\n    INDEX 01 00:09:08\n");
  // The pregaps are in the file as well: 33 + 300 + 150 + 200 + 150 = 833 sectors.
  EXPECT_EQ(fs::file_size(Path("d.bin")), 833 * kSector);

  // The same disc is described once more by hand and generated in memory. Comparing it with the
  // image read back tests the options, the writer and the reader of the sheet together.
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 200, 150};
  spec.pregapSectors = {33, 150, 0};
  spec.silentPregaps = {true, true, true};
  spec.audio.content = cdareader::sim::AudioContent::Mixed;
  spec.audio.fadeIn = spec.audio.fadeOut = 1176;
  // The copies are taken after the content and the fades are set, so all three tracks have them.
  // Only the leading silence then differs, 1000 samples on the first track and 3 on the third.
  spec.trackAudio = {spec.audio, spec.audio, spec.audio};
  spec.trackAudio[0].leadingSilence = 1000;
  spec.trackAudio[2].leadingSilence = 3;
  // The end is one past the last sample of sector 400, so the stretch covers exactly 588 samples.
  spec.silence = {{400 * 588, 401 * 588}};
  spec.damage = {{100, 120, 0.5}, {7, 7, 1.0}};
  spec.seed = 4;
  const auto expected = VirtualDisc::Generate(spec);
  EXPECT_EQ(disc->tracks(), expected->tracks());
  EXPECT_EQ(disc->damage(), expected->damage());
  EXPECT_TRUE(DiscAudio(*disc, 0, 833) == DiscAudio(*expected, 0, 833));
  // Sectors 333 to 482 are the pregap of track 2, which must be digital silence although the
  // content around it is mixed.
  const std::vector<uint8_t> pregap = DiscAudio(*disc, 333, 150);
  EXPECT_TRUE(std::all_of(pregap.begin(), pregap.end(), [](uint8_t b) { return b == 0; }));

  // With --pregap-audio the pregaps hold audio, still as INDEX 00.
  std::vector<std::string> withAudio = options;
  withAudio.push_back("--pregap-audio");
  const auto audible = Generate("a.cue", withAudio);
  ASSERT_NE(audible, nullptr);
  // Sound in the pregaps changes no position: starts and lengths are the same as on the silent
  // disc.
  EXPECT_EQ(audible->tracks(), disc->tracks());
  EXPECT_NE(ReadText(Path("a.cue")).find("  TRACK 02 AUDIO\n    INDEX 00 00:04:33\n"),
            std::string::npos);
  const std::vector<uint8_t> heard = DiscAudio(*audible, 333, 150);
  // Mixed content can contain quiet bytes, so the test does not ask for all to be nonzero. More
  // than a quarter of the 352800 bytes is enough to tell sound from silence.
  EXPECT_GT(std::count_if(heard.begin(), heard.end(), [](uint8_t b) { return b != 0; }),
            int64_t{150 * 2352 / 4});
}

// Silence or damage past the disc's end is refused before anything is written.
TEST_F(CdarProgram, GenerateRefusesStretchesPastTheDisc) {
  // A disc of 100 sectors has samples 0 to 58799, so 58800 is the first one outside. In the second
  // case the pregap of 10 sectors counts too, which makes LBA 109 the last, and 110 is refused.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } const cases[] = {
      {{"--tracks", "100", "--silence", "99-58800s"},
       "cdar: --silence reaches sample 58800, past the disc's last sample, 58799 (LBA 99)\n"},
      {{"--tracks", "100", "--pregaps", "10", "--damage", "5-6:0.5,100-110:0.25"},
       "cdar: --damage reaches LBA 110, past the disc's last sector, LBA 109\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"generate", "past.cue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cdar(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.error);
    // Neither half of the image may be left, or a corrected second attempt would be refused
    // because a file exists.
    EXPECT_FALSE(fs::exists(Path("past.cue")));
    EXPECT_FALSE(fs::exists(Path("past.bin")));
  }
  // Up to the last sector is on the disc.
  const auto disc =
      Generate("last.cue", {"--tracks", "100", "--silence", "99-58799s", "--damage", "99-99:0.5"});
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(disc->damage(), (std::vector<cdareader::sim::DiscDamage>{{99, 99, 0.5}}));
  const std::vector<uint8_t> last = DiscAudio(*disc, 99, 1);
  // The silence named a sector for its start and a sample for its end. Together they cover sector
  // 99 completely, so all of its bytes are zero.
  EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CdarProgram, AnExistingFileIsKeptWithoutForce) {
  Generate("mixed.cue", kMixedDisc);
  fs::create_directories(Path("out"));
  // The file in the way belongs to track 3 and not to the first track, so a check made only when a
  // track's turn comes would already have written track 1.
  std::ofstream(Path("out/track03.wav")) << "keep";
  const RunResult refused = Cdar({"rip", "--image", "mixed.cue", "--out", "out"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "cdar: " + (fs::path("out") / "track03.wav").string() +
                             " exists; use --force to overwrite it\n");
  // Checked before any track is read: nothing else was written.
  EXPECT_EQ(Files("out"), std::vector<std::string>{"track03.wav"});
  EXPECT_EQ(ReadText(Path("out/track03.wav")), "keep");

  const RunResult forced = Cdar({"rip", "--image", "mixed.cue", "--out", "out", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  // The four bytes are replaced by a full track: 44 bytes of header and 1337 * 2352 = 3144624 of
  // audio.
  EXPECT_EQ(fs::file_size(Path("out/track03.wav")), kWavHeaderBytes + 1337 * kSector);

  Generate("other.cue", {});
  // The same rule protects an image: running generate a second time on a name just written is
  // refused.
  const RunResult generate = Cdar({"generate", "other.cue"});
  EXPECT_EQ(generate.exitCode, 1);
  EXPECT_NE(generate.err.find("other.cue exists; use --force"), std::string::npos);
}

// A drive whose reads fail often: a track it cannot read fails with the status and the
// address named (in the track) and leaves no file, not even a temporary one, and the rip stops
// there unless told to go on; reading the failed sectors again recovers them.
TEST_F(CdarProgram, ATrackThatFailsLeavesNoFile) {
  const auto disc = Generate("mixed.cue", kMixedDisc);
  ASSERT_NE(disc, nullptr);
  struct Case {
    std::vector<std::string> options;
    bool keepGoing;
    // Whether all tracks succeed depends on the fixed seed and read size below as well as on the
    // retries. Changing the order or number of the reads can change which tracks fail and so upset
    // these expectations.
    bool allOk;
  } const cases[] = {{{"--retries", "0"}, false, false},
                     {{"--retries", "0", "--keep-going"}, true, false},
                     {{"--retries", "3"}, false, true}};
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.options) joined += a + " ";
    SCOPED_TRACE(joined);
    fs::remove_all(Path("out"));
    std::vector<std::string> args = {"rip", "--image",           "mixed.cue", "--out",
                                     "out", "--sim-read-errors", "0.3",       "--sim-seed",
                                     "2",   "--read-size",       "27"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Cdar(args);
    const std::map<uint32_t, TrackLine> lines = TrackLines(run.out);
    // Every audio track has a line, also one that failed or was never begun, so the table alone
    // tells what became of each.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::vector<std::string> files = {"disc.cue", "rip.json", "rip.log"};
    bool allOk = true;
    // It holds the first track that failed, with 0 for none so far. The map is walked in rising
    // track order, which is also the order of the rip, so a later line can be judged by what
    // happened before it.
    uint32_t failedTrack = 0;
    for (const auto& [track, line] : lines) {
      SCOPED_TRACE(track);
      char name[32];
      std::snprintf(name, sizeof name, "track%02u.wav", track);
      if (line.outcome == "ok") {
        // Without --keep-going no track after a failed one may be ok. With it, good tracks may
        // follow.
        EXPECT_TRUE(c.keepGoing || failedTrack == 0) << "read after a failed track";
        files.push_back(name);
        EXPECT_NE(line.crc(), "-");
        continue;
      }
      allOk = false;
      if (!line.outcome.starts_with("failed: ") && !line.outcome.starts_with("not read: ")) {
        // Read to its end but not every sector confirmed (no re-reads): kept, said so.
        files.push_back(name);
        continue;
      }
      // A track without a file has no checksum to show, so all three columns hold a dash.
      EXPECT_EQ(line.sums, (std::vector<std::string>{"-", "-", "-"}));
      if (failedTrack != 0 && !c.keepGoing) {
        EXPECT_EQ(line.outcome, "not read: stopped after track " + std::to_string(failedTrack) +
                                    " failed (--keep-going reads on)");
        continue;
      }
      unsigned lba = 0, m = 0, sec = 0, f = 0;
      // The four numbers are the LBA on the disc and the minutes, seconds and frames within the
      // track. They are read back so that the next checks can hold one against the other.
      ASSERT_EQ(std::sscanf(line.outcome.c_str(),
                            "failed: read error at LBA %u (%u:%u.%u in the track) after 0 retries",
                            &lba, &m, &sec, &f),
                4)
          << line.outcome;
      EXPECT_NE(line.outcome.find(": unspecified failure (E_FAIL, 0x80004005)"), std::string::npos);
      const cdareader::sim::VirtualTrack* t = disc->Track(track);
      EXPECT_GE(lba, t->start);
      // The address must lie inside the track that failed, from its start up to but not including
      // its end. Track is asked by the number and TrackSpan by the number less one.
      EXPECT_LT(lba, t->start + disc->TrackSpan(track - 1));
      // The time is turned back into sectors at 75 to the second, so 00:17.62 would be 17 * 75 +
      // 62 = 1337. It must equal the distance from the track's start to the LBA named beside it.
      EXPECT_EQ((m * 60 + sec) * 75 + f, lba - t->start);
      if (failedTrack == 0) failedTrack = track;
    }
    EXPECT_EQ(allOk, c.allOk) << run.out;
    EXPECT_EQ(run.exitCode, allOk ? 0 : 1);
    // The expected names were gathered in track order behind the three reports. Files returns its
    // names sorted, so these are sorted as well.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Files("out"), files);
    // The log counts the commands the drive failed, which the rip came through.
    if (allOk) {
      const std::string log = ReadText(Path("out/rip.log"));
      EXPECT_EQ(log.find(", failed 0\n"), std::string::npos) << log;
    }
  }
}

// The identity a drive reports decides which read command is used. The drives here need different
// ones, and each has to deliver the same bytes for track 4.
TEST_F(CdarProgram, AVendorChoosesTheReadCommandAndAnUnknownOneFails) {
  const auto disc = Generate("mixed.cue", kMixedDisc);
  ASSERT_NE(disc, nullptr);
  struct Case {
    const char* vendor;
    const char* form;
  } const cases[] = {
      {"PLEXTOR CD-ROM PX-40TS", "vendor READ CD-DA (0xD8)"},
      {"NEC CD-ROM DRIVE:222", "vendor READ CD-DA, 10 bytes (0xD4)"},
      {"MATSHITA CR-588", "vendor READ CD-DA, 12 bytes (0xD4)"},
      {"TOSHIBA XM-6201TA", "READ(10) (0x28)"},
      {"SONY CD-ROM CDU55E", "READ CD (0xBE)"},
  };
  std::vector<uint8_t> track(900 * kSector);
  disc->ReadBytes(int64_t{disc->Track(4)->start} * kSector, track.data(), track.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    const RunResult run = Cdar({"rip", "--image", "mixed.cue", "--tracks", "4", "--format", "raw",
                                "--out", "out", "--force", "--sim-vendor", c.vendor});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The semicolon before the command and the word after it are part of the search, so READ CD is
    // not mistaken for the longer name of a vendor's READ CD-DA.
    EXPECT_NE(run.out.find(std::string("; ") + c.form + " over"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadBytes(Path("out/track04.raw")) == track);
  }
  // An identity that is not known fails when the drive is opened, before there is anything to
  // list, so standard output stays empty and the status is named.
  const RunResult unknown = Cdar({"toc", "--image", "mixed.cue", "--sim-vendor", "NOBODY DRIVE"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(unknown.err.starts_with(
      "cdar: Initialize failed on drive D: unspecified failure (E_FAIL, 0x80004005)\n"))
      << unknown.err;
}

// A disc of data alone has nothing to rip, and cdar says so rather than that it is not ready.
TEST_F(CdarProgram, ADiscOfDataAloneHasNoAudioTrack) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {3000};
  spec.dataTracks = {true};
  // The image is written straight from the spec and not with cdar generate, since this test
  // concerns the reading side alone.
  ASSERT_NE(WriteImage("data", spec), nullptr);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"toc", "--image", "data.cue"},
        std::vector<std::string>{"rip", "--image", "data.cue", "--out", "out"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult run = Cdar(args);
    EXPECT_EQ(run.exitCode, 1);
    // Both commands give the same message, which counts the data tracks so that the user sees the
    // disc was read.
    EXPECT_EQ(run.err, "cdar: no audio track: the disc in drive D holds 1 data track only\n");
  }
}

TEST_F(CdarProgram, ADriveLetterWithoutADriveIsRefused) {
  const RunResult run = Cdar({"toc", "--drive", "Q"});
  EXPECT_EQ(run.exitCode, 1);
  // Just the start of the message is compared. It names the step that failed and the letter asked
  // for, and the status behind it is left open.
  EXPECT_TRUE(run.err.starts_with("cdar: Initialize failed on drive Q: ")) << run.err;
}

TEST_F(CdarProgram, DemoRipsEveryTrackExactly) {
  const RunResult run = Cdar({"demo", "--out", "demo"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 of 3 tracks exact"), std::string::npos) << run.out;
  // The demo writes its tracks and nothing else; the sheet and the logs that a rip leaves beside
  // them are absent.
  EXPECT_EQ(Files("demo"), (std::vector<std::string>{"track01.wav", "track02.wav", "track03.wav"}));
  // A drive like a real one, its offset corrected: every track is the disc's bytes, at offset 0,
  // and the demo says what that took: checks, cache emptied, sectors read again.
  std::set<std::string> offsets;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    uint32_t number = 0;
    std::string length, sectors, crc, offset;
    // The rows of the demo's table are told from its other lines by their indent of four spaces
    // and by a track number as the first word. The fifth word is the offset.
    if (line.starts_with("    ") && words >> number >> length >> sectors >> crc >> offset)
      offsets.insert(offset);
  }
  // Collecting into a set leaves one entry if all rows agree. Should no row be recognised, the set
  // is empty and the comparison fails too, so a changed table cannot pass unseen.
  EXPECT_EQ(offsets, std::set<std::string>{"+0"}) << run.out;
  unsigned commands = 0, checks = 0, emptied = 0, again = 0;
  const size_t took = run.out.find("it took ");
  ASSERT_NE(took, std::string::npos) << run.out;
  // Blanks and the line break in this pattern match any run of white space. The result must be 4,
  // since a changed sentence would leave the later counters at zero.
  ASSERT_EQ(std::sscanf(run.out.c_str() + took,
                        "it took %u read commands: %u of them checked sectors read before, %u "
                        "emptied the\ndrive's cache first, %u sectors",
                        &commands, &checks, &emptied, &again),
            4)
      << run.out;
  // The counts themselves depend on the simulated drive, so each is only required to be above
  // zero: checks were made, the cache was emptied, and sectors were read again.
  EXPECT_GT(checks, 0u);
  EXPECT_GT(emptied, 0u);
  EXPECT_GT(again, 0u);
  // Without the drive's offset corrected the tracks lie elsewhere, and demo says so.
  const RunResult uncorrected = Cdar({"demo", "--read-offset", "0"});
  EXPECT_EQ(uncorrected.exitCode, 1);
  EXPECT_NE(uncorrected.out.find("differs"), std::string::npos) << uncorrected.out;
  // Jitter far beyond the reach of 2 sectors of overlap cannot be corrected, not even by
  // reading again, and demo says so.
  const RunResult beyond = Cdar({"demo", "--sim-jitter", "20000"});
  EXPECT_EQ(beyond.exitCode, 1);
  EXPECT_NE(beyond.out.find("differs"), std::string::npos) << beyond.out;
  // The exit status and the word "differs" could both come from a single track. This makes sure
  // the summary does not claim success at the same time.
  EXPECT_EQ(beyond.out.find("3 of 3 tracks exact"), std::string::npos) << beyond.out;
}

}  // namespace
}  // namespace cdar
