#include "sim/simulated_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"

namespace cdareader::sim {
namespace {

// Tokens the simulated ASPI manager hands out as its library handle and entry points.
uint8_t aspiLibraryToken;
uint8_t sendCommandToken;
uint8_t supportInfoToken;

constexpr uint32_t kMciErrorDeviceNotReady = 264;
constexpr uint32_t kMciErrorInvalidDevice = 257;
constexpr uint32_t kMciErrorUnsupported = 274;
constexpr uint32_t kMciErrorOutOfRange = 282;
constexpr uint8_t kHostStatusSelectionTimeout = 0x11;

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

int LetterIndex(char letter) {
  const int c = std::toupper(static_cast<unsigned char>(letter));
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    text += b;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace

SimulatedPlatform::SimulatedPlatform() {
  for (uint32_t& type : driveTypes_) type = DRIVE_NO_ROOT_DIR;
}

SimulatedPlatform::~SimulatedPlatform() {
  for (auto& [block, size] : live_) std::free(block);
}

SimulatedDrive& SimulatedPlatform::AddDrive(char letter, std::shared_ptr<VirtualDisc> disc) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  auto drive = std::make_unique<SimulatedDrive>(std::move(disc));
  SimulatedDrive& result = *drive;
  drives_[upper] = std::move(drive);
  driveTypes_[upper - 'A'] = DRIVE_CDROM;
  return result;
}

SimulatedDrive* SimulatedPlatform::Drive(char letter) {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == drives_.end() ? nullptr : it->second.get();
}

void SimulatedPlatform::SetDriveType(char letter, uint32_t type) {
  const int index = LetterIndex(letter);
  if (index >= 0) driveTypes_[index] = type;
}

AspiDevice& SimulatedPlatform::PlaceOnBus(char letter, uint8_t adapter, uint8_t target,
                                          uint8_t lun) {
  if (adapters.size() <= adapter) adapters.resize(adapter + 1u);
  AspiDevice device;
  device.adapter = adapter;
  device.target = target;
  device.lun = lun;
  device.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  aspiDevices.push_back(device);
  return aspiDevices.back();
}

size_t SimulatedPlatform::LiveAllocations() const {
  std::lock_guard<std::mutex> lock(memoryLock_);
  return live_.size();
}

void SimulatedPlatform::Record(CommandRecord record) {
  trace.push_back(TraceEntry{TraceEntry::Kind::Command,
                             std::string(1, record.letter ? record.letter : '?') + ": " +
                                 Hex(record.cdb)});
  commands.push_back(std::move(record));
}

// --- Kernel: version, drives, devices ---

bool SimulatedPlatform::GetVersionExA(uint8_t* record) {
  if (version.fails) return false;
  if (GetLe32(record, kOsVersionSizeField) != kOsVersionInfoBytes) return false;
  std::memset(record + 4, 0, kOsVersionInfoBytes - 4);
  PutLe32(record, kOsVersionMajorField, version.major);
  PutLe32(record, kOsVersionMinorField, version.minor);
  PutLe32(record, kOsVersionBuildField, version.build);
  PutLe32(record, kOsVersionPlatformField, version.platformId);
  std::memcpy(record + kOsVersionCsdField, version.servicePack.data(),
              std::min(version.servicePack.size(), kOsVersionCsdBytes - 1));
  return true;
}

uint32_t SimulatedPlatform::GetDriveTypeA(const char* rootPath) {
  // "X:\" and nothing else names a root.
  if (rootPath == nullptr || std::strlen(rootPath) != 3 || rootPath[1] != ':' ||
      rootPath[2] != '\\')
    return DRIVE_NO_ROOT_DIR;
  const int index = LetterIndex(rootPath[0]);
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
  if (p.size() == 6 && p.compare(0, 4, "\\\\.\\") == 0 && p[5] == ':' && LetterIndex(p[4]) >= 0)
    letter = static_cast<char>('A' + LetterIndex(p[4]));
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

  CommandRecord record;
  record.transport = direct ? SimTransport::PassThroughDirect : SimTransport::PassThrough;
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

// --- Kernel: libraries and the ASPI manager ---

LibraryHandle SimulatedPlatform::LoadLibraryA(const char* name) {
  trace.push_back(TraceEntry{TraceEntry::Kind::LoadLibrary, name ? name : ""});
  if (aspiManager == AspiManagerKind::Absent || name == nullptr ||
      !SameText(name, kAspiLibraryName))
    return nullptr;
  ++libraryLoads;
  aspiLoaded_ = true;
  return &aspiLibraryToken;
}

ProcAddress SimulatedPlatform::GetProcAddress(LibraryHandle library, const char* name) {
  if (library != &aspiLibraryToken || !aspiLoaded_ || name == nullptr) return nullptr;
  const bool send = aspiManager == AspiManagerKind::SendOnly ||
                    aspiManager == AspiManagerKind::Complete;
  const bool support = aspiManager == AspiManagerKind::SupportOnly ||
                       aspiManager == AspiManagerKind::Complete;
  if (send && std::strcmp(name, kSendAspiCommandName) == 0) return &sendCommandToken;
  if (support && std::strcmp(name, kGetAspiSupportInfoName) == 0) return &supportInfoToken;
  return nullptr;
}

bool SimulatedPlatform::FreeLibrary(LibraryHandle library) {
  if (library != &aspiLibraryToken || !aspiLoaded_) return false;
  trace.push_back(TraceEntry{TraceEntry::Kind::FreeLibrary, kAspiLibraryName});
  // The manager goes, and with it every request it still held.
  aspiLoaded_ = false;
  pending_.clear();
  return true;
}

uint32_t SimulatedPlatform::CallAspiSupportInfo(ProcAddress getAspi32SupportInfo) {
  if (getAspi32SupportInfo != &supportInfoToken || !aspiLoaded_) {
    ++aspiCallsWithoutManager;
    return 0;
  }
  return uint32_t{aspiStatus} << 8 | static_cast<uint8_t>(adapters.size());
}

const AspiDevice* SimulatedPlatform::DeviceAt(uint8_t adapter, uint8_t target,
                                              uint8_t lun) const {
  for (const AspiDevice& device : aspiDevices)
    if (device.adapter == adapter && device.target == target && device.lun == lun)
      return &device;
  return nullptr;
}

uint32_t SimulatedPlatform::CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock,
                                            void* data) {
  if (sendAspi32Command != &sendCommandToken || !aspiLoaded_) {
    ++aspiCallsWithoutManager;
    return SS_NO_ASPI;
  }
  auto* block = static_cast<uint8_t*>(requestBlock);
  // Every request block addresses adapter, target and LUN at bytes 2, 8 and 9.
  aspiRequests.push_back(AspiRequest{block[0], block[2], block[8], block[9]});
  switch (block[0]) {
    case SC_HA_INQUIRY:
      return AspiHaInquiry(block);
    case SC_GET_DEV_TYPE:
      return AspiGetDeviceType(block);
    case SC_GET_DISK_INFO:
      return AspiGetDiskInfo(block);
    case SC_EXEC_SCSI_CMD:
      break;
    default:
      block[1] = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
  block[srb_exec::kStatus] = SS_PENDING;
  const uintptr_t event = GetLe32(block, srb_exec::kPostProc);
  if (aspiCompletion == AspiCompletion::Immediate) {
    ExecuteAspiCommand(block, data);
    return block[srb_exec::kStatus];
  }
  PendingRequest request{block, data, event, std::nullopt};
  if (aspiCompletion == AspiCompletion::Later) request.dueAt = now + aspiDelay;
  pending_.push_back(request);
  return SS_PENDING;
}

void SimulatedPlatform::ExecuteAspiCommand(uint8_t* block, void* data) {
  CommandRecord record;
  record.transport = SimTransport::Aspi;
  record.adapter = block[srb_exec::kHaId];
  record.target = block[srb_exec::kTarget];
  record.lun = block[srb_exec::kLun];
  record.flags = block[srb_exec::kFlags];
  record.direction = record.flags & (SRB_DIR_IN | SRB_DIR_OUT);
  record.length = GetLe32(block, srb_exec::kBufLen);
  const uint8_t cdbLength = std::min<uint8_t>(block[srb_exec::kCdbLen], srb_exec::kCdbBytes);
  record.cdb.assign(block + srb_exec::kCdb, block + srb_exec::kCdb + cdbLength);

  const AspiDevice* device = DeviceAt(record.adapter, record.target, record.lun);
  SimulatedDrive* drive = device != nullptr ? Drive(device->letter) : nullptr;
  record.letter = drive != nullptr ? device->letter : 0;
  Record(record);
  if (block[srb_exec::kHaId] >= adapters.size()) {
    block[srb_exec::kStatus] = SS_INVALID_HA;
  } else if (drive == nullptr) {
    block[srb_exec::kHaStat] = kHostStatusSelectionTimeout;
    block[srb_exec::kStatus] = SS_ERR;
  } else {
    const bool dataIn = (record.flags & SRB_DIR_IN) != 0;
    const CommandResult result =
        drive->Execute(record.cdb.data(), record.cdb.size(),
                       record.length > 0 ? static_cast<uint8_t*>(data) : nullptr,
                       dataIn ? record.length : 0);
    block[srb_exec::kTargStat] = result.status;
    if (result.status != kStatusGood) {
      const size_t senseBytes =
          std::min<size_t>({block[srb_exec::kSenseLen], srb_exec::kSenseAreaBytes, kFixedSenseBytes});
      std::memcpy(block + srb_exec::kSenseArea, result.sense, senseBytes);
    }
    block[srb_exec::kStatus] = result.status == kStatusGood ? SS_COMP : SS_ERR;
  }
  auto it = events_.find(GetLe32(block, srb_exec::kPostProc));
  if ((block[srb_exec::kFlags] & SRB_EVENT_NOTIFY) && it != events_.end())
    it->second.signalled = true;
}

uint32_t SimulatedPlatform::AspiHaInquiry(uint8_t* block) {
  namespace ha = srb_ha_inquiry;
  const uint8_t adapter = block[ha::kHaId];
  if (adapter >= adapters.size()) return block[ha::kStatus] = SS_INVALID_HA;
  if (adapters[adapter].inquiryFails) return block[ha::kStatus] = SS_ERR;
  block[ha::kHaCount] = static_cast<uint8_t>(adapters.size());
  block[ha::kHaScsiId] = 7;
  std::memcpy(block + ha::kManagerId, "ASPI for WIN32  ", 16);
  std::memcpy(block + ha::kIdentifier, "SIMULATED BUS   ", 16);
  block[ha::kMaxTargets] = adapters[adapter].maxTargets;
  return block[ha::kStatus] = SS_COMP;
}

uint32_t SimulatedPlatform::AspiGetDeviceType(uint8_t* block) {
  namespace gd = srb_get_device_type;
  if (block[gd::kHaId] >= adapters.size()) return block[gd::kStatus] = SS_INVALID_HA;
  const AspiDevice* device = DeviceAt(block[gd::kHaId], block[gd::kTarget], block[gd::kLun]);
  if (device == nullptr) return block[gd::kStatus] = SS_NO_DEVICE;
  block[gd::kDeviceType] = device->deviceType;
  return block[gd::kStatus] = SS_COMP;
}

uint32_t SimulatedPlatform::AspiGetDiskInfo(uint8_t* block) {
  namespace di = srb_get_disk_info;
  if (block[di::kHaId] >= adapters.size()) return block[di::kStatus] = SS_INVALID_HA;
  const AspiDevice* device = DeviceAt(block[di::kHaId], block[di::kTarget], block[di::kLun]);
  if (device == nullptr) return block[di::kStatus] = SS_NO_DEVICE;
  if (device->diskInfoFails) return block[di::kStatus] = SS_ERR;
  const int drive = device->diskInfoDrive >= 0 ? device->diskInfoDrive : LetterIndex(device->letter);
  block[di::kInt13HDriveInfo] = static_cast<uint8_t>(drive);
  return block[di::kStatus] = SS_COMP;
}

// --- Kernel: events, waits, sleep, error mode ---

Handle SimulatedPlatform::CreateEventA(bool manualReset, bool initialState) {
  if (failEventCreation) return nullptr;
  ++eventsCreated;
  const uintptr_t handle = NewHandle();
  events_[handle] = Event{manualReset, initialState};
  return reinterpret_cast<Handle>(handle);
}

void SimulatedPlatform::CompleteDue() {
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].dueAt && *pending_[i].dueAt <= now) {
      const PendingRequest request = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      ExecuteAspiCommand(request.block, request.data);
    } else {
      ++i;
    }
  }
}

void SimulatedPlatform::AdvanceClock(std::chrono::milliseconds duration) {
  const auto until = now + duration;
  // Complete requests in the order they fall due, each at its own time.
  for (;;) {
    std::optional<std::chrono::milliseconds> next;
    for (const PendingRequest& r : pending_)
      if (r.dueAt && *r.dueAt <= until && (!next || *r.dueAt < *next)) next = r.dueAt;
    if (!next) break;
    now = std::max(now, *next);
    CompleteDue();
  }
  now = until;
}

uint32_t SimulatedPlatform::WaitForSingleObject(Handle handle,
                                                std::chrono::milliseconds timeout) {
  waits.push_back(timeout);
  trace.push_back(TraceEntry{TraceEntry::Kind::Wait, std::to_string(timeout.count())});
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (events_.find(value) == events_.end()) return WAIT_FAILED;
  const auto deadline = now + timeout;
  for (;;) {
    auto it = events_.find(value);
    if (it != events_.end() && it->second.signalled) {
      if (!it->second.manualReset) it->second.signalled = false;
      return WAIT_OBJECT_0;
    }
    // The next request to fall due before the deadline, if any.
    std::optional<std::chrono::milliseconds> next;
    for (const PendingRequest& r : pending_)
      if (r.dueAt && *r.dueAt <= deadline && (!next || *r.dueAt < *next)) next = r.dueAt;
    if (!next) break;
    now = std::max(now, *next);
    CompleteDue();
  }
  now = deadline;
  return WAIT_TIMEOUT;
}

void SimulatedPlatform::Sleep(std::chrono::milliseconds duration) {
  sleeps.push_back(duration);
  trace.push_back(TraceEntry{TraceEntry::Kind::Sleep, std::to_string(duration.count())});
  AdvanceClock(duration);
}

uint32_t SimulatedPlatform::SetErrorMode(uint32_t mode) {
  const uint32_t previous = errorModesSet.empty() ? 0 : errorModesSet.back();
  errorModesSet.push_back(mode);
  trace.push_back(TraceEntry{TraceEntry::Kind::ErrorMode, std::to_string(mode)});
  return previous;
}

// --- Registry ---

SimulatedPlatform::RegKey* SimulatedPlatform::KeyOf(RegistryKey key) {
  if (key == HKEY_LOCAL_MACHINE) return &localMachine_;
  if (key == HKEY_DYN_DATA) return &dynData_;
  auto it = openKeys_.find(key);
  return it == openKeys_.end() ? nullptr : it->second;
}

SimulatedPlatform::RegKey* SimulatedPlatform::Walk(RegKey* from, const std::string& path,
                                                   bool create) {
  RegKey* key = from;
  size_t start = 0;
  while (key != nullptr && start <= path.size()) {
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    RegKey* next = nullptr;
    for (auto& sub : key->subKeys)
      if (SameText(sub->name, part)) next = sub.get();
    if (next == nullptr && create) {
      key->subKeys.push_back(std::make_unique<RegKey>());
      key->subKeys.back()->name = part;
      next = key->subKeys.back().get();
    }
    key = next;
  }
  return key;
}

void SimulatedPlatform::AddRegistryKey(RegistryKey root, const std::string& path) {
  Walk(KeyOf(root), path, true);
}

void SimulatedPlatform::SetRegistryValue(RegistryKey root, const std::string& path,
                                         const std::string& name, const std::string& value) {
  RegKey* key = Walk(KeyOf(root), path, true);
  for (auto& [n, v] : key->values) {
    if (SameText(n, name)) {
      v = value;
      return;
    }
  }
  key->values.emplace_back(name, value);
}

int32_t SimulatedPlatform::RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t,
                                         RegistryKey* result) {
  *result = 0;
  RegKey* from = KeyOf(root);
  if (from == nullptr) return ERROR_INVALID_HANDLE;
  // Only existing keys open: a root that was never populated does not exist.
  if ((from == &localMachine_ || from == &dynData_) && from->subKeys.empty() &&
      from->values.empty())
    return ERROR_FILE_NOT_FOUND;
  RegKey* key = Walk(from, subKey ? subKey : "", false);
  if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  const RegistryKey handle = NewHandle();
  openKeys_[handle] = key;
  *result = handle;
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  *subKeyCount = static_cast<uint32_t>(k->subKeys.size());
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegEnumKeyA(RegistryKey key, uint32_t index, char* name,
                                       uint32_t size) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  registryEnumerations.push_back(index);
  if (index >= k->subKeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& text = k->subKeys[index]->name;
  if (text.size() + 1 > size) return ERROR_MORE_DATA;
  std::memcpy(name, text.c_str(), text.size() + 1);
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegQueryValueExA(RegistryKey key, const char* valueName,
                                            uint8_t* data, uint32_t* size) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  for (const auto& [n, v] : k->values) {
    if (!SameText(n, valueName ? valueName : "")) continue;
    const uint32_t needed = static_cast<uint32_t>(v.size() + 1);
    if (data == nullptr) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

int32_t SimulatedPlatform::RegCloseKey(RegistryKey key) {
  return openKeys_.erase(key) > 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// --- Multimedia ---

uint32_t SimulatedPlatform::MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                                            void* params) {
  MciRecord record{deviceId, message, flags, "", 0, 0, 0, 0};
  uint32_t result = 0;
  switch (message) {
    case MCI_OPEN: {
      auto* open = static_cast<MciOpenParms*>(params);
      record.deviceType = static_cast<uint32_t>(open->deviceType);
      const char* element = reinterpret_cast<const char*>(open->elementName);
      record.element = element ? element : "";
      const bool byTypeId = (flags & MCI_OPEN_TYPE) && (flags & MCI_OPEN_TYPE_ID);
      const std::string& e = record.element;
      const char letter = e.size() == 2 && e[1] == ':' && LetterIndex(e[0]) >= 0
                              ? static_cast<char>('A' + LetterIndex(e[0]))
                              : 0;
      if (mciMode == MciMode::FailsOpen || !byTypeId || open->deviceType != MCI_DEVTYPE_CD_AUDIO ||
          letter == 0 || Drive(letter) == nullptr) {
        result = kMciErrorInvalidDevice;
      } else if (!Drive(letter)->disc) {
        result = kMciErrorDeviceNotReady;
      } else {
        open->deviceId = nextMciDevice_++;
        mciDevices_[open->deviceId] = MciDevice{letter, 0};
      }
      break;
    }
    case MCI_SET: {
      auto* set = static_cast<MciSetParms*>(params);
      record.timeFormat = set->timeFormat;
      auto it = mciDevices_.find(deviceId);
      if (it == mciDevices_.end()) result = kMciErrorInvalidDevice;
      else if (mciMode == MciMode::FailsSet) result = kMciErrorUnsupported;
      else if (flags & MCI_SET_TIME_FORMAT) it->second.timeFormat = set->timeFormat;
      break;
    }
    case MCI_STATUS: {
      auto* status = static_cast<MciStatusParms*>(params);
      record.item = status->item;
      record.track = status->track;
      auto it = mciDevices_.find(deviceId);
      if (it == mciDevices_.end()) {
        result = kMciErrorInvalidDevice;
        break;
      }
      const VirtualDisc* disc = Drive(it->second.letter)->disc.get();
      const VirtualTrack* track = disc ? disc->Track(status->track) : nullptr;
      if (mciMode == MciMode::FailsStatus || it->second.timeFormat != MCI_FORMAT_MSF ||
          !(flags & MCI_STATUS_ITEM) || !(flags & MCI_TRACK) ||
          status->item != MCI_STATUS_LENGTH) {
        result = kMciErrorUnsupported;
        break;
      }
      if (track == nullptr) {
        result = kMciErrorOutOfRange;
        break;
      }
      if (mciLength) {
        status->returnValue = *mciLength;
        break;
      }
      // The track's own length: the session gap after it is not part of it.
      const size_t index = static_cast<size_t>(track - disc->tracks().data());
      uint32_t sectors = disc->TrackSpan(index);
      if (index + 1 < disc->tracks().size() &&
          disc->tracks()[index + 1].session != track->session)
        sectors -= kSessionGapSectors;
      status->returnValue = sectors / 4500 | (sectors / 75 % 60) << 8 | (sectors % 75) << 16;
      break;
    }
    case MCI_CLOSE:
      if (mciDevices_.erase(deviceId) == 0) result = kMciErrorInvalidDevice;
      break;
    default:
      result = kMciErrorUnsupported;
      break;
  }
  mciCommands.push_back(record);
  return result;
}

// --- Memory ---

void* SimulatedPlatform::Allocate(size_t bytes) {
  std::lock_guard<std::mutex> lock(memoryLock_);
  const uint64_t index = allocationCount++;
  if (allocationFails && allocationFails(bytes, index)) return nullptr;
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) live_[block] = bytes;
  return block;
}

void SimulatedPlatform::Free(void* block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(memoryLock_);
    auto it = live_.find(block);
    if (it == live_.end()) {
      ++badFrees;
      return;
    }
    live_.erase(it);
    trace.push_back(TraceEntry{TraceEntry::Kind::Free, "", block});
  }
  std::free(block);
}

}  // namespace cdareader::sim
