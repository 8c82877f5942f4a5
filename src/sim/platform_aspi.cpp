// The simulated platform's ASPI manager: the library and its two entry points, adapters,
// targets and LUNs, the discovery requests, and SCSI requests that complete at once, later on
// the virtual clock, or never.
#include "sim/simulated_platform.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/drive_letter.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "sim/text.h"

namespace cdareader::sim {
namespace {

// Tokens the simulated ASPI manager hands out as its library handle and entry points.
uint8_t aspiLibraryToken;
// Only the addresses of the tokens matter: the calls compare the pointer they are given with them
// and do not read the bytes.
uint8_t sendCommandToken;
uint8_t supportInfoToken;

// Set beside SS_ERR when no drive answers at the address, which tells that case from a drive's own
// error, reported in the target status.
constexpr uint8_t kHostStatusSelectionTimeout = 0x11;

}  // namespace

// Adapters count from 0, so placing a device on adapter 2 makes sure that adapters 0 and 1 exist
// as well. An address already in use is not refused: the new entry is added, and DeviceAt goes on
// finding the earlier one.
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

// The trace holds failed attempts too, while libraryLoads counts the successes. Loads are not
// paired with frees: a second load returns the same handle, and one FreeLibrary unloads the
// manager.
LibraryHandle SimulatedPlatform::LoadLibraryA(const char* name) {
  trace.push_back(TraceEntry{TraceEntry::Kind::LoadLibrary, name ? name : ""});
  if (aspiManager == AspiManagerKind::Absent || name == nullptr ||
      !SameText(name, kAspiLibraryName))
    return nullptr;
  ++libraryLoads;
  aspiLoaded_ = true;
  return &aspiLibraryToken;
}

// Which names resolve depends on aspiManager, so a library that loads can still lack one of its
// entry points. Names must match exactly, case included.
ProcAddress SimulatedPlatform::GetProcAddress(LibraryHandle library, const char* name) {
  if (library != &aspiLibraryToken || !aspiLoaded_ || name == nullptr) return nullptr;
  const bool send =
      aspiManager == AspiManagerKind::SendOnly || aspiManager == AspiManagerKind::Complete;
  const bool support =
      aspiManager == AspiManagerKind::SupportOnly || aspiManager == AspiManagerKind::Complete;
  if (send && std::strcmp(name, kSendAspiCommandName) == 0) return &sendCommandToken;
  if (support && std::strcmp(name, kGetAspiSupportInfoName) == 0) return &supportInfoToken;
  return nullptr;
}

// Freeing twice fails the second time and adds nothing to the trace. A request dropped here keeps
// SS_PENDING in its block, and its event is not signalled.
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
  // The status goes into the second byte and the number of adapters into the lowest: status 0x01
  // with two adapters gives 0x0102.
  return uint32_t{aspiStatus} << 8 | static_cast<uint8_t>(adapters.size());
}

const AspiDevice* SimulatedPlatform::DeviceAt(uint8_t adapter, uint8_t target, uint8_t lun) const {
  for (const AspiDevice& device : aspiDevices)
    if (device.adapter == adapter && device.target == target && device.lun == lun) return &device;
  return nullptr;
}

// The block and the data buffer must stay valid until the request completes, since a pending
// request keeps pointers to them and ExecuteAspiCommand writes the outcome into the block later.
uint32_t SimulatedPlatform::CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock,
                                            void* data) {
  if (sendAspi32Command != &sendCommandToken || !aspiLoaded_) {
    ++aspiCallsWithoutManager;
    return SS_NO_ASPI;
  }
  auto* block = static_cast<uint8_t*>(requestBlock);
  // Every request block addresses adapter, target and LUN at bytes 2, 8 and 9.
  aspiRequests.push_back(AspiRequest{block[0], block[2], block[8], block[9]});
  // Discovery requests are answered at once whatever aspiCompletion says; only SC_EXEC_SCSI_CMD
  // goes on to the code below.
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
  // Set before the command runs, because ExecuteAspiCommand replaces it with the final status,
  // which would be lost the other way round.
  block[srb_exec::kStatus] = SS_PENDING;
  const uintptr_t event = GetLe32(block, srb_exec::kPostProc);
  if (aspiCompletion == AspiCompletion::Immediate) {
    ExecuteAspiCommand(block, data);
    return block[srb_exec::kStatus];
  }
  PendingRequest request{block, data, event, std::nullopt};
  // A request sent at 100 ms with a delay of 50 ms falls due at 150. One left without a due time
  // is passed over by NextDue and CompleteDue, so no wait or sleep completes it.
  if (aspiCompletion == AspiCompletion::Later) request.dueAt = now + aspiDelay;
  pending_.push_back(request);
  return SS_PENDING;
}

// Runs the block's command now, either straight from CallAspiCommand or from CompleteDue when its
// time comes. The command is recorded before its address is checked, so those that reach no drive
// are on record too.
void SimulatedPlatform::ExecuteAspiCommand(uint8_t* block, void* data) {
  CommandRecord record;
  record.transport = TransportKind::Aspi;
  record.adapter = block[srb_exec::kHaId];
  record.target = block[srb_exec::kTarget];
  record.lun = block[srb_exec::kLun];
  record.flags = block[srb_exec::kFlags];
  record.direction = record.flags & (SRB_DIR_IN | SRB_DIR_OUT);
  record.length = GetLe32(block, srb_exec::kBufLen);
  // The length is cut to the size of the block's CDB area, so that a larger value cannot make the
  // copy read past it.
  const uint8_t cdbLength = std::min<uint8_t>(block[srb_exec::kCdbLen], srb_exec::kCdbBytes);
  record.cdb.assign(block + srb_exec::kCdb, block + srb_exec::kCdb + cdbLength);

  const AspiDevice* device = DeviceAt(record.adapter, record.target, record.lun);
  // A device on the bus whose letter has no drive is treated like an empty address.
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
    const CommandResult result = drive->Execute(
        record.cdb.data(), record.cdb.size(),
        record.length > 0 ? static_cast<uint8_t*>(data) : nullptr, dataIn ? record.length : 0);
    block[srb_exec::kTargStat] = result.status;
    if (result.status != kStatusGood) {
      // The copy keeps within the length the caller asked for, the block's sense area and the
      // sense data the drive supplies, whichever is smallest.
      const size_t senseBytes = std::min<size_t>(
          {block[srb_exec::kSenseLen], srb_exec::kSenseAreaBytes, kFixedSenseBytes});
      std::memcpy(block + srb_exec::kSenseArea, result.sense, senseBytes);
    }
    block[srb_exec::kStatus] = result.status == kStatusGood ? SS_COMP : SS_ERR;
  }
  // Comes last and for failures too, so whoever wakes finds the final status in the block. The
  // event is looked up only now because it may have been closed while the request was pending;
  // then nothing is signalled.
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
  // Both names are padded with spaces to exactly 16 bytes, and the copy leaves out the literal's
  // terminating zero.
  std::memcpy(block + ha::kManagerId, "ASPI for WIN32  ", 16);
  std::memcpy(block + ha::kIdentifier, "SIMULATED BUS   ", 16);
  block[ha::kMaxTargets] = adapters[adapter].maxTargets;
  return block[ha::kStatus] = SS_COMP;
}

uint32_t SimulatedPlatform::AspiGetDeviceType(uint8_t* block) {
  namespace gd = srb_get_device_type;
  if (block[gd::kHaId] >= adapters.size()) return block[gd::kStatus] = SS_INVALID_HA;
  const AspiDevice* device = DeviceAt(block[gd::kHaId], block[gd::kTarget], block[gd::kLun]);
  // An empty address on an existing adapter gets a status of its own, so a bus scan can tell it
  // from an adapter number out of range.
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
  // A diskInfoDrive of 0 or more overrides the letter, so the answer can disagree with it;
  // otherwise letter D gives 3.
  const int drive = device->diskInfoDrive >= 0 ? device->diskInfoDrive : DriveIndex(device->letter);
  block[di::kInt13HDriveInfo] = static_cast<uint8_t>(drive);
  return block[di::kStatus] = SS_COMP;
}

}  // namespace cdareader::sim
