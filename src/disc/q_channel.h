// The Q sub-channel of a disc's sectors: a 12-byte frame per sector (CONTROL and ADR, nine
// bytes of data, a CRC) that says where the sector lies (mode 1: track, index, time in the
// track and on the disc), or carries the catalogue number (mode 2) or an ISRC (mode 3).
// Decoding a frame, its CRC, the frame taken out of raw P-W sub-channel, and the reader that
// asks a drive for the Q of one sector in whichever form the drive answers, found once per
// disc and kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/drive_commands.h"

namespace cdareader {

constexpr size_t kQFrameBytes = 12;

// How the drive gives a sector's Q (CdarTrackIndexes.qForm has the same values).
enum class QForm : uint8_t {
  Unknown = 0,          // not asked yet on this disc
  Formatted = 1,        // READ CD with the formatted Q after the sector
  RawPw = 2,            // READ CD with the raw P-W, Q taken out of bit 6 of its bytes
  CurrentPosition = 3,  // a read of the sector, then READ SUB-CHANNEL's current position
  None = 4,             // the drive answers none of them
};

// A decoded frame. Times are in sectors: relative counts from the track's INDEX 01 (down to
// it in the pregap), absolute from disc time 00:00:00 (LBA 0 is 150).
struct QFrame {
  bool crcOk = false;
  uint8_t control = 0;  // the CONTROL nibble: CDAR_CONTROL_ bits
  uint8_t adr = 0;      // the mode: 1 position, 2 catalogue number, 3 ISRC
  uint8_t track = 0;
  uint8_t index = 0;
  uint32_t relative = 0;
  uint32_t absolute = 0;

  bool HasPosition() const { return crcOk && adr == 1; }
};

// CRC-16 of polynomial x^16 + x^12 + x^5 + 1 from 0, inverted: the value a frame stores in its
// bytes 10 and 11, high byte first, over its bytes 0 to 9.
uint16_t QCrc(const uint8_t* bytes, size_t count);

// Decodes a 12-byte frame; crcOk tells whether its CRC holds. Position fields are filled for
// mode 1 only; a BCD digit above 9 makes the frame's CRC meaningless and crcOk false.
QFrame DecodeQFrame(const uint8_t* frame);

// The Q frame out of 96 bytes of raw P-W: bit 6 of byte i is the frame's bit i, high bit first.
void QFromRawPw(const uint8_t* pw, uint8_t* frame);

// READ SUB-CHANNEL's current position (format 1, MSF) as a frame: the drive checked the CRC.
// False when the reply is no position.
bool DecodeCurrentPosition(const uint8_t* reply, size_t length, QFrame& frame);

// Asks the drive for the Q of single sectors. The first question on a disc tries the forms in
// turn (formatted Q, raw P-W, a read and the current position) and keeps the first the drive
// does not refuse; a frame whose CRC fails is read again, up to kQRetries times. A form that
// has not given one good frame when a sector's reads are all damaged is dropped for the next
// (drives that give the formatted Q without its CRC).
class QReader {
 public:
  static constexpr int kQRetries = 8;

  explicit QReader(DriveCommands& commands) : commands_(commands) {}

  // A new disc: the form is found again, the counts start at 0.
  void Reset();
  // The Q of the sector at lba. False when the drive gives no Q, the read fails, or every
  // frame read was damaged (frame then holds the last, crcOk false).
  bool Read(char letter, uint32_t lba, QFrame& frame);

  QForm form() const { return form_; }
  uint32_t commands() const { return commands_sent_; }  // read commands sent for Q
  uint32_t damaged() const { return damaged_; }         // frames whose CRC failed

 private:
  // One frame in a form; false when the command failed (refused tells whether the drive
  // refused the command's form rather than failing at the sector).
  bool ReadOnce(char letter, uint32_t lba, QForm form, QFrame& frame, bool& refused);

  DriveCommands& commands_;
  QForm form_ = QForm::Unknown;
  bool formProven_ = false;  // the form gave a frame whose CRC held
  size_t nextForm_ = 0;      // the first form of the list not tried yet
  uint32_t commands_sent_ = 0;
  uint32_t damaged_ = 0;
};

}  // namespace cdareader
