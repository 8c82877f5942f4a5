// The SCSI pass-through transports: the buffered request, which copies at most 2048 data bytes
// through its own data area, and the direct request, in which the drive transfers straight
// into the caller's buffer. Both are built in the layout of this build's pointer width. The
// device is opened for each command and closed after it.
#include <cstring>

#include "base/bytes.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

namespace pt = pass_through;

constexpr uint32_t kBufferedTimeoutSeconds = 90;
constexpr uint32_t kDirectTimeoutSeconds = 30;

// "\\.\X:": the device path of a drive letter. Major versions above 4 open for reading and
// writing with both sharing modes; 4 and below for reading with read sharing only.
Handle OpenDevice(Platform& platform, char letter, uint32_t osMajorVersion) {
  char path[] = "\\\\.\\X:";
  path[4] = letter;
  if (osMajorVersion > 4) {
    return platform.CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  }
  return platform.CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
}

// NoData travels as data-in with a length of 0.
uint8_t DataInField(TransferDirection direction) {
  return direction == TransferDirection::DataOut ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
}

// The fields both request forms share.
void FillHeader(uint8_t* request, const uint8_t* cdb, uint16_t cdbLength, uint8_t dataIn,
                uint32_t dataLength, uint32_t timeoutSeconds) {
  PutLe16(request, pt::kLength, pt::kHeaderBytes);
  request[pt::kCdbLength] = static_cast<uint8_t>(cdbLength);
  request[pt::kSenseInfoLength] = pt::kSenseAreaBytes;
  request[pt::kDataIn] = dataIn;
  PutLe32(request, pt::kDataTransferLength, dataLength);
  PutLe32(request, pt::kTimeOutValue, timeoutSeconds);
  PutLe32(request, pt::kSenseInfoOffset, pt::kSenseArea);
  std::memcpy(request + pt::kCdb, cdb, cdbLength < pt::kCdbBytes ? cdbLength : pt::kCdbBytes);
}

SenseInfo SenseOf(const uint8_t* request) {
  return DecodeSense(request + pt::kSenseArea, pt::kSenseAreaBytes);
}

// The start of either form: the device of the letter opened and a zeroed request of its
// size. Null, with the sense of the failure, when either cannot be had.
uint8_t* OpenRequest(DriveAccess& drives, char letter, size_t requestBytes, Handle& device) {
  drives.sense = kNoCommandSense;
  device = OpenDevice(drives.platform, letter, drives.osMajorVersion);
  if (device == kInvalidHandle) {
    drives.sense = kDeviceNotOpenedSense;
    return nullptr;
  }
  auto* request = static_cast<uint8_t*>(drives.platform.Allocate(requestBytes));
  if (request == nullptr) drives.platform.CloseHandle(device);
  return request;
}

void CloseRequest(Platform& platform, Handle device, uint8_t* request) {
  platform.CloseHandle(device);
  platform.Free(request);
}

}  // namespace

bool DriveAccess::SendPassThrough(char letter, uint8_t* data, uint32_t dataLength,
                                  const uint8_t* cdb, uint16_t cdbLength,
                                  TransferDirection direction) {
  Handle device = kInvalidHandle;
  uint8_t* request = OpenRequest(*this, letter, pt::kBufferedBytes, device);
  if (request == nullptr) return false;
  if (dataLength > pt::kDataAreaBytes) dataLength = pt::kDataAreaBytes;
  const uint8_t dataIn = DataInField(direction);
  FillHeader(request, cdb, cdbLength, dataIn, dataLength, kBufferedTimeoutSeconds);
  pt::PutAddress(request, pt::kDataBufferOffset, pt::kDataArea);
  if (dataIn == SCSI_IOCTL_DATA_OUT && dataLength > 0)
    std::memcpy(request + pt::kDataArea, data, dataLength);

  const uint32_t outSize = dataLength + pt::kDataArea;
  const uint32_t inSize = dataIn == SCSI_IOCTL_DATA_IN ? pt::kHeaderBytes : outSize;
  uint32_t returned = 0;
  bool result = false;
  if (platform.DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, request, inSize, request, outSize,
                               &returned, nullptr)) {
    sense = SenseOf(request);
    // The data area is copied whatever the status: bytes the drive did not send are zeros.
    if (dataIn == SCSI_IOCTL_DATA_IN && dataLength > 0)
      std::memcpy(data, request + pt::kDataArea, dataLength);
    result = request[pt::kScsiStatus] == 0;
  }
  CloseRequest(platform, device, request);
  return result;
}

bool DriveAccess::SendPassThroughDirect(char letter, uint8_t* data, uint32_t dataLength,
                                        const uint8_t* cdb, uint16_t cdbLength,
                                        TransferDirection direction) {
  Handle device = kInvalidHandle;
  uint8_t* request = OpenRequest(*this, letter, pt::kDirectBytes, device);
  if (request == nullptr) return false;
  FillHeader(request, cdb, cdbLength, DataInField(direction), dataLength, kDirectTimeoutSeconds);
  pt::PutAddress(request, pt::kDataBuffer, reinterpret_cast<uintptr_t>(data));

  uint32_t returned = 0;
  bool result = false;
  if (platform.DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, request, pt::kDirectBytes,
                               request, pt::kDirectBytes, &returned, data)) {
    result = request[pt::kScsiStatus] == 0;
    sense = SenseOf(request);
    // The system writes back the bytes the drive transferred. A command lost between host and
    // drive can come back with good status and no data (Wine does not look at SG_IO's host
    // status): a read that delivered less than it asked for fails as a command that never
    // reached the drive, so that it is read again rather than delivered.
    if (result && direction == TransferDirection::DataIn &&
        GetLe32(request, pt::kDataTransferLength) < dataLength) {
      result = false;
      sense = kNoCommandSense;
    }
  }
  CloseRequest(platform, device, request);
  return result;
}

}  // namespace cdareader
