#include "commands/cd_commands.h"

#include <cstring>

#include "base/bytes.h"

namespace cdareader {
namespace {

constexpr uint8_t kReadTocOpcode = 0x43;
constexpr uint8_t kInquiryOpcode = 0x12;
constexpr uint8_t kModeSense10Opcode = 0x5A;
constexpr uint8_t kSetCdSpeedOpcode = 0xBB;
constexpr uint8_t kMsfAddresses = 0x02;
constexpr uint8_t kDisableBlockDescriptors = 0x08;  // DBD
constexpr uint8_t kCdRomDevice = 5;
constexpr uint8_t kModeSenseHeaderBytes = 8;

constexpr int kSpeedQueryAttempts = 10;
// Reaches page byte 15 (the current read speed) behind the 8-byte header, with room to
// spare for a reply that arrives behind a 4-byte header.
constexpr uint16_t kSpeedQueryLength = 32;
constexpr size_t kCurrentReadSpeedByte = kModeSenseHeaderBytes + 14;
constexpr size_t kReplyBufferBytes = 256;

// SET CD SPEED with a read speed, in the shared command block.
bool SetCdSpeed(DriveAccess& drives, char letter, uint16_t speed) {
  std::memset(drives.cdb, 0, sizeof drives.cdb);
  drives.cdb[0] = kSetCdSpeedOpcode;
  PutBe16(drives.cdb, 2, speed);
  return drives.SendCommand(letter, nullptr, 0, drives.cdb, 12, TransferDirection::NoData);
}

}  // namespace

bool ReadToc(DriveAccess& drives, char letter, uint8_t format, uint8_t* buffer,
             uint16_t length) {
  uint8_t cdb[12] = {};  // READ TOC
  cdb[0] = kReadTocOpcode;
  cdb[1] = kMsfAddresses;
  cdb[6] = 1;  // starting track
  PutBe16(cdb, 7, length);
  cdb[9] = format;
  return drives.SendCommand(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
}

bool Inquiry(DriveAccess& drives, char letter, uint8_t* buffer, uint8_t length) {
  uint8_t cdb[6] = {};  // INQUIRY
  cdb[0] = kInquiryOpcode;
  cdb[4] = length;
  return drives.SendCommand(letter, buffer, length, cdb, 6, TransferDirection::DataIn);
}

bool IsCdRomByInquiry(DriveAccess& drives, char letter) {
  uint8_t reply[kInquiryBytes] = {};
  return Inquiry(drives, letter, reply, kInquiryBytes) && (reply[0] & 0x1F) == kCdRomDevice;
}

bool HasAnsiVersion(DriveAccess& drives, char letter) {
  uint8_t reply[kInquiryBytes] = {};
  return Inquiry(drives, letter, reply, kInquiryBytes) && (reply[2] & 0x07) != 0;
}

bool ModeSense10(DriveAccess& drives, char letter, uint8_t page, uint8_t* buffer,
                 uint16_t length) {
  const bool compliant = drives.SlotOf(letter).scsiCompliant != 0;
  std::memset(drives.cdb, 0, sizeof drives.cdb);  // MODE SENSE(10), current values
  drives.cdb[0] = kModeSense10Opcode;
  drives.cdb[1] = compliant ? kDisableBlockDescriptors : 0;
  drives.cdb[2] = page;
  PutBe16(drives.cdb, 7, length);

  bool ok;
  if (compliant) {
    // SCSI-2 drives get room for 8 bytes more than asked for: some send a block descriptor
    // although DBD is set. One of 1 to 8 bytes is removed, so the page follows the header.
    ok = drives.SendCommand(letter, buffer, length + 8u, drives.cdb, 10, TransferDirection::DataIn);
    const uint8_t descriptor = buffer[7];
    if (ok && descriptor >= 1 && descriptor <= 8) {
      for (int i = kModeSenseHeaderBytes; i < length + 7; ++i) buffer[i] = buffer[i + descriptor];
    }
  } else {
    ok = drives.SendCommand(letter, buffer, length, drives.cdb, 10, TransferDirection::DataIn);
  }
  if (!ok) return false;

  // Older NT systems deliver the replies of ATAPI drives behind the 4-byte header of
  // MODE SENSE(6): move the page down and rebuild the 8-byte header in front of it.
  if (drives.transport == TransportKind::PassThrough && !compliant &&
      drives.modeSense10Native == 0) {
    for (int i = length - 1; i >= 4; --i) buffer[i] = buffer[i - 4];
    if (length >= 4) {
      buffer[3] = 0;
      buffer[2] = buffer[1];
      buffer[1] = buffer[0];
      buffer[0] = 0;
    }
  }
  return true;
}

bool RaiseSpeed(DriveAccess& drives, char letter) {
  uint16_t& saved = drives.savedSpeed[letter - 'A'];
  const uint16_t savedBefore = saved;
  uint16_t prior = 0;
  if (savedBefore == 0) {
    uint8_t reply[kReplyBufferBytes] = {};
    for (int attempt = 0; attempt < kSpeedQueryAttempts; ++attempt) {
      if (ModeSense10(drives, letter, kCapabilitiesPage, reply, kSpeedQueryLength)) {
        prior = GetBe16(reply, kCurrentReadSpeedByte);
        break;
      }
    }
  }
  if (!SetCdSpeed(drives, letter, kMaximumSpeed)) return false;
  if (savedBefore == 0) {
    saved = prior;
    drives.speedRaised = 1;
  }
  return true;
}

bool RestoreSpeed(DriveAccess& drives, char letter) {
  return SetCdSpeed(drives, letter, drives.savedSpeed[letter - 'A']);
}

}  // namespace cdareader
