/*
 * Sorts the letters C: to Z: by drive type, then either tests that the CD drives' device paths
 * open or works out a bus address for each. On ASPI the address is built up in the drive slot: the
 * letter pass marks CD slots as unplaced, the registry walk fills in target and LUN, and the bus
 * search adds the adapter, or adapter and target for slots still unplaced. The slot is also the
 * input of the requests, so a search must write a candidate address into it before asking. Device
 * types come back through the shared lastDeviceType.
 */
#include "drives/discovery.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/request_layouts.h"
#include "platform/system_constants.h"

namespace cdareader {
namespace {

constexpr uint8_t kDirectAccessDevice = 0;
constexpr uint8_t kCdRomDevice = 5;
constexpr uint8_t kDefaultMaxTargets = 8;
const char kConfigManagerEnum[] = "Config Manager\\Enum";

// Reads a text value into a buffer of kRegistryTextBytes; a longer value counts as missing.
bool ReadTextValue(Platform& platform, RegistryKey key, const char* name,
                   char (&text)[kRegistryTextBytes]) {
  // In: the room in the buffer. Out: the bytes the value took, which place the terminator below.
  uint32_t size = kRegistryTextBytes;
  if (platform.RegQueryValueExA(key, name, reinterpret_cast<uint8_t*>(text), &size) !=
      ERROR_SUCCESS)
    return false;
  // Registry text may be stored without a terminator, so one is added here. A value that fills all
  // 260 bytes has its last byte replaced instead of a write past the end.
  text[size < kRegistryTextBytes ? size : kRegistryTextBytes - 1] = '\0';
  return true;
}

// Leading white space and an optional sign, then digits up to the first non-digit; the low
// 8 bits of the value.
uint16_t DecimalLow8(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
  // Unsigned negation wraps, so "-1" becomes 0xFFFFFFFF and returns 255; "260" returns 4.
  if (negative) value = 0u - value;
  return static_cast<uint16_t>(value & 0xFF);
}

bool HasDevicePrefix(const char* key) {
  for (const char* prefix : {"FLOP\\", "ESDI\\", "SCSI\\"}) {
    bool same = true;
    // Stops at the first mismatch, so a key shorter than five characters fails at its terminator
    // and is not read beyond it.
    for (int i = 0; i < 5 && same; ++i)
      same = std::toupper(static_cast<unsigned char>(key[i])) == prefix[i];
    if (same) return true;
  }
  return false;
}

uint32_t AspiCall(DriveAccess& drives, uint8_t* block) {
  return drives.platform.CallAspiCommand(drives.sendAspiCommand, block, nullptr);
}

}  // namespace

uint16_t DiscoverDrives(DriveCommands& commands) {
  DriveAccess& drives = commands.drives();
  Platform& platform = drives.platform;
  drives.cdDriveCount = 0;
  if (drives.transport == TransportKind::Aspi) {
    const uint32_t support = platform.CallAspiSupportInfo(drives.getAspiSupportInfo);
    // Byte 1 of the answer is the manager's status and byte 0 its adapter count: 0x0102 means
    // ready with two adapters.
    if (((support >> 8) & 0xFF) != SS_COMP) return 0;
    drives.hostAdapterCount = static_cast<uint16_t>(support & 0xFF);
  }
  // A: and B: are never examined.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    char root[] = "X:\\";
    root[0] = letter;
    DriveSlot& slot = drives.SlotOf(letter);
    // Stored for hard disks and other drives too, because ReadEnumEntry later tells CD letters
    // from the rest by this field.
    slot.driveType = platform.GetDriveTypeA(root);
    if (slot.driveType == DRIVE_CDROM) {
      drives.cdDriveLetters[drives.cdDriveCount++] = letter;
      slot.letter = letter;
      // The mark stays until ReadEnumEntry stores a LUN; LocateOnBus scans every bus for slots
      // that still carry it.
      slot.lun = kLunUnplaced;
    }
  }
  if (drives.transport == TransportKind::PassThrough)
    return drives.cdDriveCount == 0 ? 0 : CheckDevicePaths(drives);
  // Has to run before LocateOnBus, which picks the short or the full search by what the registry
  // filled in.
  ReadConfigManager(drives);
  if (drives.cdDriveCount == 0) return 0;
  LocateOnBus(commands);
  return drives.cdDriveCount;
}

// All or nothing: with two CD drives and one path that does not open, the result is 0 and
// DiscoverDrives reports no drive.
uint16_t CheckDevicePaths(DriveAccess& drives) {
  uint16_t opened = 0;
  for (int i = 0; i < drives.cdDriveCount; ++i) {
    char path[] = "\\\\.\\X:";
    path[4] = drives.cdDriveLetters[i];
    Handle device =
        drives.platform.CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (device != kInvalidHandle) {
      ++opened;
      // The open is only a test, so the handle is given back at once.
      drives.platform.CloseHandle(device);
    }
  }
  return opened == drives.cdDriveCount ? drives.cdDriveCount : 0;
}

void ReadConfigManager(DriveAccess& drives) {
  Platform& platform = drives.platform;
  RegistryKey root = 0;
  // Without this key no slot is placed, and LocateOnBus falls back to scanning for each CD drive.
  if (platform.RegOpenKeyExA(HKEY_DYN_DATA, kConfigManagerEnum,
                             KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &root) != ERROR_SUCCESS)
    return;
  uint32_t subKeys = 0;
  if (platform.RegQueryInfoKeyA(root, &subKeys) != ERROR_SUCCESS) subKeys = 0;
  uint16_t matched = 0;
  // From the last entry down, until every CD drive is matched.
  for (uint32_t index = subKeys; index-- > 0;) {
    char name[kRegistryTextBytes] = {};
    RegistryKey entry = 0;
    if (platform.RegEnumKeyA(root, index, name, kRegistryTextBytes) == ERROR_SUCCESS &&
        platform.RegOpenKeyExA(root, name, KEY_QUERY_VALUE, &entry) == ERROR_SUCCESS) {
      char hardwareKey[kRegistryTextBytes];
      // The value names the device's key below Enum. Entries without it, or under another bus
      // prefix, are passed over.
      if (ReadTextValue(platform, entry, "HardWareKey", hardwareKey) &&
          HasDevicePrefix(hardwareKey) && ReadEnumEntry(drives, hardwareKey))
        ++matched;
      platform.RegCloseKey(entry);
    }
    if (matched >= drives.cdDriveCount) break;
  }
  platform.RegCloseKey(root);
}

bool ReadEnumEntry(DriveAccess& drives, const char* hardwareKey) {
  Platform& platform = drives.platform;
  char path[kRegistryTextBytes];
  const int length = std::snprintf(path, sizeof path, "Enum\\%s", hardwareKey);
  // A path cut short would name a different key, so it is refused. "Enum\" takes 5 characters,
  // which leaves 254 for the hardware key.
  if (length < 0 || length >= static_cast<int>(sizeof path)) return false;
  RegistryKey key = 0;
  if (platform.RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  char text[kRegistryTextBytes];
  char letters[kRegistryTextBytes];
  // ProductId only has to be present; its text is not used.
  if (!ReadTextValue(platform, key, "ProductId", text) ||
      !ReadTextValue(platform, key, "CurrentDriveLetterAssignment", letters)) {
    platform.RegCloseKey(key);
    return false;
  }
  bool result = false;
  // One device can hold several letters: "DE" gives slots 3 and 4 the same target and LUN.
  // Characters other than letters are skipped.
  for (const char* c = letters; *c != '\0'; ++c) {
    const int u = std::toupper(static_cast<unsigned char>(*c));
    if (u < 'A' || u > 'Z') continue;
    DriveSlot& slot = drives.slots[u - 'A'];
    char number[kRegistryTextBytes];
    // A missing number counts as 0 and does not reject the entry.
    slot.lun = ReadTextValue(platform, key, "SCSILUN", number) ? DecimalLow8(number) : 0;
    slot.target = ReadTextValue(platform, key, "SCSITargetID", number) ? DecimalLow8(number) : 0;
    // Slots of other drive types are filled in as well, but only a CD letter makes the entry count
    // as a match.
    if (slot.driveType == DRIVE_CDROM) result = true;
  }
  platform.RegCloseKey(key);
  return result;
}

void LocateOnBus(DriveCommands& commands) {
  DriveAccess& drives = commands.drives();
  // The adapter of the last successful device-type query of the whole search.
  uint16_t fallback = 0;
  for (int d = 0; d < drives.cdDriveCount; ++d) {
    const char letter = drives.cdDriveLetters[d];
    const int index = letter - 'A';
    DriveSlot& slot = drives.slots[index];
    if (slot.lun == kLunUnplaced) {
      // The scan varies adapter and target only, so an unplaced drive is looked for at LUN 0. If
      // nothing matches, it stays in the table at adapter 0, target 0.
      slot.lun = 0;
      ScanAllBuses(commands, index);
      continue;
    }
    // The registry gave target and LUN: only the adapter is searched.
    bool found = false;
    for (uint16_t adapter = 0; adapter < drives.hostAdapterCount && !found; ++adapter) {
      // Must precede the requests, which read the adapter from the slot.
      slot.hostAdapter = adapter;
      if (!GetDeviceType(drives, index)) continue;
      fallback = adapter;
      uint8_t driveNumber = 0;
      // A direct-access answer may still be a CD drive, so INQUIRY decides. A CD-ROM answer only
      // shows that some CD drive is there; the drive number must equal the letter's index, 3 for
      // D:, to show it is this one.
      if (drives.lastDeviceType == kDirectAccessDevice)
        found = commands.IsCdRomByInquiry(letter);
      else if (drives.lastDeviceType == kCdRomDevice)
        found = GetDiskInfo(drives, index, driveNumber) && driveNumber == index;
    }
    // No adapter was confirmed, so the guess is the last one that answered, possibly for an
    // earlier drive in the list, or 0 if none did. ScanAllBuses does not update it.
    if (!found) slot.hostAdapter = fallback;
  }
}

// Tries adapters in order and targets within each; the first match wins and its address is left in
// the slot.
bool ScanAllBuses(DriveCommands& commands, int index) {
  DriveAccess& drives = commands.drives();
  DriveSlot& slot = drives.slots[index];
  const char letter = static_cast<char>('A' + index);
  uint8_t maxTargets = 0;
  for (uint16_t adapter = 0; adapter < drives.hostAdapterCount; ++adapter) {
    // A failed inquiry keeps the previous adapter's count.
    uint8_t targets = 0;
    if (HaInquiry(drives, static_cast<uint8_t>(adapter), targets)) maxTargets = targets;
    // If adapter 0 reports 16 targets and the inquiry of adapter 1 fails, adapter 1 is scanned
    // with 16 too. The default applies when the count is 0.
    if (maxTargets == 0) maxTargets = kDefaultMaxTargets;
    for (uint16_t target = 0; target < maxTargets; ++target) {
      slot.hostAdapter = adapter;
      slot.target = target;
      if (!GetDeviceType(drives, index)) continue;
      uint8_t driveNumber = 0;
      if (drives.lastDeviceType == kCdRomDevice && GetDiskInfo(drives, index, driveNumber) &&
          driveNumber == index)
        return true;
      if (drives.lastDeviceType == kDirectAccessDevice && commands.IsCdRomByInquiry(letter))
        return true;
    }
  }
  // Clears the address of the last probe, which would otherwise pass for a found one.
  slot.hostAdapter = 0;
  slot.target = 0;
  return false;
}

bool HaInquiry(DriveAccess& drives, uint8_t adapter, uint8_t& maxTargets) {
  auto* block = static_cast<uint8_t*>(drives.platform.Allocate(srb_ha_inquiry::kBytes));
  if (block == nullptr) return false;
  block[srb_ha_inquiry::kCmd] = SC_HA_INQUIRY;
  block[srb_ha_inquiry::kHaId] = adapter;
  const bool ok = AspiCall(drives, block) == SS_COMP;
  // Written on success only, so the caller's value survives a failed request or a failed
  // allocation.
  if (ok) maxTargets = block[srb_ha_inquiry::kMaxTargets];
  drives.platform.Free(block);
  return ok;
}

bool GetDeviceType(DriveAccess& drives, int index) {
  const DriveSlot& slot = drives.slots[index];
  uint8_t block[srb_get_device_type::kBytes] = {};
  block[srb_get_device_type::kCmd] = SC_GET_DEV_TYPE;
  block[srb_get_device_type::kHaId] = static_cast<uint8_t>(slot.hostAdapter);
  block[srb_get_device_type::kTarget] = static_cast<uint8_t>(slot.target);
  block[srb_get_device_type::kLun] = static_cast<uint8_t>(slot.lun);
  const bool ok = AspiCall(drives, block) == SS_COMP;
  // Stored even when the request fails, so callers look at lastDeviceType only after a true
  // result.
  drives.lastDeviceType = block[srb_get_device_type::kDeviceType];
  return ok;
}

bool GetDiskInfo(DriveAccess& drives, int index, uint8_t& driveNumber) {
  const DriveSlot& slot = drives.slots[index];
  uint8_t block[srb_get_disk_info::kBytes] = {};
  block[srb_get_disk_info::kCmd] = SC_GET_DISK_INFO;
  block[srb_get_disk_info::kHaId] = static_cast<uint8_t>(slot.hostAdapter);
  block[srb_get_disk_info::kTarget] = static_cast<uint8_t>(slot.target);
  block[srb_get_disk_info::kLun] = static_cast<uint8_t>(slot.lun);
  const bool ok = AspiCall(drives, block) == SS_COMP;
  // Meaningful only with a true result; both callers test that first.
  driveNumber = block[srb_get_disk_info::kInt13HDriveInfo];
  return ok;
}

}  // namespace cdareader
