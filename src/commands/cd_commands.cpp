// The command builders other than the audio read: READ TOC, INQUIRY and its two tests,
// MODE SENSE(10) with its reply fix-ups, and SET CD SPEED with the speeds it saves.
#include <cstring>

#include "base/bytes.h"
#include "commands/drive_commands.h"
#include "commands/opcodes.h"

namespace cdareader {
namespace {

constexpr uint8_t kMsfAddresses = 0x02;
constexpr uint8_t kSubQ = 0x40;                     // READ SUB-CHANNEL: return Q data
constexpr uint8_t kCdTextFormat = 5;                // READ TOC: the CD-Text of the lead-in
constexpr uint8_t kDisableBlockDescriptors = 0x08;  // DBD
constexpr uint8_t kCdRomDevice = 5;
constexpr uint8_t kModeSenseHeaderBytes = 8;
constexpr uint8_t kMaxBlockDescriptorBytes = 8;  // removed from a SCSI-2 drive's reply

constexpr int kSpeedQueryAttempts = 10;
// Reaches page byte 15 (the current read speed) behind the 8-byte header, with room to
// spare for a reply that arrives behind a 4-byte header.
constexpr uint16_t kSpeedQueryLength = 32;
constexpr size_t kCurrentReadSpeedByte = kModeSenseHeaderBytes + 14;
constexpr size_t kReplyBufferBytes = 256;

}  // namespace

// The format goes into byte 2 as MMC has it and, for the formats older drives know (0 to 3),
// also into the two high bits of byte 9 where those drives look for it.
bool DriveCommands::ReadToc(char letter, uint8_t format, uint8_t* buffer, uint16_t length) {
  uint8_t cdb[12] = {};  // READ TOC
  cdb[0] = kReadTocOpcode;
  cdb[1] = kMsfAddresses;
  cdb[2] = format & 0x0F;
  cdb[6] = 1;  // starting track
  PutBe16(cdb, 7, length);
  cdb[9] = format < 4 ? static_cast<uint8_t>(format << 6) : 0;
  return drives_.SendCommand(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
}

bool DriveCommands::ReadCdText(char letter, uint8_t* buffer, uint16_t length) {
  uint8_t cdb[10] = {};  // READ TOC, format 5 (CD-Text)
  cdb[0] = kReadTocOpcode;
  cdb[2] = kCdTextFormat;
  PutBe16(cdb, 7, length);
  return drives_.SendDirect(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
}

bool DriveCommands::ReadSubChannel(char letter, uint8_t format, uint8_t track, uint8_t* buffer,
                                   uint16_t length) {
  uint8_t cdb[10] = {};  // READ SUB-CHANNEL
  cdb[0] = kReadSubChannelOpcode;
  cdb[2] = kSubQ;
  cdb[3] = format;
  cdb[6] = track;
  PutBe16(cdb, 7, length);
  return drives_.SendCommand(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
}

bool DriveCommands::ReadCurrentPosition(char letter, uint8_t* buffer, uint16_t length) {
  uint8_t cdb[10] = {};  // READ SUB-CHANNEL, format 1
  cdb[0] = kReadSubChannelOpcode;
  cdb[1] = kMsfAddresses;
  cdb[2] = kSubQ;
  cdb[3] = 1;
  PutBe16(cdb, 7, length);
  return drives_.SendCommand(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
}

bool DriveCommands::Inquiry(char letter, uint8_t* buffer, uint8_t length) {
  uint8_t cdb[6] = {};  // INQUIRY
  cdb[0] = kInquiryOpcode;
  cdb[4] = length;
  return drives_.SendCommand(letter, buffer, length, cdb, 6, TransferDirection::DataIn);
}

bool DriveCommands::IsCdRomByInquiry(char letter) {
  uint8_t reply[kInquiryBytes] = {};
  return Inquiry(letter, reply, kInquiryBytes) &&
         (ByteReader(reply, sizeof reply).U8(0) & 0x1F) == kCdRomDevice;
}

bool DriveCommands::HasAnsiVersion(char letter) {
  uint8_t reply[kInquiryBytes] = {};
  return Inquiry(letter, reply, kInquiryBytes) &&
         (ByteReader(reply, sizeof reply).U8(2) & 0x07) != 0;
}

bool DriveCommands::ModeSense10(char letter, uint8_t page, uint8_t* buffer, uint16_t length) {
  const bool compliant = drives_.SlotOf(letter).scsiCompliant;
  uint8_t* cdb = drives_.cdb;
  std::memset(cdb, 0, kCdbBytes);  // MODE SENSE(10), current values
  cdb[0] = kModeSense10Opcode;
  cdb[1] = compliant ? kDisableBlockDescriptors : 0;
  cdb[2] = page;
  // SCSI-2 drives get room for 8 bytes more than asked for, and are asked for all of it:
  // some send a block descriptor although DBD is set, and a drive that honours the allocation
  // length would otherwise cut the page's end off behind the descriptor.
  const uint32_t transfer = compliant ? length + uint32_t{kMaxBlockDescriptorBytes} : length;
  PutBe16(cdb, 7, static_cast<uint16_t>(transfer));

  bool ok;
  if (compliant) {
    // A descriptor of 1 to 8 bytes is removed, so the page follows the header.
    ok = drives_.SendCommand(letter, buffer, transfer, cdb, 10, TransferDirection::DataIn);
    const uint8_t descriptor = buffer[7];
    if (ok && descriptor >= 1 && descriptor <= kMaxBlockDescriptorBytes) {
      for (int i = kModeSenseHeaderBytes; i < length + 7; ++i) buffer[i] = buffer[i + descriptor];
    }
  } else {
    ok = drives_.SendCommand(letter, buffer, length, cdb, 10, TransferDirection::DataIn);
  }
  if (!ok) return false;

  // Older NT systems deliver the replies of ATAPI drives behind the 4-byte header of
  // MODE SENSE(6): move the page down and rebuild the 8-byte header in front of it.
  if (drives_.transport == TransportKind::PassThrough && !compliant && !modeSense10Native) {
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

// SET CD SPEED with a read speed, in the shared command block.
bool DriveCommands::SetCdSpeed(char letter, uint16_t speed) {
  uint8_t* cdb = drives_.cdb;
  std::memset(cdb, 0, kCdbBytes);
  cdb[0] = kSetCdSpeedOpcode;
  PutBe16(cdb, 2, speed);
  return drives_.SendCommand(letter, nullptr, 0, cdb, 12, TransferDirection::NoData);
}

bool DriveCommands::RaiseSpeed(char letter) {
  uint16_t& saved = savedSpeed[DriveIndex(letter)];
  const uint16_t savedBefore = saved;
  uint16_t prior = 0;
  if (savedBefore == 0) {
    uint8_t reply[kReplyBufferBytes] = {};
    for (int attempt = 0; attempt < kSpeedQueryAttempts; ++attempt) {
      if (ModeSense10(letter, kCapabilitiesPage, reply, kSpeedQueryLength)) {
        prior = ByteReader(reply, sizeof reply).Be16(kCurrentReadSpeedByte);
        break;
      }
    }
  }
  if (!SetCdSpeed(letter, kMaximumSpeed)) return false;
  if (savedBefore == 0) {
    saved = prior;
    speedRaised = true;
  }
  return true;
}

bool DriveCommands::RestoreSpeed(char letter) {
  return SetCdSpeed(letter, savedSpeed[DriveIndex(letter)]);
}

void DriveCommands::RestoreSpeeds() {
  if (!speedRaised) return;
  for (int index = 0; index < kDriveLetters; ++index)
    if (savedSpeed[index] != 0) RestoreSpeed(static_cast<char>('A' + index));
}

}  // namespace cdareader
