// Initialization: the system version chooses the transport and how MODE SENSE(10) replies
// arrive; then drive discovery, the SCSI-2 test of every CD drive, and the first disc open
// and calibration.
#include <cstring>

#include "base/bytes.h"
#include "drives/discovery.h"
#include "engine/cd_audio_reader.h"
#include "platform/system_constants.h"

namespace cdareader {
namespace {

bool EqualIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// On major version 4 the service pack decides: Service Pack 1 to 3, and every prefix of them
// (the empty string too), deliver replies behind a 4-byte header; later service packs do not.
bool ModeSenseNative(uint32_t major, const char* servicePack) {
  if (major > 4) return true;
  if (major < 4) return false;
  const size_t length = std::strlen(servicePack);
  for (const char* early : {"Service Pack 1", "Service Pack 2", "Service Pack 3"})
    if (length <= std::strlen(early) && EqualIgnoringCase(servicePack, early, length)) return false;
  return length >= 12 && EqualIgnoringCase(servicePack, "Service Pack", 12);
}

}  // namespace

int32_t CdAudioReader::Initialize(uint32_t context, char letter) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return InitializeInside(context, letter);
}

int32_t CdAudioReader::InitializeInside(uint32_t context, char letter) {
  auto* version = static_cast<uint8_t*>(platform_.Allocate(kOsVersionInfoBytes));
  if (version == nullptr) return E_FAIL;
  PutLe32(version, kOsVersionSizeField, kOsVersionInfoBytes);
  if (!routed_.GetVersionExA(version)) {
    platform_.Free(version);
    return E_FAIL;
  }
  const uint32_t platformId = GetLe32(version, kOsVersionPlatformField);
  const uint32_t major = GetLe32(version, kOsVersionMajorField);
  char servicePack[kOsVersionCsdBytes + 1] = {};
  std::memcpy(servicePack, version + kOsVersionCsdField, kOsVersionCsdBytes);
  platform_.Free(version);

  drives_.transport =
      platformId == VER_PLATFORM_WIN32_NT ? TransportKind::PassThrough : TransportKind::Aspi;
  drives_.osMajorVersion = major;
  commands_.modeSense10Native = ModeSenseNative(major, servicePack);

  if (!drives_.LoadAspi()) return E_FAIL;
  if (DiscoverDrives(commands_) == 0) return STATUS_NO_CD_DRIVE;
  for (int i = 0; i < drives_.cdDriveCount; ++i) {
    const char cd = drives_.cdDriveLetters[i];
    drives_.SlotOf(cd).scsiCompliant = false;
    if (commands_.HasAnsiVersion(cd)) drives_.SlotOf(cd).scsiCompliant = true;
  }
  readPath_.ResetSizes();
  const int32_t status = OpenDiscAndCalibrate(letter, kDefaultSectorsPerRead);
  if (status != S_OK) return status;
  clientContext_ = context;
  return S_OK;
}

}  // namespace cdareader
