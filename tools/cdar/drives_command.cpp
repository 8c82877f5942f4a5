// cdar drives: every CD drive the system has (or the simulated one of an image), each opened
// through the library and named as it names itself.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "ripping.h"
#include "source.h"
#include "system.h"

namespace cdar {
namespace {

void PrintDrive(const CdDrive& drive, const Source* source, const std::string& error) {
  std::string line = std::string(1, drive.letter) + ":";
  if (!drive.device.empty()) line += "  " + drive.device;
  if (source != nullptr) {
    CdarDriveInfo info;
    if (source->DriveInfo(info)) {
      std::printf("%s  %s %s %s\n    %s\n", line.c_str(), info.vendor, info.product, info.revision,
                  DriveAbilities(info).c_str());
      return;
    }
  }
  // Without a disc the library opens no drive: the system's name for it, and why.
  const std::string model = DriveModel(drive.letter);
  std::printf("%s  %s\n    not opened: %s\n", line.c_str(),
              model.empty() ? "(vendor and model not known)" : model.c_str(), error.c_str());
}

}  // namespace

int RunDrives(const Options& options) {
  std::string error;
  if (!options.imagePath.empty()) {
    std::unique_ptr<Source> source = OpenSource(options, error);
    if (source == nullptr) {
      PrintError(error);
      return kExitFailure;
    }
    CdDrive simulated{source->letter(), "simulated, holding " + options.imagePath};
    PrintDrive(simulated, source.get(), "");
    return kExitSuccess;
  }
  const std::vector<CdDrive> drives = CdDrives();
  if (drives.empty()) {
    PrintError("no CD drive found");
    return kExitFailure;
  }
  for (const CdDrive& drive : drives) {
    error.clear();
    std::unique_ptr<Source> source = Source::OpenDrive(drive.letter, error);
    PrintDrive(drive, source.get(), error);
  }
  return kExitSuccess;
}

}  // namespace cdar
