#include "system.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>
#endif

namespace cdar {

#if defined(_WIN32)

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

char FirstCdDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_CDROM) return letter;
  }
  return 0;
}

std::string DriveAccessHint(char letter) {
  // SCSI pass-through opens the device for reading and writing, which needs administrator
  // rights on Windows 2000 and later.
  const char device[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
  const HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return "";
  }
  if (GetLastError() == ERROR_ACCESS_DENIED)
    return std::string("this user cannot open ") + device +
           " for reading and writing; SCSI pass-through needs administrator rights";
  return "";
}

#else

namespace {

constexpr char kFirstCdLetter = 'D';
constexpr const char* kBlockClassDir = "/sys/class/block";

// The CD devices sr0, sr1, ... in the order of their numbers: the letters D:, E:, ...
std::vector<std::string> CdDevices() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kBlockClassDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
        name.find_first_not_of("0123456789", 2) == std::string::npos)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::strtoul(a.c_str() + 2, nullptr, 10) < std::strtoul(b.c_str() + 2, nullptr, 10);
  });
  return names;
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

char FirstCdDrive() { return CdDevices().empty() ? 0 : kFirstCdLetter; }

std::string DriveAccessHint(char letter) {
  const std::vector<std::string> devices = CdDevices();
  const int index = letter - kFirstCdLetter;
  if (index < 0 || index >= static_cast<int>(devices.size()))
    return std::string("no CD device stands for ") + letter + ": (D:, E:, ... are sr0, sr1, ...)";
  const std::string node = "/dev/" + devices[static_cast<size_t>(index)];
  if (access(node.c_str(), R_OK) != 0)
    return "this user cannot read " + node +
           "; reading a CD needs read access to its device (on most systems, membership of "
           "the cdrom group)";
  return "";
}

#endif

}  // namespace cdar
