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
constexpr uint32_t kMciOpenFlags =
    MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE;
constexpr uint8_t kSessionInformation = 1;   // READ TOC format
constexpr uint16_t kSessionReplyBytes = 12;  // header and one descriptor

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
  multimediaLength_ = 0;
  firstTrack_ = 0;
  lastAudioTrack_ = 0;
  sessionCount_ = 1;
  lastSessionFirstTrack_ = 0;
  catalogueRead_ = false;
  for (bool& read : isrcRead_) read = false;
  cdTextRead_ = false;
  cdText_.reset();
  ForgetIndexes();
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
  ReadSessions(c);

  auto* device = static_cast<MciCdDevice*>(platform_.Allocate(sizeof(MciCdDevice)));
  if (device == nullptr) {
    driveLetter_ = 0;
    return E_FAIL;
  }
  multimediaLength_ = QueryTrackLength(*device, c, lastAudioTrack_);
  platform_.Free(device);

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

// Session information: the number of the last session and its first track. READ TOC's own
// table cannot tell a data track of a later session (an enhanced CD's) from one in the same
// session (a mixed-mode CD's); this can.
void Disc::ReadSessions(char letter) {
  uint8_t reply[kSessionReplyBytes] = {};
  if (!commands_.ReadToc(letter, kSessionInformation, reply, sizeof reply)) return;
  const ByteReader session(reply, sizeof reply);
  const uint8_t last = session.U8(3);
  const uint8_t firstTrackOfLast = session.U8(6);
  if (session.Be16(0) < 10 || last < 1 || !IsTrack(firstTrackOfLast)) return;
  sessionCount_ = last;
  lastSessionFirstTrack_ = last > 1 ? firstTrackOfLast : 0;
  // A single session: no track starts a later one, and none of the fallback's guesses apply.
  if (last == 1) lastSessionFirstTrack_ = firstTrack_;
}

bool Disc::StartsLaterSession(int k) const {
  if (k < 1 || k > toc_->LastTrack() - toc_->FirstTrack()) return false;
  if (lastSessionFirstTrack_ != 0)
    return toc_->TrackNumber(k) == lastSessionFirstTrack_ && lastSessionFirstTrack_ != firstTrack_;
  // Without session information: a data track after the last audio track is taken to open a
  // second session, as on an enhanced CD.
  return !toc_->IsAudio(k) && toc_->TrackNumber(k - 1) == lastAudioTrack_;
}

uint32_t Disc::TrackStart(uint32_t track) const {
  return TocMsfToLba(toc_->Address(DescriptorOf(track)));
}

// Up to the next descriptor's start (next track or lead-out), less the gap between sessions
// when the next track opens a later session.
uint32_t Disc::TrackLength(uint32_t track) const {
  if (toc_ == nullptr || !IsTrack(track)) return 0;
  const int d = DescriptorOf(track);
  const uint32_t start = TocMsfToLba(toc_->Address(d));
  uint32_t end = TocMsfToLba(toc_->Address(d + 1));
  if (StartsLaterSession(d + 1)) end = end > kSessionGapSectors ? end - kSessionGapSectors : 0;
  return end > start ? end - start : 0;
}

uint8_t Disc::TrackSession(uint32_t track) const {
  for (int k = 1; k <= DescriptorOf(track); ++k)
    if (StartsLaterSession(k)) return lastSessionFirstTrack_ != 0 ? sessionCount_ : 2;
  return 1;
}

bool Disc::IsAudioTrack(uint32_t track) const {
  return IsTrack(track) && toc_->IsAudio(DescriptorOf(track));
}

uint32_t Disc::AudioEnd() const {
  return TrackStart(lastAudioTrack_) + TrackLength(lastAudioTrack_);
}

uint32_t Disc::LeadOut() const {
  return TocMsfToLba(toc_->Address(toc_->LastTrack() - toc_->FirstTrack() + 1));
}

uint32_t Disc::TrackAt(uint32_t lba) const {
  uint32_t found = 0;
  for (uint32_t t = toc_->FirstTrack(); t <= toc_->LastTrack(); ++t)
    if (TrackStart(t) <= lba) found = t;
  return found;
}

uint32_t Disc::AudioRunEnd(uint32_t lba) const {
  uint32_t t = TrackAt(lba);
  if (t == 0) t = toc_->FirstTrack();  // before the first track's start
  if (!IsAudioTrack(t)) return lba;
  while (IsAudioTrack(t + 1) && !StartsLaterSession(DescriptorOf(t + 1))) ++t;
  return TrackStart(t) + TrackLength(t);
}

uint32_t Disc::AudioRunStart(uint32_t lba) const {
  uint32_t t = TrackAt(lba);
  if (t == 0) t = toc_->FirstTrack();
  while (t > toc_->FirstTrack() && IsAudioTrack(t - 1) && !StartsLaterSession(DescriptorOf(t))) --t;
  // The disc's first audio track begins with the audio before its start.
  return t == toc_->FirstTrack() ? 0 : TrackStart(t);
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
