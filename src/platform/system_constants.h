// Values of the system interfaces the engine speaks, under their published names: the
// Windows kernel, registry and multimedia calls, the SCSI pass-through controls and the ASPI
// manager. Not for files that include the Windows headers, which define some of these names
// as macros.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace cdareader {

// Version query.
constexpr uint32_t VER_PLATFORM_WIN32s = 0;
constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

// Drive types of a root path.
constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_REMOVABLE = 2;
constexpr uint32_t DRIVE_FIXED = 3;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t DRIVE_CDROM = 5;
constexpr uint32_t DRIVE_RAMDISK = 6;

// Device open.
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t OPEN_EXISTING = 3;

// SCSI pass-through I/O controls and the direction values of their requests.
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH = 0x4D004;
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
constexpr uint8_t SCSI_IOCTL_DATA_OUT = 0;
constexpr uint8_t SCSI_IOCTL_DATA_IN = 1;
constexpr uint8_t SCSI_IOCTL_DATA_UNSPECIFIED = 2;

// Waits and errors.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr int32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;

// Registry roots (predefined keys, sign-extended like the system's) and rights.
constexpr RegistryKey HKEY_LOCAL_MACHINE =
    static_cast<RegistryKey>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));
constexpr RegistryKey HKEY_DYN_DATA =
    static_cast<RegistryKey>(static_cast<intptr_t>(static_cast<int32_t>(0x80000006)));
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;

// Multimedia command interface.
constexpr uint32_t MCI_OPEN = 0x0803;
constexpr uint32_t MCI_CLOSE = 0x0804;
constexpr uint32_t MCI_SET = 0x080D;
constexpr uint32_t MCI_STATUS = 0x0814;
constexpr uint32_t MCI_WAIT = 0x00000002;
constexpr uint32_t MCI_OPEN_SHAREABLE = 0x00000100;
constexpr uint32_t MCI_OPEN_ELEMENT = 0x00000200;
constexpr uint32_t MCI_OPEN_TYPE_ID = 0x00001000;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_SET_TIME_FORMAT = 0x00000400;
constexpr uint32_t MCI_STATUS_ITEM = 0x00000100;
constexpr uint32_t MCI_TRACK = 0x00000010;
constexpr uint32_t MCI_STATUS_LENGTH = 0x00000001;
constexpr uint32_t MCI_FORMAT_MSF = 2;
constexpr uint32_t MCI_DEVTYPE_CD_AUDIO = 0x0204;

// ASPI for Win32: library, entry points, commands, statuses and flags.
inline constexpr const char* kAspiLibraryName = "Wnaspi32.dll";
inline constexpr const char* kSendAspiCommandName = "SendASPI32Command";
inline constexpr const char* kGetAspiSupportInfoName = "GetASPI32SupportInfo";
constexpr uint8_t SC_HA_INQUIRY = 0x00;
constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr uint8_t SC_GET_DISK_INFO = 0x06;
constexpr uint8_t SS_PENDING = 0x00;
constexpr uint8_t SS_COMP = 0x01;
constexpr uint8_t SS_ABORTED = 0x02;
constexpr uint8_t SS_ERR = 0x04;
constexpr uint8_t SS_INVALID_CMD = 0x80;
constexpr uint8_t SS_INVALID_HA = 0x81;
constexpr uint8_t SS_NO_DEVICE = 0x82;
constexpr uint8_t SS_NO_ASPI = 0xE8;
constexpr uint8_t SRB_DIR_IN = 0x08;
constexpr uint8_t SRB_DIR_OUT = 0x10;
constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;
constexpr uint8_t SENSE_LEN = 14;

}  // namespace cdareader
