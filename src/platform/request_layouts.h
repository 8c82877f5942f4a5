// Byte layouts of the request blocks handed to the system, as published for 32-bit Windows:
// the two SCSI pass-through requests and the ASPI for Win32 request blocks. Multi-byte fields
// are little-endian. On 32-bit Windows an image is exactly the structure the system expects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace cdareader {

// SCSI_PASS_THROUGH followed by sense and data areas (buffered form), and
// SCSI_PASS_THROUGH_DIRECT followed by a sense area (direct form). The two share their first
// 80 bytes except for field 20: a data offset in the buffered form, an address in the direct.
namespace pass_through {
constexpr size_t kLength = 0;  // 2 bytes: 44, the size of the header
constexpr size_t kScsiStatus = 2;
constexpr size_t kPathId = 3;
constexpr size_t kTargetId = 4;
constexpr size_t kLun = 5;
constexpr size_t kCdbLength = 6;
constexpr size_t kSenseInfoLength = 7;
constexpr size_t kDataIn = 8;
constexpr size_t kDataTransferLength = 12;  // 4 bytes
constexpr size_t kTimeOutValue = 16;        // 4 bytes, seconds
constexpr size_t kDataBufferOffset = 20;    // 4 bytes: buffered form
constexpr size_t kDataBuffer = 20;          // 4 bytes: direct form, the data's address
constexpr size_t kSenseInfoOffset = 24;     // 4 bytes
constexpr size_t kCdb = 28;                 // 16 bytes
constexpr size_t kCdbBytes = 16;
constexpr size_t kSenseArea = 48;  // 24 bytes of fixed-format sense data
constexpr size_t kSenseAreaBytes = 24;
constexpr size_t kDataArea = 80;  // buffered form only
constexpr size_t kDataAreaBytes = 2048;
constexpr size_t kHeaderBytes = 44;
constexpr size_t kBufferedBytes = kDataArea + kDataAreaBytes;  // 2128
constexpr size_t kDirectBytes = 80;

// A request of either form as the system's driver reads it out of its image.
struct Fields {
  uint8_t* cdb;
  uint8_t cdbLength;
  uint8_t dataIn;  // 0 data out, 1 data in, 2 unspecified
  uint32_t transfer;
  uint32_t timeoutSeconds;
  uint8_t* sense;  // null when the request has no room for sense
  uint8_t senseLength;
  uint8_t* data;  // null when nothing is transferred
};

// Decodes a request image handed over as input of inSize and output of outSize bytes,
// refusing one whose fields do not fit them. The direct form's data is directData, which on
// 32-bit systems the image's address field must name too.
inline bool Decode(uint8_t* image, uint32_t inSize, uint32_t outSize, bool direct, void* directData,
                   Fields& fields) {
  if (inSize < kHeaderBytes || outSize < kHeaderBytes) return false;
  if (GetLe16(image, kLength) != kHeaderBytes) return false;
  fields.cdb = image + kCdb;
  fields.cdbLength = image[kCdbLength];
  fields.dataIn = image[kDataIn];
  fields.transfer = GetLe32(image, kDataTransferLength);
  fields.timeoutSeconds = GetLe32(image, kTimeOutValue);
  fields.senseLength = image[kSenseInfoLength];
  const uint32_t senseOffset = GetLe32(image, kSenseInfoOffset);
  if (fields.cdbLength == 0 || fields.cdbLength > kCdbBytes || fields.dataIn > 2) return false;
  if (fields.senseLength > 0 && uint64_t{senseOffset} + fields.senseLength > outSize) return false;
  fields.sense = fields.senseLength > 0 ? image + senseOffset : nullptr;
  fields.data = nullptr;
  if (fields.transfer == 0) return true;
  if (direct) {
    if (directData == nullptr) return false;
    if (sizeof(void*) == 4 && GetLe32(image, kDataBuffer) !=
                                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(directData)))
      return false;
    fields.data = static_cast<uint8_t*>(directData);
    return true;
  }
  const uint32_t offset = GetLe32(image, kDataBufferOffset);
  const uint32_t room = fields.dataIn == 0 ? inSize : outSize;
  if (offset < kHeaderBytes || uint64_t{offset} + fields.transfer > room) return false;
  fields.data = image + offset;
  return true;
}

}  // namespace pass_through

// SRB_ExecSCSICmd, 80 bytes.
namespace srb_exec {
constexpr size_t kCmd = 0;
constexpr size_t kStatus = 1;
constexpr size_t kHaId = 2;
constexpr size_t kFlags = 3;
constexpr size_t kHdrRsvd = 4;
constexpr size_t kTarget = 8;
constexpr size_t kLun = 9;
constexpr size_t kBufLen = 12;      // 4 bytes
constexpr size_t kBufPointer = 16;  // 4 bytes
constexpr size_t kSenseLen = 20;
constexpr size_t kCdbLen = 21;
constexpr size_t kHaStat = 22;
constexpr size_t kTargStat = 23;
constexpr size_t kPostProc = 24;  // 4 bytes: the event to signal
constexpr size_t kCdb = 48;       // 16 bytes
constexpr size_t kCdbBytes = 16;
constexpr size_t kSenseArea = 64;  // SENSE_LEN + 2 bytes
constexpr size_t kSenseAreaBytes = 16;
constexpr size_t kBytes = 80;
}  // namespace srb_exec

// SRB_HAInquiry, 60 bytes.
namespace srb_ha_inquiry {
constexpr size_t kCmd = 0;
constexpr size_t kStatus = 1;
constexpr size_t kHaId = 2;
constexpr size_t kFlags = 3;
constexpr size_t kHaCount = 8;
constexpr size_t kHaScsiId = 9;
constexpr size_t kManagerId = 10;   // 16 bytes
constexpr size_t kIdentifier = 26;  // 16 bytes
constexpr size_t kUnique = 42;      // 16 bytes; byte 3 is the maximum number of targets
constexpr size_t kMaxTargets = kUnique + 3;
constexpr size_t kBytes = 60;
}  // namespace srb_ha_inquiry

// SRB_GDEVBlock, 12 bytes.
namespace srb_get_device_type {
constexpr size_t kCmd = 0;
constexpr size_t kStatus = 1;
constexpr size_t kHaId = 2;
constexpr size_t kFlags = 3;
constexpr size_t kTarget = 8;
constexpr size_t kLun = 9;
constexpr size_t kDeviceType = 10;
constexpr size_t kBytes = 12;
}  // namespace srb_get_device_type

// SRB_GetDiskInfo, 24 bytes.
namespace srb_get_disk_info {
constexpr size_t kCmd = 0;
constexpr size_t kStatus = 1;
constexpr size_t kHaId = 2;
constexpr size_t kFlags = 3;
constexpr size_t kTarget = 8;
constexpr size_t kLun = 9;
constexpr size_t kDriveFlags = 10;
constexpr size_t kInt13HDriveInfo = 11;
constexpr size_t kBytes = 24;
}  // namespace srb_get_disk_info

// Fixed-format sense data.
namespace sense_data {
constexpr size_t kResponseCode = 0;  // 0x70: current error
constexpr size_t kSenseKey = 2;      // low four bits
constexpr size_t kAdditionalLength = 7;
constexpr size_t kAsc = 12;
constexpr size_t kAscq = 13;
constexpr size_t kBytes = 18;
}  // namespace sense_data

}  // namespace cdareader
