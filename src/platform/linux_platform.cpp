/*
 * Answers Windows-style device calls with Linux ones. A drive letter becomes a position in the
 * sorted list of sr devices; CreateFileA opens that node and hands out a number standing for its
 * descriptor. DeviceIoControl looks the descriptor up and gives the request image to RunSgIo,
 * which decodes it, issues SG_IO and writes the answer into the same image. One mutex guards the
 * handle table, the handle counter and the error mode. Libraries, events, the registry and
 * multimedia commands get fixed failure values.
 */
#include "platform/linux_platform.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/bytes.h"
#include "base/drive_letter.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"

namespace cdareader {
namespace {

constexpr uint32_t kReportedMajorVersion = 10;
constexpr uint32_t kMciErrorDeviceNotInstalled = 263;
constexpr char kFirstCdLetter = 'D';
constexpr size_t kSenseBytes = 32;

// sr2 before sr10: names compare by their text, the numbers in them by value.
bool NameOrder(const std::string& a, const std::string& b) {
  // For sr2 and sr10 both digit positions are 2 and the text before them is equal, so 2 is
  // compared with 10.
  const size_t da = a.find_first_of("0123456789");
  const size_t db = b.find_first_of("0123456789");
  if (da != std::string::npos && db != std::string::npos && a.compare(0, da, b, 0, db) == 0) {
    const unsigned long na = std::strtoul(a.c_str() + da, nullptr, 10);
    const unsigned long nb = std::strtoul(b.c_str() + db, nullptr, 10);
    if (na != nb) return na < nb;
  }
  // Equal numbers, such as sr1 and sr01, fall back to the text, so two different names never tie.
  return a < b;
}

}  // namespace

std::vector<std::string> ListCdDevices(const std::string& blockClassDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an end iterator, and the list comes out
  // empty.
  for (const auto& entry : std::filesystem::directory_iterator(blockClassDir, ec)) {
    const std::string name = entry.path().filename().string();
    // The sr driver binds CD and DVD devices only.
    if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
        std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.push_back(name);
  }
  // Directory order is unspecified, and DeviceOf picks by position, so the letters depend on this
  // sort.
  std::sort(names.begin(), names.end(), NameOrder);
  return names;
}

int SystemSgIo(int fd, void* sgIoHeader) { return ::ioctl(fd, SG_IO, sgIoHeader); }

int SystemOpen(const char* path, int flags) { return ::open(path, flags); }

LinuxPlatform::LinuxPlatform() : LinuxPlatform(LinuxSystem{}) {}

LinuxPlatform::LinuxPlatform(LinuxSystem system) : system_(std::move(system)) {
  // A call left empty gets the real one, so a caller can replace either of them alone.
  if (!system_.sgIo) system_.sgIo = SystemSgIo;
  if (!system_.open) system_.open = SystemOpen;
}

std::string LinuxPlatform::DeviceOf(char letter) const {
  // The subtracted part is 3: a DriveIndex of 3 gives the first device, 4 the second, and anything
  // lower no device.
  const int index = DriveIndex(letter) - (kFirstCdLetter - 'A');
  if (index < 0) return "";
  // The folder is listed again on each call, so letters follow the devices present: if sr0 goes
  // away, sr1 moves from E to D.
  const std::vector<std::string> devices = ListCdDevices(system_.blockClassDir);
  if (static_cast<size_t>(index) >= devices.size()) return "";
  return (std::filesystem::path(system_.deviceDir) / devices[static_cast<size_t>(index)]).string();
}

bool LinuxPlatform::GetVersionExA(uint8_t* record) {
  // The caller must have set the size field to 148; otherwise the record is left untouched.
  if (GetLe32(record, kOsVersionSizeField) != kOsVersionInfoBytes) return false;
  // Clearing starts after the size field, so the minor version, build and service-pack string read
  // as zero.
  std::memset(record + 4, 0, kOsVersionInfoBytes - 4);
  PutLe32(record, kOsVersionMajorField, kReportedMajorVersion);
  PutLe32(record, kOsVersionPlatformField, VER_PLATFORM_WIN32_NT);
  return true;
}

uint32_t LinuxPlatform::GetDriveTypeA(const char* rootPath) {
  if (rootPath == nullptr || std::strlen(rootPath) != 3 || rootPath[1] != ':' ||
      rootPath[2] != '\\')
    return DRIVE_NO_ROOT_DIR;
  // Only the device list is consulted; the node is not opened, so a drive without a disc still
  // counts.
  return DeviceOf(rootPath[0]).empty() ? DRIVE_NO_ROOT_DIR : DRIVE_CDROM;
}

// "\\.\X:" opens the device node of a CD drive letter, non-blocking (a drive without a disc
// opens too) and for reading and writing, since the kernel lets SG_IO send only read-only
// commands through a descriptor opened for reading: SET CD SPEED would be refused. A user who
// may only read the node still gets a read-only descriptor.
Handle LinuxPlatform::CreateFileA(const char* path, uint32_t, uint32_t, uint32_t creation,
                                  uint32_t) {
  // The path must be exactly six characters, so a trailing backslash is refused. The access, share
  // and flags arguments play no part.
  if (path == nullptr || creation != OPEN_EXISTING || std::strlen(path) != 6 ||
      std::strncmp(path, "\\\\.\\", 4) != 0 || path[5] != ':')
    return kInvalidHandle;
  const std::string node = DeviceOf(path[4]);
  if (node.empty()) return kInvalidHandle;
  int fd = system_.open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Only a refusal of write access is worth a second try; other errors, such as a missing node,
  // fail at once.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = system_.open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalidHandle;
  std::lock_guard<std::mutex> guard(lock_);
  // Handles are counted up from 0x100 and are not descriptors, so a closed handle does not come to
  // name a later device when the kernel reuses a descriptor number.
  const uintptr_t handle = nextHandle_++;
  open_[handle] = fd;
  return reinterpret_cast<Handle>(handle);
}

bool LinuxPlatform::CloseHandle(Handle handle) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = open_.find(reinterpret_cast<uintptr_t>(handle));
  // The entry goes away with the close, so closing the same handle twice fails the second time.
  if (it == open_.end()) return false;
  ::close(it->second);
  open_.erase(it);
  return true;
}

bool LinuxPlatform::DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize,
                                    void* out, uint32_t outSize, uint32_t* bytesReturned,
                                    void* directData) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  int fd = -1;
  {
    // The lock covers the lookup only, so a slow command does not hold up other calls that need
    // it.
    std::lock_guard<std::mutex> guard(lock_);
    auto it = open_.find(reinterpret_cast<uintptr_t>(device));
    if (it == open_.end()) return false;
    fd = it->second;
  }
  // The answer is written over the request, so input and output must be the same buffer.
  if (in == nullptr || in != out) return false;
  bool ok = false;
  if (code == IOCTL_SCSI_PASS_THROUGH)
    ok = RunSgIo(fd, static_cast<uint8_t*>(in), inSize, outSize, false, nullptr);
  else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
    ok = RunSgIo(fd, static_cast<uint8_t*>(in), inSize, outSize, true, directData);
  // This is the size of the image area; the count of data bytes moved is in the image's
  // DataTransferLength.
  if (ok && bytesReturned != nullptr) *bytesReturned = outSize;
  return ok;
}

// Translates a pass-through request image into an SG_IO call and its answer back into the
// image as Wine's pass-through reports it: status at ScsiStatus, the data-in bytes that came
// (from the residue) at DataTransferLength, the drive's sense as it sent it (fixed or
// descriptor format) in the sense area and its length at SenseInfoLength, data-in bytes in the
// data area (buffered form) or the caller's buffer (direct form).
bool LinuxPlatform::RunSgIo(int fd, uint8_t* image, uint32_t inSize, uint32_t outSize, bool direct,
                            void* directData) {
  namespace pt = pass_through;
  pt::Fields request{};
  // From here on the command, sense and data pointers refer into the image, or to directData,
  // within the sizes given.
  if (!pt::Decode(image, inSize, outSize, direct, directData, request)) return false;

  uint8_t sense[kSenseBytes] = {};
  sg_io_hdr_t header{};
  header.interface_id = 'S';
  if (request.data == nullptr || request.dataIn == SCSI_IOCTL_DATA_UNSPECIFIED)
    header.dxfer_direction = SG_DXFER_NONE;
  else
    header.dxfer_direction =
        request.dataIn == SCSI_IOCTL_DATA_OUT ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
  header.cmd_len = request.cdbLength;
  header.cmdp = request.cdb;
  header.mx_sb_len = sizeof sense;
  header.sbp = sense;
  header.dxfer_len = header.dxfer_direction == SG_DXFER_NONE ? 0 : request.transfer;
  header.dxferp = header.dxfer_direction == SG_DXFER_NONE ? nullptr : request.data;
  header.timeout = request.timeoutSeconds * 1000;  // seconds to milliseconds
  if (system_.sgIo(fd, &header) != 0) return false;
  // The command did not reach the drive or the drive's answer did not come back.
  if (header.host_status != 0) return false;

  // An error status from the drive still returns true, so callers must look at ScsiStatus as well.
  image[pt::kScsiStatus] = header.status;
  if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
    // With 2048 bytes asked and a residue of 48, 2000 is reported. The clamps keep a negative
    // residue at 0 and one above the length from wrapping the subtraction. A data-out request
    // keeps the length it came with.
    const uint32_t missing =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(header.resid, 0)), header.dxfer_len);
    PutLe32(image, pt::kDataTransferLength, header.dxfer_len - missing);
  } else if (request.dataIn == SCSI_IOCTL_DATA_IN) {
    PutLe32(image, pt::kDataTransferLength, 0);
  }
  uint8_t senseWritten = 0;
  if (request.sense != nullptr && header.sb_len_wr > 0) {
    // The smallest limit wins: room for 24 and 18 bytes written gives 18.
    senseWritten = static_cast<uint8_t>(
        std::min<size_t>({request.senseLength, sizeof sense, size_t{header.sb_len_wr}}));
    std::memcpy(request.sense, sense, senseWritten);
  }
  // Decode reads this same field as the room for sense, so a reused image needs it set again
  // before the next request. Zero tells the caller that no sense came.
  image[pt::kSenseInfoLength] = senseWritten;
  return true;
}

LibraryHandle LinuxPlatform::LoadLibraryA(const char*) { return nullptr; }
ProcAddress LinuxPlatform::GetProcAddress(LibraryHandle, const char*) { return nullptr; }
bool LinuxPlatform::FreeLibrary(LibraryHandle) { return false; }
// The status sits in the second byte, leaving the adapter count in the lowest byte at 0.
uint32_t LinuxPlatform::CallAspiSupportInfo(ProcAddress) { return uint32_t{SS_NO_ASPI} << 8; }
uint32_t LinuxPlatform::CallAspiCommand(ProcAddress, void*, void*) { return SS_NO_ASPI; }

Handle LinuxPlatform::CreateEventA(bool, bool) { return nullptr; }
// Returns at once, without waiting out the timeout.
uint32_t LinuxPlatform::WaitForSingleObject(Handle, std::chrono::milliseconds) {
  return WAIT_FAILED;
}

void LinuxPlatform::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

uint64_t LinuxPlatform::MonotonicMicroseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 5500 ns give 2000005; the part below a microsecond is dropped.
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// The mode is only stored and handed back, with the swap under the lock so that each caller gets
// the value it replaced.
uint32_t LinuxPlatform::SetErrorMode(uint32_t mode) {
  std::lock_guard<std::mutex> guard(lock_);
  const uint32_t previous = errorMode_;
  errorMode_ = mode;
  return previous;
}

// No key is ever opened, so the other registry calls refuse whatever key they are given.
int32_t LinuxPlatform::RegOpenKeyExA(RegistryKey, const char*, uint32_t, RegistryKey* result) {
  *result = 0;
  return ERROR_FILE_NOT_FOUND;
}
int32_t LinuxPlatform::RegQueryInfoKeyA(RegistryKey, uint32_t* subKeyCount) {
  *subKeyCount = 0;
  return ERROR_INVALID_HANDLE;
}
int32_t LinuxPlatform::RegEnumKeyA(RegistryKey, uint32_t, char*, uint32_t) {
  return ERROR_INVALID_HANDLE;
}
int32_t LinuxPlatform::RegQueryValueExA(RegistryKey, const char*, uint8_t*, uint32_t*) {
  return ERROR_INVALID_HANDLE;
}
int32_t LinuxPlatform::RegCloseKey(RegistryKey) { return ERROR_INVALID_HANDLE; }

uint32_t LinuxPlatform::MciSendCommandA(uint32_t, uint32_t, uint32_t, void*) {
  return kMciErrorDeviceNotInstalled;
}

// A request for 0 bytes takes 1, since calloc may return null for an empty block and that would
// read as no memory.
void* LinuxPlatform::Allocate(size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }
void LinuxPlatform::Free(void* block) { std::free(block); }

Platform& DefaultPlatform() {
  // Built on the first call and shared by all callers, so they use one handle table.
  static LinuxPlatform platform;
  return platform;
}

}  // namespace cdareader
