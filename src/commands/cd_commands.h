// CD command builders: READ TOC, INQUIRY and its two tests, MODE SENSE(10) with its reply
// fix-ups, and SET CD SPEED. Each takes an upper-case drive letter of the drive table, sends
// one command block through SendCommand and returns 1 or 0, leaving the sense in drives.sense.
#pragma once

#include <cstdint>

#include "transport/drive_access.h"

namespace cdareader {

constexpr uint8_t kCapabilitiesPage = 0x2A;  // CD capabilities and mechanical status
constexpr uint16_t kInquiryBytes = 36;
constexpr uint16_t kMaximumSpeed = 0xFFFF;  // SET CD SPEED: the drive's fastest

// READ TOC with MSF addresses from track 1, in the given format.
bool ReadToc(DriveAccess& drives, char letter, uint8_t format, uint8_t* buffer, uint16_t length);

// Standard INQUIRY data (no vital product data page).
bool Inquiry(DriveAccess& drives, char letter, uint8_t* buffer, uint8_t length);

// 1 when INQUIRY succeeds and reports a CD-ROM device (peripheral device type 5).
bool IsCdRomByInquiry(DriveAccess& drives, char letter);

// 1 when INQUIRY succeeds and reports a nonzero ANSI version: a SCSI-2 style device.
bool HasAnsiVersion(DriveAccess& drives, char letter);

// MODE SENSE(10) of a page. On every path that returns 1, page byte k stands at
// buffer[8 + k]. buffer must hold length + 15 bytes.
bool ModeSense10(DriveAccess& drives, char letter, uint8_t page, uint8_t* buffer,
                 uint16_t length);

// Raises the drive to its maximum read speed; its first successful raise saves the speed it
// had, for RestoreSpeed at teardown.
bool RaiseSpeed(DriveAccess& drives, char letter);

// Gives the drive back its saved read speed.
bool RestoreSpeed(DriveAccess& drives, char letter);

}  // namespace cdareader
