// The Windows headers come after the platform's own: they define macros for names that the
// engine's headers also use.
#include "platform/win32_platform.h"

#include <windows.h>
// The multimedia declarations need the Windows types first.
#include <mmsystem.h>

#include <cstdlib>
#include <cstring>

namespace cdareader {
namespace {

#if defined(_WIN64)
bool IsAspiManager(const char* name) {
  return name != nullptr && _stricmp(name, "Wnaspi32.dll") == 0;
}
#else
// The ASPI manager's entry points use the C calling convention.
using GetAspiSupportInfoFn = DWORD(__cdecl*)(void);
using SendAspiCommandFn = DWORD(__cdecl*)(void*);
#endif

HKEY ToHkey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

bool Win32Platform::GetVersionExA(uint8_t* record) {
  return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(record)) != 0;
}

uint32_t Win32Platform::GetDriveTypeA(const char* rootPath) { return ::GetDriveTypeA(rootPath); }

Handle Win32Platform::CreateFileA(const char* path, uint32_t access, uint32_t share,
                                  uint32_t creation, uint32_t flags) {
  return ::CreateFileA(path, access, share, nullptr, creation, flags, nullptr);
}

bool Win32Platform::CloseHandle(Handle handle) { return ::CloseHandle(handle) != 0; }

// The request image already carries the direct buffer's address, in the layout of this
// build's pointer width.
bool Win32Platform::DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize,
                                    void* out, uint32_t outSize, uint32_t* bytesReturned, void*) {
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(device, code, in, inSize, out, outSize, &returned, nullptr);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok != 0;
}

// A 64-bit process has no ASPI manager: the request blocks' buffer and event fields hold
// 32-bit addresses, so none is loaded (the engine's Initialize then fails with E_FAIL on the
// 95/98 family), and no block is ever handed to one.
LibraryHandle Win32Platform::LoadLibraryA(const char* name) {
#if defined(_WIN64)
  if (IsAspiManager(name)) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
#endif
  return ::LoadLibraryA(name);
}

ProcAddress Win32Platform::GetProcAddress(LibraryHandle library, const char* name) {
  return reinterpret_cast<ProcAddress>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

bool Win32Platform::FreeLibrary(LibraryHandle library) {
  return ::FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

#if defined(_WIN64)
// SS_NO_ASPI, as from a manager that is not installed.
uint32_t Win32Platform::CallAspiSupportInfo(ProcAddress) { return 0xE8 << 8; }
uint32_t Win32Platform::CallAspiCommand(ProcAddress, void*, void*) { return 0xE8; }
#else
uint32_t Win32Platform::CallAspiSupportInfo(ProcAddress getAspi32SupportInfo) {
  return reinterpret_cast<GetAspiSupportInfoFn>(getAspi32SupportInfo)();
}

uint32_t Win32Platform::CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock, void*) {
  return reinterpret_cast<SendAspiCommandFn>(sendAspi32Command)(requestBlock);
}
#endif

Handle Win32Platform::CreateEventA(bool manualReset, bool initialState) {
  return ::CreateEventA(nullptr, manualReset, initialState, nullptr);
}

uint32_t Win32Platform::WaitForSingleObject(Handle handle, std::chrono::milliseconds timeout) {
  return ::WaitForSingleObject(handle, static_cast<DWORD>(timeout.count()));
}

void Win32Platform::Sleep(std::chrono::milliseconds duration) {
  ::Sleep(static_cast<DWORD>(duration.count()));
}

uint32_t Win32Platform::SetErrorMode(uint32_t mode) { return ::SetErrorMode(mode); }

uint64_t Win32Platform::MonotonicMicroseconds() {
  LARGE_INTEGER count, frequency;
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !::QueryPerformanceCounter(&count))
    return uint64_t{::GetTickCount()} * 1000;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const auto ticks = static_cast<uint64_t>(count.QuadPart);
  const auto perSecond = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

int32_t Win32Platform::RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t rights,
                                     RegistryKey* result) {
  HKEY key = nullptr;
  const LONG status = ::RegOpenKeyExA(ToHkey(root), subKey, 0, rights, &key);
  *result = reinterpret_cast<RegistryKey>(key);
  return status;
}

int32_t Win32Platform::RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) {
  DWORD count = 0;
  const LONG status = ::RegQueryInfoKeyA(ToHkey(key), nullptr, nullptr, nullptr, &count, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  *subKeyCount = count;
  return status;
}

int32_t Win32Platform::RegEnumKeyA(RegistryKey key, uint32_t index, char* name, uint32_t size) {
  return ::RegEnumKeyA(ToHkey(key), index, name, size);
}

int32_t Win32Platform::RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data,
                                        uint32_t* size) {
  DWORD room = *size;
  const LONG status = ::RegQueryValueExA(ToHkey(key), valueName, nullptr, nullptr, data, &room);
  *size = room;
  return status;
}

int32_t Win32Platform::RegCloseKey(RegistryKey key) { return ::RegCloseKey(ToHkey(key)); }

uint32_t Win32Platform::MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                                        void* params) {
  return ::mciSendCommandA(deviceId, message, flags, reinterpret_cast<DWORD_PTR>(params));
}

void* Win32Platform::Allocate(size_t bytes) { return std::calloc(1, bytes); }

void Win32Platform::Free(void* block) { std::free(block); }

Platform& DefaultPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace cdareader
