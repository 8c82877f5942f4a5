#include "system.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include "platform/linux_platform.h"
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

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

// The library's own mapping of letters to CD devices: D:, E:, ... are sr0, sr1, ...
char FirstCdDrive() { return cdareader::LinuxPlatform().DeviceOf('D').empty() ? 0 : 'D'; }

std::string DriveAccessHint(char letter) {
  const std::string node = cdareader::LinuxPlatform().DeviceOf(letter);
  if (node.empty())
    return std::string("no CD device stands for ") + letter + ": (D:, E:, ... are sr0, sr1, ...)";
  if (access(node.c_str(), R_OK) != 0)
    return "this user cannot read " + node +
           "; reading a CD needs read access to its device (on most systems, membership of "
           "the cdrom group)";
  return "";
}

#endif

}  // namespace cdar
