// A test ASPI manager, Wnaspi32.dll, for running the real cdareader.dll under Wine: one host
// adapter with one simulated CD drive on it, holding the test disc. Requests complete within
// the call, or later from a worker thread that signals the request's event.
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/bytes.h"
#include "platform/request_layouts.h"
#include "sim/simulated_drive.h"
#include "test_disc.h"

namespace {

using namespace cdareader;

constexpr uint8_t kCmdHaInquiry = 0x00;
constexpr uint8_t kCmdGetDeviceType = 0x01;
constexpr uint8_t kCmdExecScsi = 0x02;
constexpr uint8_t kCmdGetDiskInfo = 0x06;
constexpr uint8_t kPending = 0x00;
constexpr uint8_t kComplete = 0x01;
constexpr uint8_t kError = 0x04;
constexpr uint8_t kInvalidCommand = 0x80;
constexpr uint8_t kInvalidAdapter = 0x81;
constexpr uint8_t kNoDevice = 0x82;
constexpr uint8_t kEventNotify = 0x40;
constexpr uint8_t kMaxTargets = 8;

struct Manager {
  std::mutex lock;
  sim::SimulatedDrive drive;
  bool async = false;
  std::deque<uint8_t*> queue;
  std::condition_variable wake;
  bool workerStarted = false;
  // Counters the test host reads through CdarTestAspiCounters.
  long haInquiries = 0;
  long deviceTypeQueries = 0;
  long diskInfoQueries = 0;
  long scsiCommands = 0;
  long pendingCompletions = 0;

  Manager() {
    drive.disc = wine::TestDisc();
    drive.faults.jitterBytes = wine::TestJitter();
    drive.faults.jitterSeed = 5;
    async = wine::TestAsync();
  }
};

Manager& TheManager() {
  static Manager manager;
  return manager;
}

bool AtDrive(const uint8_t* block) {
  return block[2] == wine::kTestAdapter && block[8] == wine::kTestTarget && block[9] == 0;
}

void Execute(Manager& m, uint8_t* block) {
  namespace x = srb_exec;
  const uint32_t length = GetLe32(block, x::kBufLen);
  auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(GetLe32(block, x::kBufPointer)));
  const uint8_t cdbLength = block[x::kCdbLen] < 16 ? block[x::kCdbLen] : 16;
  sim::CommandResult result;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    ++m.scsiCommands;
    result = m.drive.Execute(block + x::kCdb, cdbLength, length ? data : nullptr,
                             (block[x::kFlags] & 0x08) ? length : 0);
  }
  block[x::kTargStat] = result.status;
  if (result.status != sim::kStatusGood) {
    const size_t n = block[x::kSenseLen] < 16 ? block[x::kSenseLen] : 16;
    std::memcpy(block + x::kSenseArea, result.sense, n);
  }
  // The status is written last: it is what a waiting caller looks at.
  MemoryBarrier();
  block[x::kStatus] = result.status == sim::kStatusGood ? kComplete : kError;
  HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetLe32(block, x::kPostProc)));
  if ((block[x::kFlags] & kEventNotify) && event != nullptr) SetEvent(event);
}

void Worker() {
  Manager& m = TheManager();
  for (;;) {
    uint8_t* block = nullptr;
    {
      std::unique_lock<std::mutex> guard(m.lock);
      m.wake.wait(guard, [&] { return !m.queue.empty(); });
      block = m.queue.front();
      m.queue.pop_front();
      ++m.pendingCompletions;
    }
    Sleep(1);
    Execute(m, block);
  }
}

}  // namespace

extern "C" __declspec(dllexport) DWORD GetASPI32SupportInfo(void) {
  return DWORD{kComplete} << 8 | 1;  // ready, one host adapter
}

extern "C" __declspec(dllexport) DWORD SendASPI32Command(void* request) {
  Manager& m = TheManager();
  auto* block = static_cast<uint8_t*>(request);
  switch (block[0]) {
    case kCmdHaInquiry: {
      ++m.haInquiries;
      if (block[2] != wine::kTestAdapter) return block[1] = kInvalidAdapter;
      block[srb_ha_inquiry::kHaCount] = 1;
      block[srb_ha_inquiry::kHaScsiId] = 7;
      std::memcpy(block + srb_ha_inquiry::kManagerId, "ASPI for WIN32  ", 16);
      std::memcpy(block + srb_ha_inquiry::kIdentifier, "CDAR TEST BUS   ", 16);
      block[srb_ha_inquiry::kMaxTargets] = kMaxTargets;
      return block[1] = kComplete;
    }
    case kCmdGetDeviceType:
      ++m.deviceTypeQueries;
      if (!AtDrive(block)) return block[1] = kNoDevice;
      block[srb_get_device_type::kDeviceType] = 5;
      return block[1] = kComplete;
    case kCmdGetDiskInfo:
      ++m.diskInfoQueries;
      if (!AtDrive(block)) return block[1] = kNoDevice;
      block[srb_get_disk_info::kInt13HDriveInfo] = wine::kTestLetter - 'A';
      return block[1] = kComplete;
    case kCmdExecScsi:
      if (!AtDrive(block)) {
        block[srb_exec::kHaStat] = 0x11;  // selection timeout
        return block[1] = kError;
      }
      if (!m.async) {
        Execute(m, block);
        return block[1];
      }
      block[1] = kPending;
      {
        std::lock_guard<std::mutex> guard(m.lock);
        if (!m.workerStarted) {
          // The worker lives as long as the process: keep this library loaded for it.
          HMODULE self = nullptr;
          GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCSTR>(&SendASPI32Command), &self);
          std::thread(Worker).detach();
          m.workerStarted = true;
        }
        m.queue.push_back(block);
      }
      m.wake.notify_one();
      return kPending;
    default:
      return block[1] = kInvalidCommand;
  }
}

// Counters of the requests seen, for the test host: HA inquiries, device-type queries,
// disk-info queries, SCSI commands, requests completed later.
extern "C" __declspec(dllexport) void CdarTestAspiCounters(long* counters) {
  Manager& m = TheManager();
  std::lock_guard<std::mutex> guard(m.lock);
  counters[0] = m.haInquiries;
  counters[1] = m.deviceTypeQueries;
  counters[2] = m.diskInfoQueries;
  counters[3] = m.scsiCommands;
  counters[4] = m.pendingCompletions;
}
