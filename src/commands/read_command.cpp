// The per-drive choice of the READ CD-DA form, and the reading of audio sectors with it.
#include <cstring>

#include "base/bytes.h"
#include "base/sector.h"
#include "commands/drive_commands.h"
#include "commands/opcodes.h"

namespace cdareader {
namespace {

constexpr int kCapabilityAttempts = 10;
constexpr uint16_t kCapabilityLength = 16;  // enough for page byte 5
constexpr size_t kCdDaSupportedByte = 8 + 5;
constexpr size_t kReplyBufferBytes = 256;
constexpr size_t kProductField = 16;
constexpr size_t kProductRefinementBytes = 13;
constexpr uint8_t kReadCdAllHeaderBytes = 0xF8;  // sync, all headers, user data, EDC and ECC
constexpr uint8_t kReadCdC2Bits = 0x02;          // error field 01b: the sector's C2 bits
constexpr size_t kC2PointersByte = 8 + 5;        // page byte 5, bit 4
constexpr uint32_t kSectorWithC2Bytes = kSectorBytes + 294;

}  // namespace

// In order: the first row that matches decides. Rows longer than 8 bytes run on from the
// vendor field into the product field.
const VendorRow kVendorTable[] = {
    {8, 7, "PLEXTOR", ReadCommandKind::VendorD8},
    {8, 15, "MERIDOXAQXR7340", ReadCommandKind::VendorD4Long},
    {8, 3, "IBM", ReadCommandKind::Read10},
    {8, 7, "TOSHIBA", ReadCommandKind::Read10},
    {8, 3, "DEC", ReadCommandKind::Read10},
    {8, 3, "IMS", ReadCommandKind::Read10},
    {8, 5, "KODAK", ReadCommandKind::Read10},
    {8, 5, "RICOH", ReadCommandKind::Read10},
    {8, 2, "HP", ReadCommandKind::Read10},
    {8, 7, "PHILIPS", ReadCommandKind::Read10},
    {8, 7, "PLASMON", ReadCommandKind::Read10},
    {8, 17, "GRUNDIG CDR100IPW", ReadCommandKind::Read10},
    {8, 13, "MITSUMI CD-R ", ReadCommandKind::Read10},
    {8, 4, "SONY", ReadCommandKind::VendorD8, "CD-ROM CDU55E", ReadCommandKind::MmcReadCd},
    {8, 3, "NEC", ReadCommandKind::VendorD4Short},
    {8, 8, "MATSHITA", ReadCommandKind::VendorD4Long},
    {8, 3, "NRC", ReadCommandKind::VendorD8},
    {8, 6, "YAMAHA", ReadCommandKind::VendorD8},
};
const size_t kVendorTableRows = sizeof kVendorTable / sizeof kVendorTable[0];

bool DriveCommands::SelectReadCommand(char letter) {
  // A reply without the CD-DA bit counts as a miss, like a failed command.
  uint8_t reply[kReplyBufferBytes] = {};
  for (int attempt = 0; attempt < kCapabilityAttempts; ++attempt) {
    if (ModeSense10(letter, kCapabilitiesPage, reply, kCapabilityLength) &&
        (ByteReader(reply, sizeof reply).U8(kCdDaSupportedByte) & 0x01) != 0) {
      readKind = ReadCommandKind::MmcReadCd;
      c2Supported = (ByteReader(reply, sizeof reply).U8(kC2PointersByte) & 0x10) != 0;
      return true;
    }
  }
  c2Supported = false;
  uint8_t inquiry[kInquiryBytes] = {};
  if (!Inquiry(letter, inquiry, kInquiryBytes)) return false;
  readKind = ReadCommandKind::Read10;
  for (size_t row = 0; row < kVendorTableRows; ++row) {
    const VendorRow& r = kVendorTable[row];
    if (std::memcmp(inquiry + r.start, r.text, r.length) != 0) continue;
    const bool refined = r.product != nullptr && std::memcmp(inquiry + kProductField, r.product,
                                                             kProductRefinementBytes) == 0;
    readKind = refined ? r.productKind : r.kind;
    return true;
  }
  return false;
}

int DriveCommands::CapabilityBits(char letter) {
  uint8_t reply[kReplyBufferBytes] = {};
  if (!ModeSense10(letter, kCapabilitiesPage, reply, kCapabilityLength)) return -1;
  return ByteReader(reply, sizeof reply).U8(kCdDaSupportedByte);
}

bool DriveCommands::ReadSectors(char letter, uint8_t* buffer, uint32_t lba, uint32_t count) {
  if (readKind == ReadCommandKind::Undetermined) SelectReadCommand(letter);
  uint8_t* cdb = drives_.cdb;
  std::memset(cdb, 0, kCdbBytes);
  uint16_t cdbLength = 0;
  switch (readKind) {
    case ReadCommandKind::MmcReadCd:  // READ CD: any sector type, the full 2352 bytes
      cdb[0] = kReadCdOpcode;
      PutBe32(cdb, 2, lba);
      PutBe24(cdb, 6, count);
      cdb[9] = kReadCdAllHeaderBytes;  // no error flags, no sub-channel
      cdbLength = 12;
      break;
    case ReadCommandKind::Read10:  // READ(10)
      cdb[0] = kRead10Opcode;
      PutBe32(cdb, 2, lba);
      PutBe16(cdb, 7, static_cast<uint16_t>(count));
      cdbLength = 10;
      break;
    case ReadCommandKind::VendorD4Short:  // vendor READ CD-DA, 10 bytes
      cdb[0] = kVendorReadCdDaOpcode;
      PutBe32(cdb, 2, lba);
      PutBe16(cdb, 7, static_cast<uint16_t>(count));
      cdbLength = 10;
      break;
    case ReadCommandKind::VendorD4Long:  // vendor READ CD-DA, 12 bytes
      cdb[0] = kVendorReadCdDaOpcode;
      PutBe32(cdb, 2, lba);
      PutBe16(cdb, 8, static_cast<uint16_t>(count));
      cdbLength = 12;
      break;
    case ReadCommandKind::VendorD8:  // vendor READ CD-DA, 12 bytes, 24-bit count
      cdb[0] = kVendorReadCdDa12Opcode;
      PutBe32(cdb, 2, lba);
      PutBe24(cdb, 7, count);
      cdbLength = 12;
      break;
    case ReadCommandKind::Undetermined:
      // Only a selection that failed at its INQUIRY leaves this: the block goes out empty.
      break;
  }
  return drives_.SendDirect(letter, buffer, count * kSectorBytes, cdb, cdbLength,
                            TransferDirection::DataIn);
}

bool DriveCommands::ReadSectorsWithC2(char letter, uint8_t* buffer, uint32_t lba, uint32_t count) {
  if (readKind != ReadCommandKind::MmcReadCd) return false;
  uint8_t* cdb = drives_.cdb;
  std::memset(cdb, 0, kCdbBytes);
  cdb[0] = kReadCdOpcode;  // READ CD with the C2 error bits after each sector
  PutBe32(cdb, 2, lba);
  PutBe24(cdb, 6, count);
  cdb[9] = kReadCdAllHeaderBytes | kReadCdC2Bits;
  return drives_.SendDirect(letter, buffer, count * kSectorWithC2Bytes, cdb, 12,
                            TransferDirection::DataIn);
}

bool DriveCommands::ReadSectorWithSubChannel(char letter, uint8_t* buffer, uint32_t lba,
                                             uint8_t selection) {
  const uint32_t subBytes = selection == kReadCdRawPw ? kRawPwBytes : kFormattedQBytes;
  uint8_t* cdb = drives_.cdb;
  std::memset(cdb, 0, kCdbBytes);
  cdb[0] = kReadCdOpcode;
  PutBe32(cdb, 2, lba);
  PutBe24(cdb, 6, 1);
  cdb[9] = kReadCdAllHeaderBytes;
  cdb[10] = selection;
  return drives_.SendDirect(letter, buffer, kSectorBytes + subBytes, cdb, 12,
                            TransferDirection::DataIn);
}

}  // namespace cdareader
