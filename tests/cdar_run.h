// What the end-to-end tests of cdar share: a folder of each test's own, cdar run there (in the
// foreground, or started in the background), images written from generated discs, and rip's
// table read back line by line.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/virtual_disc.h"

namespace cdar::testing {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

// One line of rip's table: number, length, sectors, the checksums (the test pass's CRC32 with
// --verify, the CRC32 of the audio written, AccurateRip v1 and v2), the accuracy and the
// outcome.
struct TrackLine {
  uint32_t number = 0;
  std::string length;
  uint64_t sectors = 0;
  std::vector<std::string> sums;  // 8 hexadecimal digits or "-" each
  std::string accuracy;           // "accurate (confidence 3, v2)", "not checked", ...
  std::string outcome;

  std::string crc() const { return sums.size() >= 3 ? sums[sums.size() - 3] : ""; }
  std::string arv1() const { return sums.size() >= 3 ? sums[sums.size() - 2] : ""; }
  std::string arv2() const { return sums.size() >= 3 ? sums.back() : ""; }
  std::string test() const { return sums.size() == 4 ? sums[0] : ""; }
};

inline std::map<uint32_t, TrackLine> TrackLines(const std::string& out) {
  auto isSum = [](const std::string& word) {
    return word == "-" || (word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) {
                             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                           }));
  };
  std::map<uint32_t, TrackLine> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    TrackLine line;
    if (!(words >> line.number >> line.length >> line.sectors)) continue;
    std::string word;
    std::streampos before = words.tellg();
    while (line.sums.size() < 4 && words >> word && isSum(word)) {
      line.sums.push_back(word);
      before = words.tellg();
    }
    words.clear();
    words.seekg(before);
    std::string rest;
    std::getline(words >> std::ws, rest);
    // The accuracy column: a phrase that ends in its parenthesis, or one of two phrases.
    size_t end = 0;
    if (rest.starts_with("accurate (") || rest.starts_with("not accurate ("))
      end = rest.find(')') + 1;
    else if (rest.starts_with("not in the database"))
      end = std::string("not in the database").size();
    else if (rest.starts_with("not checked"))
      end = std::string("not checked").size();
    line.accuracy = rest.substr(0, end);
    const size_t result = rest.find_first_not_of(' ', end);
    line.outcome = result == std::string::npos ? "" : rest.substr(result);
    lines[line.number] = line;
  }
  return lines;
}

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Each test in a fresh folder of its own, removed at its end.
class CdarFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("cdar_" + std::string(info->test_suite_name()) + "_" +
                                        std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // No rip of a test asks the AccurateRip database unless it names a source; none writes
    // the user's cache.
    setenv("CDAR_ACCURATERIP", "off", 1);
    setenv("CDAR_ACCURATERIP_CACHE", (dir_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // The shell command that runs cdar with args in the test's folder; prefix goes before it
  // (like "ulimit -f 10;"). Its drives.conf is the test's own, config/drives.conf.
  std::string Command(const std::vector<std::string>& args, const std::string& tag,
                      const std::string& prefix = "") const {
    std::string command = "cd " + Quote(dir_.string()) +
                          " && export CDAR_CONFIG_DIR=" + Quote((dir_ / "config").string()) +
                          " && " + prefix + Quote(CDAR_PROGRAM);
    for (const std::string& a : args) command.append(" ").append(Quote(a));
    return command + " >" + tag + ".out 2>" + tag + ".err </dev/null";
  }

  RunResult Collect(int status, const std::string& tag) const {
    RunResult run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(Path(tag + ".out"));
    run.err = ReadText(Path(tag + ".err"));
    fs::remove(Path(tag + ".out"));
    fs::remove(Path(tag + ".err"));
    return run;
  }

  RunResult Cdar(const std::vector<std::string>& args, const std::string& prefix = "") const {
    return Collect(std::system(Command(args, "run", prefix).c_str()), "run");
  }

  // cdar started in the background, its output under tag; Wait collects it.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag) const {
    const std::string command = Command(args, tag, "exec ");
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  RunResult Wait(pid_t pid, const std::string& tag) const {
    int status = 0;
    waitpid(pid, &status, 0);
    return Collect(status, tag);
  }

  // A generated disc written as an image NAME.cue and NAME.bin, read back as the test's view.
  std::shared_ptr<cdareader::sim::VirtualDisc> WriteImage(
      const std::string& name, const cdareader::sim::GeneratedDiscSpec& spec) const {
    std::string error;
    const auto generated = cdareader::sim::VirtualDisc::Generate(spec);
    EXPECT_TRUE(
        generated->WriteImage(Path(name + ".cue").string(), Path(name + ".bin").string(), error))
        << error;
    auto disc = cdareader::sim::VirtualDisc::FromCue(Path(name + ".cue").string(), error);
    EXPECT_NE(disc, nullptr) << error;
    return disc;
  }

  // The names in a folder of the test's, sorted.
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Path(folder), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The disc's bytes of a range, as a drive without a start error delivers them.
  static std::vector<uint8_t> DiscAudio(const cdareader::sim::VirtualDisc& disc, uint32_t lba,
                                        uint32_t sectors) {
    std::vector<uint8_t> audio(size_t{sectors} * cdareader::sim::kSimSectorBytes);
    disc.ReadBytes(int64_t{lba} * cdareader::sim::kSimSectorBytes, audio.data(), audio.size());
    return audio;
  }

  fs::path dir_;
};

}  // namespace cdar::testing
