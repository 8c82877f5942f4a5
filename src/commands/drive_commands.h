// The CD command set of one engine object: the command builders (READ TOC, INQUIRY and its
// two tests, MODE SENSE(10) with its reply fix-ups, SET CD SPEED), the choice of the drive's
// READ CD-DA form and the audio read with it, and the state these keep: the read form, how
// MODE SENSE(10) replies arrive, and the speeds to give back at teardown.
//
// Each operation takes an upper-case drive letter of the drive table, sends its command
// blocks through SendCommand or SendDirect and returns true or false, leaving the sense of
// the last command in drives().sense. Retries belong to the callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/drive_letter.h"
#include "transport/drive_access.h"

namespace cdareader {

constexpr uint8_t kCapabilitiesPage = 0x2A;  // CD capabilities and mechanical status
constexpr uint8_t kInquiryBytes = 36;
constexpr uint16_t kMaximumSpeed = 0xFFFF;  // SET CD SPEED: the drive's fastest
// READ CD's sub-channel selection (byte 10) and the bytes each gives after a sector.
constexpr uint8_t kReadCdRawPw = 1;
constexpr uint8_t kReadCdFormattedQ = 2;
constexpr uint32_t kRawPwBytes = 96;
constexpr uint32_t kFormattedQBytes = 16;

// The READ CD-DA form used for audio.
enum class ReadCommandKind : uint8_t {
  Read10 = 0,
  VendorD4Short = 1,
  VendorD4Long = 2,
  VendorD8 = 4,
  MmcReadCd = 6,
  Undetermined = 7,
};

// A row of the vendor table: INQUIRY bytes [start, start + length) equal to text, compared
// byte for byte and case-sensitively, choose kind. A row with a product refinement chooses
// productKind instead when the 13 product bytes from byte 16 equal product.
struct VendorRow {
  size_t start;
  size_t length;
  const char* text;
  ReadCommandKind kind;
  const char* product = nullptr;
  ReadCommandKind productKind = ReadCommandKind::Read10;
};

extern const VendorRow kVendorTable[];
extern const size_t kVendorTableRows;

class DriveCommands {
 public:
  explicit DriveCommands(DriveAccess& drives) : drives_(drives) {}
  DriveCommands(const DriveCommands&) = delete;
  DriveCommands& operator=(const DriveCommands&) = delete;

  DriveAccess& drives() { return drives_; }

  // READ TOC with MSF addresses from track 1, in the given format (0 the table of contents,
  // 1 session information).
  bool ReadToc(char letter, uint8_t format, uint8_t* buffer, uint16_t length);

  // READ TOC format 5, the CD-Text of the lead-in, through SendDirect: its reply may be far
  // longer than the buffered pass-through carries.
  bool ReadCdText(char letter, uint8_t* buffer, uint16_t length);

  // READ SUB-CHANNEL of Q data in a format (2 the media catalogue number, 3 a track's ISRC).
  bool ReadSubChannel(char letter, uint8_t format, uint8_t track, uint8_t* buffer, uint16_t length);

  // Standard INQUIRY data (no vital product data page).
  bool Inquiry(char letter, uint8_t* buffer, uint8_t length);
  // True when INQUIRY succeeds and reports a CD-ROM device (peripheral device type 5).
  bool IsCdRomByInquiry(char letter);
  // True when INQUIRY succeeds and reports a nonzero ANSI version: a SCSI-2 style device.
  bool HasAnsiVersion(char letter);

  // MODE SENSE(10) of a page. On every path that returns true, page byte k stands at
  // buffer[8 + k]. buffer must hold length + 15 bytes.
  bool ModeSense10(char letter, uint8_t page, uint8_t* buffer, uint16_t length);

  // Raises the drive to its maximum read speed; its first successful raise saves the speed
  // it had, for RestoreSpeeds at teardown.
  bool RaiseSpeed(char letter);
  // Gives the drive back its saved read speed.
  bool RestoreSpeed(char letter);
  // Gives every raised drive its saved speed back, in letter order; the first step of the
  // engine object's teardown, before the ASPI manager is unloaded.
  void RestoreSpeeds();

  // Chooses readKind from the capabilities page (READ CD when the drive reports CD-DA
  // command support) or else from the vendor table. True when a form was chosen; false for a
  // failed INQUIRY (readKind keeps its value) or a drive the table does not list (readKind is
  // Read10).
  bool SelectReadCommand(char letter);
  // Byte 5 of the capabilities page (what the drive reads: CD-DA, an accurate stream, C2
  // pointers, ISRC, catalogue number, R-W), in one MODE SENSE(10); -1 when no page came.
  int CapabilityBits(char letter);

  // Reads count audio sectors from lba into buffer (count x 2352 bytes) with the chosen
  // form, straight into the buffer through SendDirect.
  bool ReadSectors(char letter, uint8_t* buffer, uint32_t lba, uint32_t count);
  // READ CD of count sectors with the C2 error pointers: each sector's 2352 bytes followed by
  // its 294 bytes of C2 bits, into buffer (count x 2646 bytes). Only with the READ CD form.
  bool ReadSectorsWithC2(char letter, uint8_t* buffer, uint32_t lba, uint32_t count);

  // READ CD of one sector with its sub-channel after its 2352 bytes: selection 2 the
  // formatted Q (16 bytes), 1 the raw P-W (96 bytes). buffer holds 2352 + those bytes. Sent
  // whatever the audio read form is: drives that read audio otherwise may still know it.
  bool ReadSectorWithSubChannel(char letter, uint8_t* buffer, uint32_t lba, uint8_t selection);
  // READ SUB-CHANNEL format 1, the current position (the Q of the sector last read), with MSF
  // addresses: a 4-byte header and 12 bytes.
  bool ReadCurrentPosition(char letter, uint8_t* buffer, uint16_t length);

  // MODE SENSE(10) replies of drives that are not SCSI-2 style arrive with their own 8-byte
  // header on PassThrough (set by Initialize from the system version).
  bool modeSense10Native = false;
  ReadCommandKind readKind = ReadCommandKind::Undetermined;
  // The capabilities page says the drive reports C2 error pointers (and the READ CD form,
  // which carries them, was chosen).
  bool c2Supported = false;
  // Some drive's read speed was raised; savedSpeed holds, per letter, the speed to restore
  // (0: nothing to restore).
  bool speedRaised = false;
  uint16_t savedSpeed[kDriveLetters] = {};

 private:
  bool SetCdSpeed(char letter, uint16_t speed);

  DriveAccess& drives_;
};

}  // namespace cdareader
