// Files and input that cannot hurt the user: two rips into one folder (a lock, temporary files
// of their own), a link at a target, SIGINT, SIGTERM and SIGHUP, a write that fails, and CUE
// sheets and image files that are not what they claim, each refused with its reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cdar_run.h"
#include "flac_writer.h"
#include "system.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;
using cdareader::sim::GeneratedDiscSpec;
using testing::CdarFolder;
using testing::ReadText;
using testing::RunResult;
using testing::TrackLines;

constexpr size_t kSector = 2352;

class CdarFiles : public CdarFolder {
 protected:
  // A disc of silence for rips that must last: its BINARY file is sparse.
  void WriteLongImage(const std::string& name, uint32_t minutesPerTrack, uint32_t tracks) {
    std::string sheet = "FILE \"" + name + ".bin\" BINARY\n";
    for (uint32_t t = 0; t < tracks; ++t) {
      char text[64];
      std::snprintf(text, sizeof text, "  TRACK %02u AUDIO\n    INDEX 01 %02u:00:00\n", t + 1,
                    t * minutesPerTrack);
      sheet += text;
    }
    std::ofstream(Path(name + ".cue")) << sheet;
    { std::ofstream(Path(name + ".bin")); }
    fs::resize_file(Path(name + ".bin"), uint64_t{tracks} * minutesPerTrack * 4500 * kSector);
  }

  // Waits until a temporary file of a track appears in the folder: the rip is under way.
  bool WaitForTemporaryFile(const std::string& folder) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
      for (const std::string& name : Files(folder))
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// While another process holds the folder, cdar writes nothing into it and says who holds it;
// once the folder is free it rips, and leaves no lock file behind.
TEST_F(CdarFiles, AFolderInUseIsRefused) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {200, 150};
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  fs::create_directories(Path("out"));
  {
    std::string error;
    const std::unique_ptr<FolderLock> held = FolderLock::Take(Path("out"), error);
    ASSERT_NE(held, nullptr) << error;
    const RunResult refused = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "cdar: another cdar is writing into out (it holds out/.cdar.lock); "
              "wait until it ends, or choose another folder\n");
    EXPECT_EQ(Files("out"), std::vector<std::string>{".cdar.lock"});
  }
  EXPECT_EQ(Files("out"), std::vector<std::string>{});
  const RunResult run = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"disc.cue", "rip.json", "rip.log",
                                                    "track01.wav", "track02.wav"}));
}

// Two rips into one folder at the same time: one waits for nothing and is refused, or they
// happen one after the other; either way every file is complete and nothing else is left.
TEST_F(CdarFiles, TwoRipsIntoOneFolderNeverHurtEachOther) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {900, 700, 800};
  spec.seed = 5;
  const auto disc = WriteImage("disc", spec);
  ASSERT_NE(disc, nullptr);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::string> args = {"rip", "--image", "disc.cue", "-o",
                                           "out", "-q",      "--force"};
    const pid_t a = Start(args, "a");
    const pid_t b = Start(args, "b");
    const RunResult runs[] = {Wait(a, "a"), Wait(b, "b")};
    size_t ripped = 0;
    for (const RunResult& run : runs) {
      if (run.exitCode == 0) {
        ++ripped;
        continue;
      }
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("another cdar is writing into out"), std::string::npos) << run.err;
    }
    EXPECT_GE(ripped, 1u);
    EXPECT_EQ(Files("out"),
              (std::vector<std::string>{"disc.cue", "rip.json", "rip.log", "track01.wav",
                                        "track02.wav", "track03.wav"}));
    for (uint32_t t = 1; t <= 3; ++t) {
      char name[32];
      std::snprintf(name, sizeof name, "out/track%02u.wav", t);
      const std::string file = ReadText(Path(name));
      const std::vector<uint8_t> audio =
          DiscAudio(*disc, disc->Track(t)->start, spec.trackSectors[t - 1]);
      EXPECT_EQ(file.size(), kWavHeaderBytes + audio.size());
      EXPECT_TRUE(file.compare(kWavHeaderBytes, std::string::npos,
                               std::string(audio.begin(), audio.end())) == 0);
    }
  }
}

// Two writers of one target, as two rips would be without the lock: each writes a file of its
// own; the second's commit leaves the first's file alone unless told to replace it.
TEST_F(CdarFiles, TwoWritersOfOneTargetKeepTheirOwnFiles) {
  const fs::path target = Path("track01.raw");
  TrackFile first(target, OutputFormat::Raw);
  TrackFile second(target, OutputFormat::Raw);
  std::string error;
  ASSERT_TRUE(first.Open(error)) << error;
  ASSERT_TRUE(second.Open(error)) << error;
  EXPECT_NE(first.temporary(), second.temporary());
  ASSERT_TRUE(first.Write(reinterpret_cast<const uint8_t*>("first"), 5, error));
  ASSERT_TRUE(second.Write(reinterpret_cast<const uint8_t*>("second"), 6, error));
  ASSERT_TRUE(first.Commit(error)) << error;
  EXPECT_FALSE(second.Commit(error));
  EXPECT_EQ(error, target.string() + " appeared while the track was read; it is kept, and " +
                       second.temporary().string() + " is removed");
  EXPECT_EQ(ReadText(target), "first");

  TrackFile replacing(target, OutputFormat::Raw, {}, true);
  ASSERT_TRUE(replacing.Open(error));
  ASSERT_TRUE(replacing.Write(reinterpret_cast<const uint8_t*>("third"), 5, error));
  ASSERT_TRUE(replacing.Commit(error)) << error;
  EXPECT_EQ(ReadText(target), "third");
}

// A link at a target is something there, even one that leads nowhere: kept without --force,
// replaced by the file (not followed) with it.
TEST_F(CdarFiles, ALinkAtATargetCountsAsExisting) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {200};
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  fs::create_directories(Path("out"));
  fs::create_symlink("nowhere/at/all", Path("out/track01.wav"));
  const RunResult refused = Cdar({"rip", "--image", "disc.cue", "-o", "out"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "cdar: out/track01.wav exists; use --force to overwrite it\n");
  EXPECT_TRUE(fs::is_symlink(Path("out/track01.wav")));
  const RunResult forced = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_FALSE(fs::is_symlink(Path("out/track01.wav")));
  EXPECT_EQ(fs::file_size(Path("out/track01.wav")), kWavHeaderBytes + 200 * kSector);
  EXPECT_FALSE(fs::exists(Path("out/nowhere")));
}

// SIGTERM and SIGHUP stop a rip as Ctrl-C does: the track being read is said to be
// interrupted, its temporary file is gone, the folder's lock released, the tracks after it
// not read; the tracks before it are complete.
TEST_F(CdarFiles, TerminationAndHangUpCleanUpAsAnInterruptDoes) {
  WriteLongImage("long", 30, 3);
  // FLAC keeps an hour of silence small; raw where the build has no FLAC.
  const char* format = FlacWriter::Available() ? "flac" : "raw";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(Path("out"));
    const pid_t pid = Start(
        {"rip", "--image", "long.cue", "-o", "out", "-q", "-f", format, "--compression-level", "0"},
        "rip");
    ASSERT_TRUE(WaitForTemporaryFile("out"));
    ASSERT_EQ(kill(pid, signal), 0);
    const RunResult run = Wait(pid, "rip");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = TrackLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::vector<std::string> files = {"disc.cue", "rip.json", "rip.log"};
    const char* expected = "ok";
    for (const auto& [number, line] : lines) {
      if (line.outcome == "failed: interrupted") {
        EXPECT_STREQ(expected, "ok");
        expected = "not read: interrupted";
        continue;
      }
      EXPECT_EQ(line.outcome, expected);
      if (line.outcome == "ok") files.push_back("track0" + std::to_string(number) + "." + format);
    }
    EXPECT_STREQ(expected, "not read: interrupted") << run.out;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Files("out"), files);
  }
}

// A write that fails says why, here a file larger than the process may write; the track
// leaves no file.
TEST_F(CdarFiles, AWriteErrorNamesItsCause) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {300};
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  // Files of at most 200 blocks of 512 bytes; the signal that would end the process ignored,
  // so that the write fails with EFBIG.
  const RunResult run =
      Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q"}, "trap '' XFSZ; ulimit -f 200; ");
  EXPECT_EQ(run.exitCode, 1);
  const auto lines = TrackLines(run.out);
  ASSERT_EQ(lines.count(1), 1u) << run.out;
  EXPECT_TRUE(lines.at(1).outcome.starts_with("failed: cannot write out/.track01.wav."))
      << lines.at(1).outcome;
  EXPECT_TRUE(lines.at(1).outcome.ends_with(".part: " + ErrorText(EFBIG))) << lines.at(1).outcome;
  EXPECT_NE(run.err.find("cdar: track 1 failed: cannot write out/.track01.wav."), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(ErrorText(EFBIG)), std::string::npos) << run.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"disc.cue", "rip.json", "rip.log"}));
}

// A reader of the output that has gone away (cdar rip | head -1) ends the printing, not the
// rip: its standard output is a pipe whose reading end is closed before it starts, so every
// line it prints fails; the rip still writes every track, the sheet and the log, and exits
// as the rip went.
TEST_F(CdarFiles, AClosedOutputEndsOnlyThePrinting) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 200};
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const std::string command = "cd " + testing::Quote(Path("").string()) + " && exec " +
                              testing::Quote(CDAR_PROGRAM) +
                              " rip --image disc.cue -o out 2>run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(Path("run.err"));
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"disc.cue", "rip.json", "rip.log",
                                                    "track01.wav", "track02.wav"}));
}

// Sheets and the files they name as they should not be, through cdar: each refused with one
// line naming the sheet, the line and what is wrong (control characters escaped), nothing on
// standard output, exit status 1. The last row's BINARY file shrinks while it is ripped.
TEST_F(CdarFiles, StrictSheetsThroughCdar) {
  const std::string d10(10 * kSector, '\x11');
  const std::string t1 = "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  enum class Make { Nothing, Directory, Fifo };
  struct Case {
    const char* name;
    std::string sheetName;
    std::string sheet;  // written unless make says otherwise
    Make makeSheet;
    Make makeBin;  // d.bin: the 10 sectors above, or this
    std::string error;
  } const cases[] = {
      {"an index number of a letter and digits", "d.cue",
       "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX z01 00:00:00\n", Make::Nothing,
       Make::Nothing, "d.cue:3: bad index number z01"},
      {"INDEX 00 after INDEX 01", "d.cue", t1 + "    INDEX 00 00:00:02\n", Make::Nothing,
       Make::Nothing, "d.cue:4: INDEX 00 after INDEX 01 of track 1; INDEX 00 comes first"},
      {"a track that starts before the one before it", "d.cue",
       t1 + "  TRACK 02 AUDIO\n    INDEX 01 00:00:06\n  TRACK 03 AUDIO\n    INDEX 01 00:00:04\n",
       Make::Nothing, Make::Nothing,
       "d.cue:6: track 3 starts at 00:00:04, not after track 2 (00:00:06)"},
      {"sessions that go back after a track", "d.cue",
       t1 + "REM SESSION 02\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\nREM SESSION 01\n",
       Make::Nothing, Make::Nothing,
       "d.cue:7: session 1 after session 2; sessions count up by one"},
      {"a sheet over 1 MB", "big.cue", t1 + std::string(1 << 20, '\n'), Make::Nothing,
       Make::Nothing,
       "big.cue: " + std::to_string(t1.size() + (1 << 20)) +
           " bytes, more than a CUE sheet holds (1 MB)"},
      {"a directory as the sheet", "dir.cue", "", Make::Directory, Make::Nothing,
       "dir.cue: is a directory, not a CUE sheet"},
      {"a FIFO as the sheet", "fifo.cue", "", Make::Fifo, Make::Nothing,
       "fifo.cue: is a FIFO, not a CUE sheet"},
      {"a device as the sheet", "/dev/null", "", Make::Nothing, Make::Nothing,
       "/dev/null: is a device, not a CUE sheet"},
      {"a directory as the BINARY file", "d.cue", t1, Make::Nothing, Make::Directory,
       "d.cue:1: BINARY file d.bin is a directory, not a file"},
      {"a FIFO as the BINARY file", "d.cue", t1, Make::Nothing, Make::Fifo,
       "d.cue:1: BINARY file d.bin is a FIFO, not a file"},
      {"a device as the BINARY file", "d.cue",
       "FILE \"/dev/zero\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", Make::Nothing,
       Make::Nothing, "d.cue:1: BINARY file /dev/zero is a device, not a file"},
      {"a control character in a line, escaped", "d.cue", "TITLE \"a\x1B[2J\"\n" + t1,
       Make::Nothing, Make::Nothing, "d.cue:1: control character \\x1B in the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"d.cue", "d.bin", "big.cue", "dir.cue", "fifo.cue"})
      fs::remove_all(Path(name));
    if (c.makeSheet == Make::Directory) fs::create_directories(Path(c.sheetName));
    if (c.makeSheet == Make::Fifo) {
      ASSERT_EQ(mkfifo(Path(c.sheetName).c_str(), 0600), 0);
    }
    if (c.makeSheet == Make::Nothing && !c.sheet.empty())
      std::ofstream(Path(c.sheetName)) << c.sheet;
    if (c.makeBin == Make::Nothing) std::ofstream(Path("d.bin"), std::ios::binary) << d10;
    if (c.makeBin == Make::Directory) fs::create_directories(Path("d.bin"));
    if (c.makeBin == Make::Fifo) {
      ASSERT_EQ(mkfifo(Path("d.bin").c_str(), 0600), 0);
    }
    const RunResult run = Cdar({"toc", "--image", c.sheetName});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cdar: " + c.error + "\n");
  }

  // A BINARY file cut short while it is ripped: the sectors it no longer holds are a read
  // error, the track fails and leaves no file.
  WriteLongImage("shrinking", 20, 2);
  const pid_t pid = Start({"rip", "--image", "shrinking.cue", "-o", "out", "-q", "-f", "raw",
                           "--retries", "1", "--keep-going"},
                          "rip");
  ASSERT_TRUE(WaitForTemporaryFile("out"));
  fs::resize_file(Path("shrinking.bin"), 1000 * kSector);
  const RunResult run = Wait(pid, "rip");
  EXPECT_EQ(run.exitCode, 1);
  const auto lines = TrackLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (const auto& [number, line] : lines)
    EXPECT_TRUE(line.outcome.starts_with("failed: read error at LBA ")) << line.outcome;
  EXPECT_NE(lines.at(1).outcome.find(" after 1 retry: unspecified failure (E_FAIL, 0x80004005)"),
            std::string::npos)
      << lines.at(1).outcome;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"disc.cue", "rip.json", "rip.log"}));
}

// Rips of a disc into one folder in parts: the sheet names only the files in the folder and
// says which tracks are left out; a later rip adds to the log; --resume keeps what an earlier
// rip finished (its log says ok and the file holds that audio), reads the rest again (a file
// whose audio was damaged since among them), and refuses a folder of another disc.
TEST_F(CdarFiles, RipsInPartsAndResumedNameWhatTheFolderHolds) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {400, 300, 350};
  spec.seed = 31;
  ASSERT_NE(WriteImage("disc", spec), nullptr);
  const RunResult whole = Cdar({"rip", "--image", "disc.cue", "-o", "whole", "-q"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;

  const RunResult second = Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "-t", "2"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  std::string sheet = ReadText(Path("out/disc.cue"));
  EXPECT_EQ(sheet.find("track01.wav"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("track03.wav"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("FILE \"track02.wav\" WAVE\n  TRACK 02 AUDIO"), std::string::npos);
  EXPECT_NE(sheet.find("REM track 1 is left out"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("REM track 3 is left out"), std::string::npos) << sheet;

  // A later part, replacing what it must: the log keeps the earlier part's track.
  const RunResult third =
      Cdar({"rip", "--image", "disc.cue", "-o", "out", "-q", "-t", "3", "--force"});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  std::string log = ReadText(Path("out/rip.log"));
  EXPECT_NE(log.find("\ntrack 02\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\ntrack 03\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nlater rip of the same disc, "), std::string::npos);
  sheet = ReadText(Path("out/disc.cue"));
  EXPECT_NE(sheet.find("track02.wav"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("track03.wav"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("REM track 1 is left out"), std::string::npos) << sheet;

  // Track 3's audio damaged since: resumed, only track 2 is kept.
  {
    std::fstream file(Path("out/track03.wav"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(44 + 1000);
    file.put('\x5A');
  }
  const RunResult resumed = Cdar({"rip", "--image", "disc.cue", "-o", "out", "--resume"});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  const auto lines = TrackLines(resumed.out);
  ASSERT_EQ(lines.size(), 3u) << resumed.out;
  EXPECT_TRUE(lines.at(2).outcome.starts_with("ok (kept from the earlier rip")) << resumed.out;
  EXPECT_EQ(lines.at(1).outcome, "ok");
  EXPECT_EQ(lines.at(3).outcome, "ok");
  for (const char* name : {"track01.wav", "track02.wav", "track03.wav"})
    EXPECT_EQ(ReadText(Path(std::string("out/") + name)),
              ReadText(Path(std::string("whole/") + name)))
        << name;
  sheet = ReadText(Path("out/disc.cue"));
  EXPECT_EQ(sheet.find("left out"), std::string::npos) << sheet;
  EXPECT_EQ(sheet, ReadText(Path("whole/disc.cue")));

  // Another disc's folder has nothing to resume.
  spec.seed = 32;
  spec.trackSectors = {500, 300};
  ASSERT_NE(WriteImage("other", spec), nullptr);
  const RunResult other = Cdar({"rip", "--image", "other.cue", "-o", "out", "-q", "--resume"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("is not the log of a rip of this disc"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace cdar
