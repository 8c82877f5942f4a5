// Operation codes of the SCSI/MMC commands the engine sends, byte 0 of each command block.
#pragma once

#include <cstdint>

namespace cdareader {

constexpr uint8_t kInquiryOpcode = 0x12;           // INQUIRY
constexpr uint8_t kRead10Opcode = 0x28;            // READ(10)
constexpr uint8_t kReadSubChannelOpcode = 0x42;    // READ SUB-CHANNEL
constexpr uint8_t kReadTocOpcode = 0x43;           // READ TOC/PMA/ATIP
constexpr uint8_t kModeSense10Opcode = 0x5A;       // MODE SENSE(10)
constexpr uint8_t kSetCdSpeedOpcode = 0xBB;        // SET CD SPEED
constexpr uint8_t kReadCdOpcode = 0xBE;            // READ CD (MMC)
constexpr uint8_t kVendorReadCdDaOpcode = 0xD4;    // vendor READ CD-DA, 10- and 12-byte forms
constexpr uint8_t kVendorReadCdDa12Opcode = 0xD8;  // vendor READ CD-DA, 12 bytes

// Whether an operation code is one of the audio read forms.
constexpr bool IsAudioReadOpcode(uint8_t opcode) {
  return opcode == kReadCdOpcode || opcode == kRead10Opcode || opcode == kVendorReadCdDaOpcode ||
         opcode == kVendorReadCdDa12Opcode;
}

}  // namespace cdareader
