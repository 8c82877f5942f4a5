// The ASPI transport: one SRB_ExecSCSICmd per command, addressed by the slot's host adapter,
// target and LUN, completed at once by the manager or signalled later through an event.
#include <cstring>

#include "base/bytes.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

constexpr std::chrono::milliseconds kAspiWait{30000};

}  // namespace

bool DriveAccess::SendAspi(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                           uint16_t cdbLength, TransferDirection direction) {
  sense = kNoCommandSense;
  const uint32_t support = platform.CallAspiSupportInfo(getAspiSupportInfo);
  if (((support >> 8) & 0xFF) != SS_COMP) return false;
  Handle event = platform.CreateEventA(false, false);
  if (event == nullptr) return false;
  auto* srb = static_cast<uint8_t*>(platform.Allocate(srb_exec::kBytes));
  // The manager moves the data through a buffer of the engine's own, which stays with the
  // request if it is abandoned: a completion after the wait has ended then writes nowhere
  // the caller has let go (a reply buffer on its stack, the host's buffer).
  auto* buffer = static_cast<uint8_t*>(dataLength > 0 ? platform.Allocate(dataLength) : nullptr);
  if (srb == nullptr || (dataLength > 0 && buffer == nullptr)) {
    platform.Free(srb);
    platform.Free(buffer);
    platform.CloseHandle(event);
    return false;
  }
  if (direction == TransferDirection::DataOut) std::memcpy(buffer, data, dataLength);
  const DriveSlot& slot = SlotOf(letter);
  srb[srb_exec::kCmd] = SC_EXEC_SCSI_CMD;
  srb[srb_exec::kHaId] = static_cast<uint8_t>(slot.hostAdapter);
  srb[srb_exec::kFlags] = static_cast<uint8_t>(static_cast<uint16_t>(direction) | SRB_EVENT_NOTIFY);
  srb[srb_exec::kTarget] = static_cast<uint8_t>(slot.target);
  srb[srb_exec::kLun] = static_cast<uint8_t>(slot.lun);
  PutLe32(srb, srb_exec::kBufLen, dataLength);
  PutLe32(srb, srb_exec::kBufPointer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
  srb[srb_exec::kSenseLen] = SENSE_LEN;
  srb[srb_exec::kCdbLen] = static_cast<uint8_t>(cdbLength);
  PutLe32(srb, srb_exec::kPostProc, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event)));
  std::memcpy(srb + srb_exec::kCdb, cdb,
              cdbLength < srb_exec::kCdbBytes ? cdbLength : srb_exec::kCdbBytes);

  platform.CallAspiCommand(sendAspiCommand, srb, buffer);
  // A request completed within the call is not waited for.
  if (srb[srb_exec::kStatus] == SS_PENDING) {
    platform.WaitForSingleObject(event, kAspiWait);
    if (srb[srb_exec::kStatus] == SS_PENDING) {
      // Still pending: the command fails. The manager may complete it yet, writing the block
      // and the data buffer and signalling the event, so all three are kept until the manager
      // has been unloaded (left unreleased rather than freed if even that record cannot be
      // had).
      auto* request = static_cast<AbandonedRequest*>(platform.Allocate(sizeof(AbandonedRequest)));
      if (request != nullptr) {
        *request = AbandonedRequest{srb, buffer, event, abandoned_};
        abandoned_ = request;
      }
      return false;
    }
  }
  platform.CloseHandle(event);
  sense = DecodeSense(srb + srb_exec::kSenseArea, srb_exec::kSenseAreaBytes);
  const bool result = srb[srb_exec::kStatus] == SS_COMP;
  if (direction == TransferDirection::DataIn && dataLength > 0)
    std::memcpy(data, buffer, dataLength);
  platform.Free(buffer);
  platform.Free(srb);
  return result;
}

}  // namespace cdareader
