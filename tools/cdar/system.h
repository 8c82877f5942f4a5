// The few questions cdar asks the operating system itself; the library answers everything
// else. The only file of the tool that includes system headers.
#pragma once

#include <string>

namespace cdar {

// Whether standard error is a terminal (the progress line is drawn only there).
bool StandardErrorIsTerminal();

// The letter of the first CD drive, or 0 when there is none. On Windows the first letter
// whose root has drive type 5 (DRIVE_CDROM); on Linux D: when a CD device (sr0) exists,
// the letters D:, E:, ... standing for sr0, sr1, ...
char FirstCdDrive();

// Why a drive letter may not be usable, as a hint after the library refused it: on Linux a
// letter with no CD device or a device node that this user cannot read; on the NT family of
// Windows a device this user may not open for pass-through, or the device's failure of the
// pass-through control named with the Windows error. Empty when there is nothing to say (on
// the 95/98 family always).
std::string DriveAccessHint(char letter);

}  // namespace cdar
