// The platform on Windows: every operation calls the Windows function it is named after.
#pragma once

#include "platform/platform.h"

namespace cdareader {

// Passes the engine's Platform calls on to Windows, converting between plain integer types and the
// Windows ones; it declares no fields. Registry, wait and MCI results come back as Windows gave
// them, for the caller to test. The library and ASPI calls go together: a 64-bit build refuses to
// load the manager, and both ASPI calls then answer with a fixed status.
class Win32Platform final : public Platform {
 public:
  bool GetVersionExA(uint8_t* record) override;
  uint32_t GetDriveTypeA(const char* rootPath) override;
  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override;
  bool CloseHandle(Handle handle) override;
  // Passes no overlapped structure. directData is ignored, as the request image already holds that
  // address; bytesReturned may be null.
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
  // The block comes zeroed from calloc and must be released through Free.
  void* Allocate(size_t bytes) override;
  void Free(void* block) override;
};

}  // namespace cdareader
