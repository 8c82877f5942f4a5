// cdar: lists the tracks of an audio CD and rips them to WAV, raw or FLAC files, from a real
// drive or from a simulated drive holding a disc image; `cdar demo` shows the jitter
// correction on a generated disc.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "system.h"

namespace {

// Runs the command the arguments (UTF-8) name; returns the exit status.
int Run(const std::vector<std::string>& args) {
  using namespace cdar;
  UseUtf8Output();
  Options options;
  std::string error;
  if (!ParseArguments(args, options, error)) {
    PrintError(error);
    std::fprintf(stderr, "run \"cdar --help\" for the usage\n");
    return kExitUsage;
  }
  InstallInterruptHandler();
  try {
    switch (options.command) {
      case Command::Toc:
        return RunToc(options);
      case Command::Rip:
        return RunRip(options);
      case Command::Demo:
        return RunDemo(options);
      case Command::Generate:
        return RunGenerate(options);
      case Command::OffsetFind:
        return RunOffsetFind(options);
      case Command::Drives:
        return RunDrives(options);
      case Command::Version:
        std::printf("%s\n", VersionText().c_str());
        return kExitSuccess;
      case Command::Help:
      case Command::None:
        break;
    }
    std::fputs(UsageText(), stdout);
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Memory or the file system gave out; the temporary files are gone with their owners.
    PrintError(std::string("stopped: ") + e.what());
    return kExitFailure;
  }
}

}  // namespace

#if defined(_WIN32)
// Entered through mingw's -municode, so that the arguments come as UTF-16, whatever the code
// page (a name in Greek or Japanese does not survive an ANSI command line in Western Europe).
int wmain(int argc, wchar_t** argv) { return Run(cdar::Utf8Arguments(argc, argv)); }
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
