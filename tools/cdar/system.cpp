#include "system.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cstddef>

#include "platform/request_layouts.h"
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

namespace {

constexpr DWORD kIoctlScsiPassThrough = 0x4D004;  // IOCTL_SCSI_PASS_THROUGH

// A Windows error in the system's words and its number: "Access is denied (error 5)".
std::string SystemError(DWORD error) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  return (length > 0 ? std::string(text, length) : std::string("unknown error")) + " (error " +
         std::to_string(error) + ")";
}

bool NtFamily() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

// On the NT family the library reaches a drive through its device path and the SCSI
// pass-through controls; the 95/98 family has no such path (an ASPI manager serves it), so
// nothing is said there. The device is opened as the library opens it, and a TEST UNIT READY
// is sent through the buffered control: a failure is named with the Windows error.
std::string DriveAccessHint(char letter) {
  if (!NtFamily()) return "";
  const char device[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
  const HANDLE handle =
      CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Reading and writing, as SCSI pass-through needs, takes administrator rights.
    if (error == ERROR_ACCESS_DENIED)
      return std::string("this user cannot open ") + device +
             " for reading and writing; SCSI pass-through needs administrator rights";
    return std::string(device) + " does not open: " + SystemError(error);
  }
  namespace pt = cdareader::pass_through;
  pt::BufferedRequest request{};
  request.header.length = sizeof request.header;
  request.header.cdbLength = 6;  // TEST UNIT READY: six bytes of zeros
  request.header.senseInfoLength = pt::kSenseAreaBytes;
  request.header.dataIn = 1;  // data in, of length 0
  request.header.timeOutValue = 10;
  request.header.senseInfoOffset = offsetof(pt::BufferedRequest, sense);
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(handle, kIoctlScsiPassThrough, &request, sizeof request.header, &request,
                      offsetof(pt::BufferedRequest, data), &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (ok) return "";
  return std::string("IOCTL_SCSI_PASS_THROUGH (TEST UNIT READY) on ") + device +
         " failed: " + SystemError(error);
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
