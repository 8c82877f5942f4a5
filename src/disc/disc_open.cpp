// Disc open: the table of contents, the first and last audio tracks, the last audio track's
// length, and the drive raised to its maximum read speed.
#include <cstring>

#include "commands/cd_commands.h"
#include "engine/cd_audio_reader.h"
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

int32_t CdAudioReader::OpenDiscInDrive(char letter) {
  char root[] = "X:\\";
  root[0] = letter;
  if (platform.GetDriveTypeA(root) != DRIVE_CDROM) return E_FAIL;
  const char c = UpperCaseLetter(letter);
  if (c < 'A' || c > 'Z') return E_INVALIDARG;
  if (drives.SlotOf(c).letter != c) return STATUS_BAD_ARGUMENT;

  driveLetter = c;
  lastAudioTrackLength = PackedMsf();
  firstTrack = 0;
  lastAudioTrack = 0;
  if (toc == nullptr) {
    toc = static_cast<TocBuffer*>(platform.Allocate(sizeof(TocBuffer)));
    if (toc == nullptr) {
      driveLetter = 0;
      return E_OUTOFMEMORY;
    }
  }

  // A drive that is not ready yet is asked again after a pause; one that refuses the command
  // is not. An empty reply ends the attempts too.
  bool read = false;
  for (int attempt = 0; attempt < kTocAttempts; ++attempt) {
    if (ReadToc(drives, c, 0, toc->bytes, kTocBytes)) {
      read = toc->DataLength() != 0;
      break;
    }
    if (drives.sense.senseKey == kIllegalRequest && drives.sense.asc == kInvalidOperationCode)
      break;
    platform.Sleep(kTocRetryPause);
    std::memset(toc->bytes, 0, kTocBytes);
  }
  if (!read || toc->FirstTrack() < 1 || toc->LastTrack() > 99) {
    driveLetter = 0;
    return E_FAIL;
  }

  platform.SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  firstTrack = toc->FirstTrack();
  lastAudioTrack = FindLastAudioTrack();

  auto* device = static_cast<MciCdDevice*>(platform.Allocate(sizeof(MciCdDevice)));
  if (device == nullptr) {
    lastAudioTrackLength = PackedMsf();
    driveLetter = 0;
    return E_FAIL;
  }
  lastAudioTrackLength = QueryTrackLength(*device, c, lastAudioTrack);
  platform.Free(device);
  // Without an answer from the multimedia service (none exists on most platforms) the length
  // comes from the table of contents, so that the last track can still be read.
  if (lastAudioTrackLength.value == 0) lastAudioTrackLength = TocTrackLength(lastAudioTrack);

  RaiseSpeed(drives, c);
  return S_OK;
}

uint8_t CdAudioReader::FindLastAudioTrack() const {
  uint8_t result = toc->LastTrack();
  const int tracks = toc->LastTrack() - toc->FirstTrack();
  for (int k = 0; k <= tracks; ++k)
    if (toc->IsAudio(k)) result = toc->TrackNumber(k);
  return result;
}

// The track's length in whole seconds from the table of contents: up to the next
// descriptor's start, less the gap between sessions when a data track follows (an enhanced
// CD's audio session ends there).
PackedMsf CdAudioReader::TocTrackLength(uint8_t track) const {
  const int d = DescriptorOf(track);
  const uint32_t start = TocMsfToLba(toc->Address(d));
  const uint32_t end = TocMsfToLba(toc->Address(d + 1));
  uint32_t sectors = end > start ? end - start : 0;
  const bool nextIsTrack = d + 1 <= toc->LastTrack() - toc->FirstTrack();
  if (nextIsTrack && !toc->IsAudio(d + 1) && sectors > kSessionGapSectors)
    sectors -= kSessionGapSectors;
  return FramesToMsf(sectors - sectors % kFramesPerSecond);
}

PackedMsf CdAudioReader::QueryTrackLength(MciCdDevice& device, char letter, uint8_t track) {
  device.letter = letter;
  device.deviceId = 0;
  char element[] = "X:";
  element[0] = letter;

  MciOpenParms open{};
  open.deviceType = MCI_DEVTYPE_CD_AUDIO;
  open.elementName = reinterpret_cast<uintptr_t>(element);
  if (platform.MciSendCommandA(0, MCI_OPEN, kMciOpenFlags, &open) != 0) return PackedMsf();
  device.deviceId = open.deviceId;

  PackedMsf length;
  MciSetParms set{};
  set.timeFormat = MCI_FORMAT_MSF;
  if (platform.MciSendCommandA(device.deviceId, MCI_SET, MCI_SET_TIME_FORMAT, &set) == 0) {
    MciStatusParms status{};
    status.item = MCI_STATUS_LENGTH;
    status.track = track;
    if (platform.MciSendCommandA(device.deviceId, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK,
                                 &status) == 0) {
      // The service answers minutes in bits 0..7 and seconds in 8..15; frames are dropped.
      const auto answer = static_cast<uint32_t>(status.returnValue);
      length = PackedMsf(static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8), 0);
    }
  }
  MciGenericParms close{};
  platform.MciSendCommandA(device.deviceId, MCI_CLOSE, MCI_WAIT, &close);
  device.deviceId = 0;
  return length;
}

}  // namespace cdareader
