// Disc open: the table of contents, the first and last audio tracks, the last audio track's
// length, and the drive raised to its maximum read speed.
#include <cstring>

#include "disc/disc.h"
#include "platform/system_constants.h"

namespace cdareader {
namespace {

constexpr int kTocAttempts = 10;
constexpr std::chrono::milliseconds kTocRetryPause{300};
constexpr uint8_t kIllegalRequest = 5;
constexpr uint8_t kInvalidOperationCode = 0x20;
constexpr uint32_t kSessionGapSectors = 11400;  // lead-out, lead-in and pregap between sessions
constexpr uint32_t kMciOpenFlags =
    MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE;

}  // namespace

int32_t Disc::Open(char letter) {
  char root[] = "X:\\";
  root[0] = letter;
  if (platform_.GetDriveTypeA(root) != DRIVE_CDROM) return E_FAIL;
  const char c = UpperCaseLetter(letter);
  if (!IsDriveLetter(c)) return E_INVALIDARG;
  DriveAccess& drives = commands_.drives();
  if (!drives.IsCdDrive(c)) return STATUS_BAD_ARGUMENT;

  driveLetter_ = c;
  lastAudioTrackLength_ = 0;
  firstTrack_ = 0;
  lastAudioTrack_ = 0;
  if (toc_ == nullptr) {
    toc_ = static_cast<TocBuffer*>(platform_.Allocate(sizeof(TocBuffer)));
    if (toc_ == nullptr) {
      driveLetter_ = 0;
      return E_OUTOFMEMORY;
    }
  }

  // A drive that is not ready yet is asked again after a pause; one that refuses the command
  // is not. An empty reply ends the attempts too.
  bool read = false;
  for (int attempt = 0; attempt < kTocAttempts; ++attempt) {
    if (commands_.ReadToc(c, 0, toc_->bytes, kTocBytes)) {
      read = toc_->DataLength() != 0;
      break;
    }
    if (drives.sense.senseKey == kIllegalRequest && drives.sense.asc == kInvalidOperationCode)
      break;
    platform_.Sleep(kTocRetryPause);
    std::memset(toc_->bytes, 0, kTocBytes);
  }
  if (!read || toc_->FirstTrack() < 1 || toc_->LastTrack() > 99) {
    driveLetter_ = 0;
    return E_FAIL;
  }

  platform_.SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  firstTrack_ = toc_->FirstTrack();
  lastAudioTrack_ = FindLastAudioTrack();

  auto* device = static_cast<MciCdDevice*>(platform_.Allocate(sizeof(MciCdDevice)));
  if (device == nullptr) {
    lastAudioTrackLength_ = 0;
    driveLetter_ = 0;
    return E_FAIL;
  }
  lastAudioTrackLength_ = QueryTrackLength(*device, c, lastAudioTrack_);
  platform_.Free(device);
  // Without an answer from the multimedia service (none exists on most platforms) the length
  // comes from the table of contents, so that the last track can still be read.
  if (lastAudioTrackLength_ == 0) lastAudioTrackLength_ = TocTrackLength(lastAudioTrack_);

  commands_.RaiseSpeed(c);
  return S_OK;
}

uint8_t Disc::FindLastAudioTrack() const {
  uint8_t result = toc_->LastTrack();
  const int tracks = toc_->LastTrack() - toc_->FirstTrack();
  for (int k = 0; k <= tracks; ++k)
    if (toc_->IsAudio(k)) result = toc_->TrackNumber(k);
  return result;
}

// The track's length in whole seconds from the table of contents: up to the next
// descriptor's start, less the gap between sessions when a data track follows (an enhanced
// CD's audio session ends there).
uint32_t Disc::TocTrackLength(uint8_t track) const {
  const int d = DescriptorOf(track);
  const uint32_t start = TocMsfToLba(toc_->Address(d));
  const uint32_t end = TocMsfToLba(toc_->Address(d + 1));
  uint32_t sectors = end > start ? end - start : 0;
  const bool nextIsTrack = d + 1 <= toc_->LastTrack() - toc_->FirstTrack();
  if (nextIsTrack && !toc_->IsAudio(d + 1) && sectors > kSessionGapSectors)
    sectors -= kSessionGapSectors;
  return sectors - sectors % kFramesPerSecond;
}

// The track's length in whole seconds, as the multimedia service measures it; 0 when the
// service fails.
uint32_t Disc::QueryTrackLength(MciCdDevice& device, char letter, uint8_t track) {
  device.letter = letter;
  device.deviceId = 0;
  char element[] = "X:";
  element[0] = letter;

  MciOpenParms open{};
  open.deviceType = MCI_DEVTYPE_CD_AUDIO;
  open.elementName = reinterpret_cast<uintptr_t>(element);
  if (platform_.MciSendCommandA(0, MCI_OPEN, kMciOpenFlags, &open) != 0) return 0;
  device.deviceId = open.deviceId;

  uint32_t length = 0;
  MciSetParms set{};
  set.timeFormat = MCI_FORMAT_MSF;
  if (platform_.MciSendCommandA(device.deviceId, MCI_SET, MCI_SET_TIME_FORMAT, &set) == 0) {
    MciStatusParms status{};
    status.item = MCI_STATUS_LENGTH;
    status.track = track;
    if (platform_.MciSendCommandA(device.deviceId, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK,
                                  &status) == 0) {
      // The service answers minutes in bits 0..7 and seconds in 8..15; frames are dropped.
      const auto answer = static_cast<uint32_t>(status.returnValue);
      length = MsfToFrames(
          PackedMsf(static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8), 0));
    }
  }
  MciGenericParms close{};
  platform_.MciSendCommandA(device.deviceId, MCI_CLOSE, MCI_WAIT, &close);
  device.deviceId = 0;
  return length;
}

}  // namespace cdareader
