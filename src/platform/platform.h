// The platform seam: every operating-system service the engine uses, in the shape of the
// Windows call it stands for. Win32Platform calls the real functions; LinuxPlatform serves
// the same calls from Linux; SimulatedPlatform (src/sim/) serves them from memory.
//
// Method names carry the ANSI suffix of the Windows functions (CreateFileA) so that they are
// never renamed by the macros of the Windows headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace cdareader {

using Handle = void*;         // a device or an event
using LibraryHandle = void*;  // a loaded library
using ProcAddress = void*;    // an entry point of a loaded library
using RegistryKey = uintptr_t;

// The value CreateFileA returns when a device does not open.
inline const Handle kInvalidHandle = reinterpret_cast<Handle>(~uintptr_t{0});

// Size of the OSVERSIONINFOA record and the offsets of the fields the engine reads.
constexpr size_t kOsVersionInfoBytes = 148;
constexpr size_t kOsVersionSizeField = 0;
constexpr size_t kOsVersionMajorField = 4;
constexpr size_t kOsVersionMinorField = 8;
constexpr size_t kOsVersionBuildField = 12;
constexpr size_t kOsVersionPlatformField = 16;
constexpr size_t kOsVersionCsdField = 20;  // 128-byte service-pack string
constexpr size_t kOsVersionCsdBytes = 128;

// Parameter blocks of the multimedia command interface, in the Windows layout of this build's
// pointer width: pointer-sized fields are uintptr_t, and the blocks are byte-packed as the
// system's declarations are, so on 64-bit Windows a pointer after a 32-bit field sits at an
// offset that is no multiple of 8.
#pragma pack(push, 1)
struct MciOpenParms {
  uintptr_t callback;
  uint32_t deviceId;
  uintptr_t deviceType;  // a type identifier when MCI_OPEN_TYPE_ID is given
  uintptr_t elementName;
  uintptr_t alias;
};
struct MciSetParms {
  uintptr_t callback;
  uint32_t timeFormat;
  uint32_t audio;
};
struct MciStatusParms {
  uintptr_t callback;
  uintptr_t returnValue;
  uint32_t item;
  uint32_t track;
};
struct MciGenericParms {
  uintptr_t callback;
};
#pragma pack(pop)
static_assert(sizeof(MciOpenParms) == 4 * sizeof(uintptr_t) + 4);
static_assert(sizeof(MciSetParms) == sizeof(uintptr_t) + 8);
static_assert(sizeof(MciStatusParms) == 2 * sizeof(uintptr_t) + 8);

class Platform {
 public:
  virtual ~Platform() = default;

  // Kernel: version, drives and devices.
  // Fills the 148-byte OSVERSIONINFOA image whose size field the caller has set.
  virtual bool GetVersionExA(uint8_t* record) = 0;
  virtual uint32_t GetDriveTypeA(const char* rootPath) = 0;
  // No security attributes, no template. kInvalidHandle when the device does not open.
  virtual Handle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                             uint32_t flags) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
  // directData is the data buffer of a direct pass-through request, which the image's
  // pointer-sized address field names too; null for other requests.
  virtual bool DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t* bytesReturned, void* directData) = 0;

  // Kernel: libraries, and calls into the ASPI manager's two entry points.
  virtual LibraryHandle LoadLibraryA(const char* name) = 0;
  virtual ProcAddress GetProcAddress(LibraryHandle library, const char* name) = 0;
  virtual bool FreeLibrary(LibraryHandle library) = 0;
  virtual uint32_t CallAspiSupportInfo(ProcAddress getAspi32SupportInfo) = 0;
  // data is the buffer named by the block's SRB_BufPointer, whose 32-bit field cannot hold
  // an address in a 64-bit process (the simulated platform's manager takes it from here; on
  // 64-bit Windows there is no manager).
  virtual uint32_t CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock,
                                   void* data) = 0;

  // Kernel: events, waits, sleep, error mode. An event is unnamed, with no security
  // attributes; null when it cannot be created.
  virtual Handle CreateEventA(bool manualReset, bool initialState) = 0;
  virtual uint32_t WaitForSingleObject(Handle handle, std::chrono::milliseconds timeout) = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  virtual uint32_t SetErrorMode(uint32_t mode) = 0;
  // A monotonic clock in microseconds from an arbitrary start (QueryPerformanceCounter):
  // the read path times reads to tell a drive's cache from its disc.
  virtual uint64_t MonotonicMicroseconds() = 0;

  // Registry. Results are Windows error codes, 0 (ERROR_SUCCESS) on success.
  virtual int32_t RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t rights,
                                RegistryKey* result) = 0;
  virtual int32_t RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) = 0;
  virtual int32_t RegEnumKeyA(RegistryKey key, uint32_t index, char* name, uint32_t size) = 0;
  // size: in, the room in data; out, the bytes stored (terminator included).
  virtual int32_t RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data,
                                   uint32_t* size) = 0;
  virtual int32_t RegCloseKey(RegistryKey key) = 0;

  // Multimedia command interface; 0 on success.
  virtual uint32_t MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                                   void* params) = 0;

  // Memory: zero-filled blocks, null when none is available.
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Free(void* block) = 0;
};

// The platform of this build: Win32Platform on Windows, LinuxPlatform on Linux.
Platform& DefaultPlatform();

}  // namespace cdareader
