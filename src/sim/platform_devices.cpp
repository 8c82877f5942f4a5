// The simulated platform's drives and devices: drive types of root paths, device paths that
// open the drive of their letter, and both pass-through requests decoded as the system's
// driver decodes them and run on that drive.
#include "sim/simulated_platform.h"

#include <cstring>

#include "base/drive_letter.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"

namespace cdareader::sim {

SimulatedDrive& SimulatedPlatform::AddDrive(char letter, std::shared_ptr<VirtualDisc> disc) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  auto drive = std::make_unique<SimulatedDrive>(std::move(disc));
  SimulatedDrive& result = *drive;
  result.SetRecordLimit(recordLimit_);
  drives_[upper] = std::move(drive);
  driveTypes_[upper - 'A'] = DRIVE_CDROM;
  return result;
}

SimulatedDrive* SimulatedPlatform::Drive(char letter) {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == drives_.end() ? nullptr : it->second.get();
}

void SimulatedPlatform::SetDriveType(char letter, uint32_t type) {
  const int index = DriveIndex(letter);
  if (index >= 0) driveTypes_[index] = type;
}

uint32_t SimulatedPlatform::GetDriveTypeA(const char* rootPath) {
  // "X:\" and nothing else names a root.
  if (rootPath == nullptr || std::strlen(rootPath) != 3 || rootPath[1] != ':' ||
      rootPath[2] != '\\')
    return DRIVE_NO_ROOT_DIR;
  const int index = DriveIndex(rootPath[0]);
  if (index < 0) return DRIVE_NO_ROOT_DIR;
  driveTypeQueries.push_back(static_cast<char>('A' + index));
  return driveTypes_[index];
}

Handle SimulatedPlatform::CreateFileA(const char* path, uint32_t access, uint32_t share,
                                      uint32_t creation, uint32_t flags) {
  DeviceOpen open{path ? path : "", access, share, creation, flags, false};
  // "\\.\X:" opens the device of a drive letter.
  const std::string p = open.path;
  char letter = 0;
  if (p.size() == 6 && p.compare(0, 4, "\\\\.\\") == 0 && p[5] == ':' && DriveIndex(p[4]) >= 0)
    letter = static_cast<char>('A' + DriveIndex(p[4]));
  if (letter == 0 || Drive(letter) == nullptr || failDeviceOpen.count(letter) ||
      creation != OPEN_EXISTING) {
    deviceOpens.push_back(open);
    return kInvalidHandle;
  }
  open.opened = true;
  deviceOpens.push_back(open);
  const uintptr_t handle = NewHandle();
  devices_[handle] = letter;
  return reinterpret_cast<Handle>(handle);
}

bool SimulatedPlatform::CloseHandle(Handle handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (devices_.erase(value) > 0) return true;
  return events_.erase(value) > 0;
}

bool SimulatedPlatform::DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize,
                                        void* out, uint32_t outSize, uint32_t* bytesReturned,
                                        void* directData) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  auto it = devices_.find(reinterpret_cast<uintptr_t>(device));
  if (it == devices_.end()) return false;
  if (ioControlsFail) return false;
  if (failIoControls > 0) {
    --failIoControls;
    return false;
  }
  // Both controls take the request as input and output in one buffer.
  if (in == nullptr || in != out) return false;
  bool ok = false;
  if (code == IOCTL_SCSI_PASS_THROUGH)
    ok = RunPassThrough(it->second, static_cast<uint8_t*>(in), inSize, outSize, false, nullptr);
  else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
    ok = RunPassThrough(it->second, static_cast<uint8_t*>(in), inSize, outSize, true, directData);
  // Wine returns the size of the request's header, whatever the form and the data.
  if (ok && bytesReturned != nullptr) *bytesReturned = pass_through::kHeaderBytes;
  return ok;
}

// Decodes a pass-through request image as the system's driver does, refusing one whose
// fields do not fit its buffer, and runs its command on the drive.
bool SimulatedPlatform::RunPassThrough(char letter, uint8_t* image, uint32_t inSize,
                                       uint32_t outSize, bool direct, void* directData) {
  namespace pt = pass_through;
  pt::Fields request{};
  if (!pt::Decode(image, inSize, outSize, direct, directData, request)) return false;
  if (lostCommands > 0) {
    --lostCommands;
    image[pt::kScsiStatus] = kStatusGood;
    if (request.dataIn == SCSI_IOCTL_DATA_IN) PutLe32(image, pt::kDataTransferLength, 0);
    image[pt::kSenseInfoLength] = 0;
    return true;
  }

  CommandRecord record;
  record.transport = TransportKind::PassThrough;
  record.direct = direct;
  record.letter = letter;
  record.cdb.assign(request.cdb, request.cdb + request.cdbLength);
  record.direction = request.dataIn;
  record.length = request.transfer;
  record.inSize = inSize;
  record.outSize = outSize;
  const std::vector<uint8_t> cdb = record.cdb;
  Record(std::move(record));

  const CommandResult result =
      Drive(letter)->Execute(cdb.data(), cdb.size(), request.data,
                             request.dataIn == SCSI_IOCTL_DATA_IN ? request.transfer : 0);
  // As Wine's pass-through reports it: the data-in bytes that came and the sense bytes written.
  image[pt::kScsiStatus] = result.status;
  if (request.dataIn == SCSI_IOCTL_DATA_IN)
    PutLe32(image, pt::kDataTransferLength, request.data != nullptr ? result.transferred : 0);
  uint8_t senseWritten = 0;
  if (request.sense != nullptr && result.status != kStatusGood) {
    senseWritten = static_cast<uint8_t>(std::min<size_t>(request.senseLength, kFixedSenseBytes));
    std::memcpy(request.sense, result.sense, senseWritten);
  }
  image[pt::kSenseInfoLength] = senseWritten;
  return true;
}

}  // namespace cdareader::sim
