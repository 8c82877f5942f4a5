#include "platform/linux_platform.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/bytes.h"
#include "platform/system_constants.h"

namespace cdareader {
namespace {

constexpr uint32_t kReportedMajorVersion = 10;
constexpr uint32_t kMciErrorDeviceNotInstalled = 263;

}  // namespace

bool LinuxPlatform::GetVersionExA(uint8_t* record) {
  if (GetLe32(record, kOsVersionSizeField) != kOsVersionInfoBytes) return false;
  std::memset(record + 4, 0, kOsVersionInfoBytes - 4);
  PutLe32(record, kOsVersionMajorField, kReportedMajorVersion);
  PutLe32(record, kOsVersionPlatformField, VER_PLATFORM_WIN32_NT);
  return true;
}

uint32_t LinuxPlatform::GetDriveTypeA(const char*) { return DRIVE_NO_ROOT_DIR; }

Handle LinuxPlatform::CreateFileA(const char*, uint32_t, uint32_t, uint32_t, uint32_t) {
  return kInvalidHandle;
}

bool LinuxPlatform::CloseHandle(Handle) { return false; }

bool LinuxPlatform::DeviceIoControl(Handle, uint32_t, void*, uint32_t, void*, uint32_t,
                                    uint32_t*, void*) {
  return false;
}

LibraryHandle LinuxPlatform::LoadLibraryA(const char*) { return nullptr; }
ProcAddress LinuxPlatform::GetProcAddress(LibraryHandle, const char*) { return nullptr; }
bool LinuxPlatform::FreeLibrary(LibraryHandle) { return false; }
uint32_t LinuxPlatform::CallAspiSupportInfo(ProcAddress) { return uint32_t{SS_NO_ASPI} << 8; }
uint32_t LinuxPlatform::CallAspiCommand(ProcAddress, void*, void*) { return SS_NO_ASPI; }

Handle LinuxPlatform::CreateEventA(bool, bool) { return nullptr; }
uint32_t LinuxPlatform::WaitForSingleObject(Handle, std::chrono::milliseconds) {
  return WAIT_FAILED;
}

void LinuxPlatform::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

uint32_t LinuxPlatform::SetErrorMode(uint32_t mode) {
  const uint32_t previous = errorMode_;
  errorMode_ = mode;
  return previous;
}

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

void* LinuxPlatform::Allocate(size_t bytes) { return std::calloc(1, bytes); }
void LinuxPlatform::Free(void* block) { std::free(block); }

Platform& DefaultPlatform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace cdareader
