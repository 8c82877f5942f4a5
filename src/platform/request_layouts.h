// Byte layouts of the request blocks handed to the system: the two SCSI pass-through
// requests in the layout of this build's pointer width, and the ASPI for Win32 request blocks,
// which exist for 32-bit processes only. Multi-byte fields are little-endian. On Windows an
// image is exactly the structure the system expects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace cdareader {

// SCSI_PASS_THROUGH followed by sense and data areas (buffered form), and
// SCSI_PASS_THROUGH_DIRECT followed by a sense area (direct form). The two headers differ only
// in one field: a data offset (ULONG_PTR) in the buffered form, the data's address (PVOID) in
// the direct one. Both are pointer-sized, so on 64-bit Windows that field and every field
// after it move; the offsets below are the compiler's, from structures declared with the
// published field types.
namespace pass_through {

struct BufferedHeader {
  uint16_t length;
  uint8_t scsiStatus;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
  uint8_t cdbLength;
  uint8_t senseInfoLength;
  uint8_t dataIn;
  uint32_t dataTransferLength;
  uint32_t timeOutValue;
  uintptr_t dataBufferOffset;  // ULONG_PTR
  uint32_t senseInfoOffset;
  uint8_t cdb[16];
};

struct DirectHeader {
  uint16_t length;
  uint8_t scsiStatus;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
  uint8_t cdbLength;
  uint8_t senseInfoLength;
  uint8_t dataIn;
  uint32_t dataTransferLength;
  uint32_t timeOutValue;
  void* dataBuffer;  // PVOID
  uint32_t senseInfoOffset;
  uint8_t cdb[16];
};

// The requests as the engine hands them over: the ULONG after the header aligns the sense
// area, which has room for 32 bytes.
struct BufferedRequest {
  BufferedHeader header;
  uint32_t filler;
  uint8_t sense[32];
  uint8_t data[2048];
};

struct DirectRequest {
  DirectHeader header;
  uint32_t filler;
  uint8_t sense[32];
};

constexpr size_t kLength = offsetof(BufferedHeader, length);  // 2 bytes: the header's size
constexpr size_t kScsiStatus = offsetof(BufferedHeader, scsiStatus);
constexpr size_t kPathId = offsetof(BufferedHeader, pathId);
constexpr size_t kTargetId = offsetof(BufferedHeader, targetId);
constexpr size_t kLun = offsetof(BufferedHeader, lun);
constexpr size_t kCdbLength = offsetof(BufferedHeader, cdbLength);
constexpr size_t kSenseInfoLength = offsetof(BufferedHeader, senseInfoLength);
constexpr size_t kDataIn = offsetof(BufferedHeader, dataIn);
constexpr size_t kDataTransferLength = offsetof(BufferedHeader, dataTransferLength);  // 4 bytes
constexpr size_t kTimeOutValue = offsetof(BufferedHeader, timeOutValue);  // 4 bytes, seconds
constexpr size_t kDataBufferOffset = offsetof(BufferedHeader, dataBufferOffset);  // buffered
constexpr size_t kDataBuffer = offsetof(DirectHeader, dataBuffer);  // direct: the data's address
constexpr size_t kAddressBytes = sizeof(uintptr_t);                 // both of these: 4 or 8 bytes
constexpr size_t kSenseInfoOffset = offsetof(BufferedHeader, senseInfoOffset);  // 4 bytes
constexpr size_t kCdb = offsetof(BufferedHeader, cdb);                          // 16 bytes
constexpr size_t kCdbBytes = sizeof(BufferedHeader::cdb);
constexpr size_t kHeaderBytes = sizeof(BufferedHeader);
constexpr size_t kSenseArea = offsetof(BufferedRequest, sense);  // fixed or descriptor sense
constexpr size_t kSenseAreaBytes = 24;                           // asked of the drive
constexpr size_t kDataArea = offsetof(BufferedRequest, data);    // buffered form only
constexpr size_t kDataAreaBytes = sizeof(BufferedRequest::data);
constexpr size_t kBufferedBytes = kDataArea + kDataAreaBytes;
constexpr size_t kDirectBytes = sizeof(DirectRequest);

// The forms share every field but the one they differ in.
static_assert(sizeof(DirectHeader) == kHeaderBytes);
static_assert(offsetof(DirectHeader, senseInfoOffset) == kSenseInfoOffset);
static_assert(offsetof(DirectHeader, cdb) == kCdb);
static_assert(offsetof(DirectRequest, sense) == kSenseArea);
static_assert(kDataBuffer == kDataBufferOffset);
static_assert(kSenseAreaBytes <= sizeof(BufferedRequest::sense));

// The published layouts: 44-byte headers with the offset or address at 20 on 32-bit Windows,
// 56-byte headers with it at 24 on 64-bit Windows.
static_assert(kDataTransferLength == 12 && kTimeOutValue == 16);
static_assert(sizeof(void*) != 4 ||
              (kDataBufferOffset == 20 && kSenseInfoOffset == 24 && kCdb == 28 &&
               kHeaderBytes == 44 && kSenseArea == 48 && kDataArea == 80 && kDirectBytes == 80));
static_assert(sizeof(void*) != 8 || (kDataBufferOffset == 24 && kHeaderBytes == 56));

// The pointer-sized fields.
inline void PutAddress(uint8_t* image, size_t at, uintptr_t value) {
  for (size_t i = 0; i < kAddressBytes; ++i)
    image[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}
inline uintptr_t GetAddress(const uint8_t* image, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < kAddressBytes; ++i) value |= uint64_t{image[at + i]} << (8 * i);
  return static_cast<uintptr_t>(value);
}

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
// refusing one whose fields do not fit them. The direct form's data is directData, which the
// image's address field must name too.
inline bool Decode(uint8_t* image, uint32_t inSize, uint32_t outSize, bool direct, void* directData,
                   Fields& fields) {
  if (inSize < kHeaderBytes || outSize < kHeaderBytes) return false;
  // A Length below the header's size is refused, a larger one taken, as Wine does.
  if (GetLe16(image, kLength) < kHeaderBytes) return false;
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
    if (directData == nullptr ||
        GetAddress(image, kDataBuffer) != reinterpret_cast<uintptr_t>(directData))
      return false;
    fields.data = static_cast<uint8_t*>(directData);
    return true;
  }
  const uintptr_t offset = GetAddress(image, kDataBufferOffset);
  const uint32_t room = fields.dataIn == 0 ? inSize : outSize;
  if (offset < kHeaderBytes || offset > room || fields.transfer > room - offset) return false;
  fields.data = image + offset;
  return true;
}

}  // namespace pass_through

// The ASPI for Win32 blocks, in their 32-bit layout: their buffer and event fields hold
// 32-bit addresses, so no 64-bit process can hand them to a manager.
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

// Sense data: fixed format (response code 0x70 current, 0x71 deferred) and descriptor format
// (0x72, 0x73), told apart by the response code in the low seven bits of byte 0.
namespace sense_data {
constexpr size_t kResponseCode = 0;
constexpr uint8_t kValid = 0x80;    // byte 0 (fixed) or an information descriptor's byte 2
constexpr size_t kInformation = 3;  // fixed format, 4 bytes
constexpr size_t kSenseKey = 2;     // fixed format, low four bits
constexpr size_t kAdditionalLength = 7;
constexpr size_t kAsc = 12;
constexpr size_t kAscq = 13;
constexpr size_t kBytes = 18;
constexpr uint8_t kCurrentDescriptor = 0x72;
constexpr uint8_t kDeferredDescriptor = 0x73;
constexpr size_t kDescriptorSenseKey = 1;  // descriptor format, low four bits
constexpr size_t kDescriptorAsc = 2;
constexpr size_t kDescriptorAscq = 3;
constexpr size_t kDescriptorsAt = 8;  // descriptor format: after the header
constexpr uint8_t kInformationDescriptor = 0x00;
}  // namespace sense_data

}  // namespace cdareader
