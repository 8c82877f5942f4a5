#include "transport/drive_access.h"

#include "platform/system_constants.h"

namespace cdareader {

DriveAccess::DriveAccess(Platform& platform) : platform(platform) {}

// Abandoned ASPI requests may still be written by a loaded manager; they are released only
// once it is gone.
DriveAccess::~DriveAccess() {
  if (aspiLibrary == nullptr) ReleaseAbandonedRequests();
}

bool DriveAccess::LoadAspi() {
  if (transport == TransportKind::PassThrough) return true;
  // A repeated Initialize uses the library already loaded: loading it again would take a
  // reference that the one unload at teardown never gives back.
  if (aspiLibrary == nullptr) aspiLibrary = platform.LoadLibraryA(kAspiLibraryName);
  if (aspiLibrary == nullptr) return false;
  sendAspiCommand = platform.GetProcAddress(aspiLibrary, kSendAspiCommandName);
  getAspiSupportInfo = platform.GetProcAddress(aspiLibrary, kGetAspiSupportInfoName);
  return sendAspiCommand != nullptr && getAspiSupportInfo != nullptr;
}

bool DriveAccess::SendCommand(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                              uint16_t cdbLength, TransferDirection direction) {
  if (transport == TransportKind::PassThrough)
    return SendPassThrough(letter, data, dataLength, cdb, cdbLength, direction);
  return SendAspi(letter, data, dataLength, cdb, cdbLength, direction);
}

bool DriveAccess::SendDirect(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                             uint16_t cdbLength, TransferDirection direction) {
  if (transport == TransportKind::PassThrough)
    return SendPassThroughDirect(letter, data, dataLength, cdb, cdbLength, direction);
  return SendAspi(letter, data, dataLength, cdb, cdbLength, direction);
}

void DriveAccess::UnloadAspi() {
  if (aspiLibrary != nullptr) {
    platform.FreeLibrary(aspiLibrary);
    sendAspiCommand = nullptr;
    getAspiSupportInfo = nullptr;
    aspiLibrary = nullptr;
  }
  ReleaseAbandonedRequests();
}

void DriveAccess::ReleaseAbandonedRequests() {
  while (abandoned_ != nullptr) {
    AbandonedRequest* request = abandoned_;
    abandoned_ = request->next;
    platform.CloseHandle(request->event);
    platform.Free(request->block);
    platform.Free(request->data);
    platform.Free(request);
  }
}

}  // namespace cdareader
