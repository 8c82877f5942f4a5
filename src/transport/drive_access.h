// The drive table and the command interface. Every command block the engine sends reaches a
// drive through SendCommand or SendDirect, which run it on the transport the object uses: the
// ASPI manager (addressed by host adapter, target and LUN) or the SCSI pass-through controls
// of the drive's device path.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace cdareader {

enum class TransportKind : uint32_t { Aspi = 0, PassThrough = 1 };

// Values are the ASPI direction flags the direction becomes on that transport.
enum class TransferDirection : uint16_t { NoData = 0, DataIn = 8, DataOut = 16 };

// The READ CD-DA form used for audio.
enum class ReadCommandKind : uint8_t {
  Read10 = 0,
  VendorD4Short = 1,
  VendorD4Long = 2,
  VendorD8 = 4,
  MmcReadCd = 6,
  Undetermined = 7,
};

// Sense of the last command: 255, 255, 255 when no command reached the drive; 255, 0, 0 when
// a device path did not open; otherwise the drive's own (0, 0, 0 when it sent none).
struct SenseInfo {
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};

constexpr int kDriveLetters = 26;
constexpr uint16_t kLunUnplaced = 255;  // lun of a CD drive not yet placed on a bus

struct DriveSlot {
  char letter = 0;  // the slot's own letter when it is a CD drive, else 0
  uint32_t driveType = 0;
  uint16_t hostAdapter = 0;
  uint16_t lun = 0;
  uint16_t target = 0;
  uint32_t scsiCompliant = 0;  // INQUIRY reports a nonzero ANSI version
};

constexpr int kCdbBytes = 12;

// A drive letter in upper case; other characters stay as they are.
inline char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

class DriveAccess {
 public:
  explicit DriveAccess(Platform& platform);
  DriveAccess(const DriveAccess&) = delete;
  DriveAccess& operator=(const DriveAccess&) = delete;
  ~DriveAccess();

  // Loads the ASPI manager and resolves its two entry points; nothing to do (1) on
  // PassThrough. A library that loaded stays loaded until Teardown, even when it lacks an
  // entry point (0).
  bool LoadAspi();

  // Runs one command block on the drive of an upper-case letter and returns 1 when the drive
  // completed it with good status. sense describes the command afterwards. SendCommand uses
  // the buffered pass-through on PassThrough; SendDirect the direct one, which transfers
  // straight into data with no size cap. Both use ASPI on Aspi.
  bool SendCommand(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                   uint16_t cdbLength, TransferDirection direction);
  bool SendDirect(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                  uint16_t cdbLength, TransferDirection direction);

  // Restores the saved speeds of raised drives, in letter order, then unloads the ASPI
  // manager. Run first by the engine object's teardown.
  void Teardown();

  // The transports behind SendCommand and SendDirect.
  bool SendPassThrough(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                       uint16_t cdbLength, TransferDirection direction);
  bool SendPassThroughDirect(char letter, uint8_t* data, uint32_t dataLength,
                             const uint8_t* cdb, uint16_t cdbLength,
                             TransferDirection direction);
  bool SendAspi(char letter, uint8_t* data, uint32_t dataLength, const uint8_t* cdb,
                uint16_t cdbLength, TransferDirection direction);

  DriveSlot& SlotOf(char letter) { return slots[letter - 'A']; }

  TransportKind transport = TransportKind::Aspi;
  uint32_t modeSense10Native = 0;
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
  uint32_t speedRaised = 0;
  uint16_t savedSpeed[kDriveLetters] = {};
  uint8_t lastDeviceType = 0;
  ReadCommandKind readKind = ReadCommandKind::Undetermined;

  Platform& platform;

 private:
  // An ASPI request still pending when its wait ended: the manager may yet write its block
  // and signal its event, so both are kept until the manager is unloaded.
  struct AbandonedRequest {
    void* block;
    Handle event;
    AbandonedRequest* next;
  };
  void ReleaseAbandonedRequests();

  AbandonedRequest* abandoned_ = nullptr;
};

}  // namespace cdareader
