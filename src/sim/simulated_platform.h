// A platform held entirely in memory: a configurable system version, drive letters and their
// simulated drives, device paths that run both pass-through request images on the drive of
// their letter, an ASPI manager with adapters, targets, LUNs, pending requests and events, an
// in-memory registry, a multimedia service, a virtual clock for sleeps and waits, and
// allocation failures on demand. It records the command blocks it runs (the most recent
// ones, and the count of all). One class, as the engine sees one platform; its services are
// implemented in files of their own (platform_devices.cpp, platform_aspi.cpp,
// platform_clock.cpp, platform_registry.cpp, platform_multimedia.cpp, platform_memory.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/recent_log.h"
#include "sim/simulated_drive.h"
#include "transport/transport_kind.h"

namespace cdareader::sim {

// One command block that reached a drive (or, on ASPI, a bus address without one).
struct CommandRecord {
  TransportKind transport = TransportKind::PassThrough;
  bool direct = false;  // pass-through: the direct request rather than the buffered one
  char letter = 0;      // the drive that ran it; 0 when no drive sits at the ASPI address
  std::vector<uint8_t> cdb;
  uint8_t direction = 0;  // pass-through: the DataIn field; ASPI: SRB_Flags & 0x18
  uint32_t length = 0;    // DataTransferLength or SRB_BufLen
  uint32_t inSize = 0;    // pass-through: the I/O control's input and output sizes
  uint32_t outSize = 0;
  uint8_t flags = 0;  // ASPI: SRB_Flags
  uint8_t adapter = 0, target = 0, lun = 0;
};

struct DeviceOpen {
  std::string path;
  uint32_t access = 0;
  uint32_t share = 0;
  uint32_t creation = 0;
  uint32_t flags = 0;
  bool opened = false;
};

enum class AspiManagerKind { Absent, SendOnly, SupportOnly, Complete };
enum class AspiCompletion { Immediate, Later, Never };

struct AspiAdapter {
  uint8_t maxTargets = 8;  // reported in HA_Unique[3]
  bool inquiryFails = false;
};

struct AspiDevice {
  uint8_t adapter = 0, target = 0, lun = 0;
  uint8_t deviceType = 5;
  char letter = 0;         // the simulated drive at this address, if any
  int diskInfoDrive = -1;  // SRB_Int13HDriveInfo; -1: the letter's index
  bool diskInfoFails = false;
};

struct TraceEntry {
  enum class Kind { Command, LoadLibrary, FreeLibrary, Free, Sleep, Wait, ErrorMode };
  Kind kind;
  std::string text;
  const void* pointer = nullptr;
};

// One request block handed to the ASPI manager.
struct AspiRequest {
  uint8_t command = 0;  // SRB_Cmd
  uint8_t adapter = 0, target = 0, lun = 0;
};

struct MciRecord {
  uint32_t deviceId = 0;
  uint32_t message = 0;
  uint32_t flags = 0;
  std::string element;  // MCI_OPEN: the element name
  uint32_t deviceType = 0;
  uint32_t timeFormat = 0;       // MCI_SET
  uint32_t item = 0, track = 0;  // MCI_STATUS
};

class SimulatedPlatform final : public Platform {
 public:
  SimulatedPlatform();
  ~SimulatedPlatform() override;

  // --- Configuration ---
  struct Version {
    bool fails = false;
    uint32_t platformId = 2;  // VER_PLATFORM_WIN32_NT
    uint32_t major = 5;
    uint32_t minor = 0;
    uint32_t build = 2195;
    std::string servicePack;
  } version;

  // A CD drive at a letter: its root has drive type 5 and its device path opens.
  SimulatedDrive& AddDrive(char letter, std::shared_ptr<VirtualDisc> disc = nullptr);
  SimulatedDrive* Drive(char letter);
  void SetDriveType(char letter, uint32_t type);
  std::set<char> failDeviceOpen;  // letters whose device path does not open
  uint32_t failIoControls = 0;    // the next this many I/O controls fail
  bool ioControlsFail = false;    // every I/O control fails (as on a drive that is no SCSI device)
  // The next this many pass-through commands are lost between host and drive, and come back
  // as Wine reports such a command (it does not look at SG_IO's host status): good status,
  // no data transferred, no sense. They reach no drive and are not recorded.
  uint32_t lostCommands = 0;

  AspiManagerKind aspiManager = AspiManagerKind::Absent;
  uint8_t aspiStatus = 1;  // SS_COMP: the manager is ready
  std::vector<AspiAdapter> adapters;
  std::vector<AspiDevice> aspiDevices;
  AspiCompletion aspiCompletion = AspiCompletion::Immediate;
  std::chrono::milliseconds aspiDelay{5};  // when Later: time to completion
  bool failEventCreation = false;
  // Puts the drive of a letter on the ASPI bus, adding adapters as needed.
  AspiDevice& PlaceOnBus(char letter, uint8_t adapter, uint8_t target, uint8_t lun = 0);

  // Registry: keys are created along the path; names compare without regard to case.
  void AddRegistryKey(RegistryKey root, const std::string& path);
  void SetRegistryValue(RegistryKey root, const std::string& path, const std::string& name,
                        const std::string& value);

  enum class MciMode { Answers, FailsOpen, FailsSet, FailsStatus };
  MciMode mciMode = MciMode::Answers;
  // The length the service reports, in its own MSF form (minutes in bits 0..7, seconds in
  // 8..15, frames in 16..23); by default the track's length on the disc.
  std::optional<uint32_t> mciLength;

  // Decides for each allocation (its size and its index from 0) whether it fails.
  std::function<bool(size_t bytes, uint64_t index)> allocationFails;

  // --- Observation ---
  // Each record keeps its last entries (kDefaultRecentEntries unless SetRecordLimit or its
  // own SetLimit says otherwise) and counts them all in total().
  RecentLog<CommandRecord> commands;
  RecentLog<DeviceOpen> deviceOpens;
  RecentLog<TraceEntry> trace;
  RecentLog<char> driveTypeQueries;  // letters whose root was queried, in order
  RecentLog<std::chrono::milliseconds> sleeps;
  RecentLog<std::chrono::milliseconds> waits;  // timeouts of waits
  RecentLog<uint32_t> errorModesSet;
  RecentLog<MciRecord> mciCommands;
  RecentLog<AspiRequest> aspiRequests;
  RecentLog<uint32_t> registryEnumerations;  // sub-key indexes asked of RegEnumKeyA
  // Sets the window of every record above and of the drives' records.
  void SetRecordLimit(size_t entries);
  uint32_t libraryLoads = 0;
  uint32_t eventsCreated = 0;
  uint32_t aspiCallsWithoutManager = 0;  // calls through entry points of an unloaded manager
  uint32_t badFrees = 0;                 // frees of blocks this platform did not hand out
  uint64_t allocationCount = 0;
  std::chrono::milliseconds now{0};

  size_t LiveAllocations() const;
  size_t OpenHandles() const { return devices_.size() + events_.size(); }
  size_t OpenRegistryKeys() const { return openKeys_.size(); }
  size_t PendingAspiRequests() const { return pending_.size(); }
  bool AspiLoaded() const { return aspiLoaded_; }

  // Moves the virtual clock on, completing the ASPI requests that fall due.
  void AdvanceClock(std::chrono::milliseconds duration);

  // --- Platform ---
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

 private:
  struct RegKey {
    std::string name;
    std::vector<std::unique_ptr<RegKey>> subKeys;  // in creation order
    std::vector<std::pair<std::string, std::string>> values;
  };
  struct Event {
    bool manualReset = false;
    bool signalled = false;
  };
  struct PendingRequest {
    uint8_t* block;
    void* data;
    uintptr_t event;
    std::optional<std::chrono::milliseconds> dueAt;  // none: never completes
  };

  uintptr_t NewHandle() { return nextHandle_++; }
  RegKey* KeyOf(RegistryKey key);
  RegKey* Walk(RegKey* from, const std::string& path, bool create);
  const AspiDevice* DeviceAt(uint8_t adapter, uint8_t target, uint8_t lun) const;
  void ExecuteAspiCommand(uint8_t* block, void* data);
  uint32_t AspiHaInquiry(uint8_t* block);
  uint32_t AspiGetDeviceType(uint8_t* block);
  uint32_t AspiGetDiskInfo(uint8_t* block);
  bool RunPassThrough(char letter, uint8_t* image, uint32_t inSize, uint32_t outSize, bool direct,
                      void* directData);
  std::optional<std::chrono::milliseconds> NextDue(std::chrono::milliseconds until) const;
  void CompleteDue();
  void Record(CommandRecord record);

  size_t recordLimit_ = kDefaultRecentEntries;
  uintptr_t nextHandle_ = 0x100;  // devices, events and registry keys share the numbers
  // Devices.
  std::map<char, std::unique_ptr<SimulatedDrive>> drives_;
  uint32_t driveTypes_[26];
  std::map<uintptr_t, char> devices_;
  // Clock and events.
  std::map<uintptr_t, Event> events_;
  // ASPI manager.
  std::vector<PendingRequest> pending_;
  bool aspiLoaded_ = false;
  // Registry.
  RegKey localMachine_;
  RegKey dynData_;
  std::map<RegistryKey, RegKey*> openKeys_;
  // Multimedia service.
  struct MciDevice {
    char letter;
    uint32_t timeFormat;
  };
  std::map<uint32_t, MciDevice> mciDevices_;
  uint32_t nextMciDevice_ = 1;
  // Memory.
  mutable std::mutex memoryLock_;
  std::map<void*, size_t> live_;
};

}  // namespace cdareader::sim
