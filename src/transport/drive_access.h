// The drive table and the command interface. Every command block the engine sends reaches a
// drive through SendCommand or SendDirect, which run it on the transport the object uses: the
// ASPI manager (addressed by host adapter, target and LUN) or the SCSI pass-through controls
// of the drive's device path.
#pragma once

#include <cstdint>

#include "base/drive_letter.h"
#include "platform/platform.h"
#include "transport/sense.h"
#include "transport/transport_kind.h"

namespace cdareader {

// Values are the ASPI direction flags the direction becomes on that transport.
enum class TransferDirection : uint16_t { NoData = 0, DataIn = 8, DataOut = 16 };

constexpr uint16_t kLunUnplaced = 255;  // lun of a CD drive not yet placed on a bus
constexpr int kCdbBytes = 12;           // the shared command block of the builders

struct DriveSlot {
  char letter = 0;  // the slot's own letter when it is a CD drive, else 0
  uint32_t driveType = 0;
  uint16_t hostAdapter = 0;
  uint16_t lun = 0;
  uint16_t target = 0;
  bool scsiCompliant = false;  // INQUIRY reports a nonzero ANSI version
};

class DriveAccess {
 public:
  explicit DriveAccess(Platform& platform);
  DriveAccess(const DriveAccess&) = delete;
  DriveAccess& operator=(const DriveAccess&) = delete;
  ~DriveAccess();

  // Loads the ASPI manager and resolves its two entry points; nothing to do (true) on
  // PassThrough. A library that loaded stays loaded until UnloadAspi, even when it lacks an
  // entry point (false).
  bool LoadAspi();

  // Runs one command block on the drive of an upper-case letter and returns true when the
  // drive completed it with good status. sense describes the command afterwards. SendCommand
  // uses the buffered pass-through on PassThrough; SendDirect the direct one, which transfers
  // straight into data with no size cap and fails a data-in command that transferred fewer
  // bytes than dataLength (sense 255, 255, 255, as for a command that never reached the
  // drive; a reply shorter than its buffer is normal for SendCommand). Both use ASPI on Aspi.
  bool SendCommand(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                   uint16_t cdbLength, TransferDirection direction);
  bool SendDirect(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                  uint16_t cdbLength, TransferDirection direction);

  // Unloads the ASPI manager, then releases the requests it abandoned. The engine object's
  // teardown runs it after the drive speeds have been restored through the manager.
  void UnloadAspi();

  // The transports behind SendCommand and SendDirect.
  bool SendPassThrough(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                       uint16_t cdbLength, TransferDirection direction);
  bool SendPassThroughDirect(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                             uint16_t cdbLength, TransferDirection direction);
  bool SendAspi(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                uint16_t cdbLength, TransferDirection direction);

  DriveSlot& SlotOf(char letter) { return slots[DriveIndex(letter)]; }
  const DriveSlot& SlotOf(char letter) const { return slots[DriveIndex(letter)]; }
  // Whether an upper-case letter is a CD drive that discovery found.
  bool IsCdDrive(char letter) const {
    return IsDriveLetter(letter) && SlotOf(letter).letter == letter;
  }

  TransportKind transport = TransportKind::Aspi;
  uint32_t osMajorVersion = 0;
  uint16_t cdDriveCount = 0;
  char cdDriveLetters[kDriveLetters] = {};
  DriveSlot slots[kDriveLetters] = {};
  SenseInfo sense;
  uint8_t cdb[kCdbBytes] = {};
  ProcAddress sendAspiCommand = nullptr;
  ProcAddress getAspiSupportInfo = nullptr;
  LibraryHandle aspiLibrary = nullptr;
  uint16_t hostAdapterCount = 0;
  uint8_t lastDeviceType = 0;

  Platform& platform;

 private:
  // An ASPI request still pending when its wait ended: the manager may yet write its block
  // and its data buffer and signal its event, so all are kept until the manager is unloaded.
  struct AbandonedRequest {
    void* block;
    void* data;
    Handle event;
    AbandonedRequest* next;
  };
  void ReleaseAbandonedRequests();

  AbandonedRequest* abandoned_ = nullptr;
};

}  // namespace cdareader
