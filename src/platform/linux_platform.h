// The platform on Linux. It reports the NT family, major version 10, so the engine uses the
// pass-through transport. The CD devices under /sys/class/block (sr0, sr1, ... in name order)
// are the drives D:, E:, F:, ...; the device path of such a letter opens its device node, and
// both pass-through controls run the request's command through the SG_IO ioctl. There is no
// ASPI manager, registry or multimedia service.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace cdareader {

// The two calls that reach the system, held apart so that tests can run the translation on a
// fake sysfs folder and a fake ioctl.
struct LinuxSystem {
  std::string blockClassDir = "/sys/class/block";  // lists the block devices
  std::string deviceDir = "/dev";                  // holds their nodes
  // The SG_IO ioctl on an open device: its result, 0 on success.
  std::function<int(int fd, void* sgIoHeader)> sgIo;
  // open(2) of a device node: a file descriptor, or -1 with errno set.
  std::function<int(const char* path, int flags)> open;
};

// The CD device names of a block class folder (sr0, sr1, ...), in name order with numbers
// compared by value: sr2 before sr10.
std::vector<std::string> ListCdDevices(const std::string& blockClassDir);

// Runs SG_IO on a device.
int SystemSgIo(int fd, void* sgIoHeader);
// Opens a device node.
int SystemOpen(const char* path, int flags);

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform();
  explicit LinuxPlatform(LinuxSystem system);

  bool GetVersionExA(uint8_t* record) override;
  uint32_t GetDriveTypeA(const char* rootPath) override;
  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override;
  bool CloseHandle(Handle handle) override;
  bool DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* bytesReturned, void* directData) override;
  LibraryHandle LoadLibraryA(const char* name) override;
  ProcAddress GetProcAddress(LibraryHandle library, const char* name) override;
  bool FreeLibrary(LibraryHandle library) override;
  uint32_t CallAspiSupportInfo(ProcAddress getAspi32SupportInfo) override;
  uint32_t CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock, void* data) override;
  Handle CreateEventA(bool manualReset, bool initialState) override;
  uint32_t WaitForSingleObject(Handle handle, std::chrono::milliseconds timeout) override;
  void Sleep(std::chrono::milliseconds duration) override;
  uint32_t SetErrorMode(uint32_t mode) override;
  uint64_t MonotonicMicroseconds() override;
  int32_t RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t rights,
                        RegistryKey* result) override;
  int32_t RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) override;
  int32_t RegEnumKeyA(RegistryKey key, uint32_t index, char* name, uint32_t size) override;
  int32_t RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data,
                           uint32_t* size) override;
  int32_t RegCloseKey(RegistryKey key) override;
  uint32_t MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                           void* params) override;
  void* Allocate(size_t bytes) override;
  void Free(void* block) override;

  // The device node of a drive letter, or "" when the letter is no CD drive.
  std::string DeviceOf(char letter) const;

 private:
  bool RunSgIo(int fd, uint8_t* image, uint32_t inSize, uint32_t outSize, bool direct,
               void* directData);

  LinuxSystem system_;
  std::mutex lock_;
  std::map<uintptr_t, int> open_;  // handle -> file descriptor
  uintptr_t nextHandle_ = 0x100;
  uint32_t errorMode_ = 0;
};

}  // namespace cdareader
