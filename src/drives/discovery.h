// Drive discovery: which drive letters are CD drives and, on ASPI, where on the bus each one
// sits (host adapter, target, LUN). On the 95/98 family the configuration manager's registry
// data places drives first and a search of the ASPI buses finds the rest; on the NT family
// every CD drive's device path must open. Discovery sits above the command builders: its one
// INQUIRY probe is IsCdRomByInquiry; the registry walk and the ASPI requests go straight to
// the platform and the manager.
#pragma once

#include <cstdint>

#include "commands/drive_commands.h"
#include "transport/drive_access.h"

namespace cdareader {

constexpr uint32_t kRegistryTextBytes = 260;  // buffer of every registry name and value

// Fills the drive table; returns the number of CD drives, 0 when there is none or the ASPI
// manager is not ready.
uint16_t DiscoverDrives(DriveCommands& commands);

// The steps of discovery.
uint16_t CheckDevicePaths(DriveAccess& drives);
void ReadConfigManager(DriveAccess& drives);
bool ReadEnumEntry(DriveAccess& drives, const char* hardwareKey);
void LocateOnBus(DriveCommands& commands);
bool ScanAllBuses(DriveCommands& commands, int index);

// The ASPI discovery requests, addressed through the slot of drive index (0 for A:).
bool HaInquiry(DriveAccess& drives, uint8_t adapter, uint8_t& maxTargets);
bool GetDeviceType(DriveAccess& drives, int index);
bool GetDiskInfo(DriveAccess& drives, int index, uint8_t& driveNumber);

}  // namespace cdareader
