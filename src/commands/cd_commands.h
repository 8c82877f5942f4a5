// CD command builders: READ TOC, INQUIRY and its two tests, MODE SENSE(10) with its reply
// fix-ups, and SET CD SPEED. Each takes an upper-case drive letter of the drive table, sends
// one command block through SendCommand and returns 1 or 0, leaving the sense in drives.sense.
#pragma once

#include <cstdint>

#include "transport/drive_access.h"

namespace cdareader {

bool RestoreSpeed(DriveAccess& drives, char letter);

}  // namespace cdareader
