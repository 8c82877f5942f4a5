// The track table handed to the host, one track's length, and the extraction range.
#include "disc/disc.h"

namespace cdareader {

void Disc::Release() {
  platform_.Free(trackTable_);
  trackTable_ = nullptr;
  platform_.Free(toc_);
  toc_ = nullptr;
}

// Refuses while no disc is open (the TOC buffer may hold a failed open's leftovers) and for a
// TOC whose last track is below its first, which gives no count. Every length is exact.
int32_t Disc::GetTrackList(uint16_t* count, TrackInfo** table) {
  if (count == nullptr || table == nullptr) return E_INVALIDARG;
  if (toc_ == nullptr || driveLetter_ == 0) return E_FAIL;
  if (toc_->LastTrack() < toc_->FirstTrack()) return E_FAIL;
  platform_.Free(trackTable_);
  trackTable_ = nullptr;

  const uint32_t n = uint32_t{toc_->LastTrack()} - toc_->FirstTrack() + 1;
  auto* records = static_cast<TrackInfo*>(platform_.Allocate((n + 1) * sizeof(TrackInfo)));
  if (records == nullptr) return E_FAIL;
  records[0] = TrackInfo{0, 0, 0, 0};
  for (uint32_t i = 1; i <= n; ++i) {
    const int d = static_cast<int>(i) - 1;
    TrackInfo& record = records[i];
    record.trackNumber = toc_->TrackNumber(d);
    record.kind = toc_->IsAudio(d) ? CDAR_TRACK_AUDIO : CDAR_TRACK_DATA;
    record.lengthSectors = TrackLength(toc_->FirstTrack() + i - 1);
    record.lengthMs = FramesToMilliseconds(record.lengthSectors);
  }
  trackTable_ = records;
  *table = records;
  *count = static_cast<uint16_t>(n);
  return S_OK;
}

int32_t Disc::SelectTrack(uint32_t track, uint32_t* lengthSectors) {
  if (driveLetter_ == 0) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (!IsTrack(t) || lengthSectors == nullptr) return STATUS_BAD_ARGUMENT;
  if (!IsAudioTrack(t)) return E_FAIL;
  *lengthSectors = TrackLength(t);
  currentTrack_ = t;
  rangePosition_ = 0;
  return S_OK;
}

// Sets the range to a track from an offset (not compared with the track's length). Data
// tracks before the last audio track are accepted; they are never read past their end. The
// caller arms the read path.
int32_t Disc::SeekTrack(uint32_t track, PackedMsf offset) {
  if (driveLetter_ == 0) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (t < toc_->FirstTrack() || t > lastAudioTrack_) return STATUS_BAD_ARGUMENT;
  currentTrack_ = t;
  rangePosition_ = MsfToFrames(offset);
  rangeStart_ = TrackStart(t);
  rangeEnd_ = rangeStart_ + TrackLength(t);
  readLimit_ = IsAudioTrack(t) ? AudioRunEnd(rangeStart_) : rangeEnd_;
  readStart_ = IsAudioTrack(t) ? AudioRunStart(rangeStart_) : rangeStart_;
  return S_OK;
}

// A span of audio of one session: it must begin inside a run of audio tracks (or in the
// audio before the disc's first track) and end within that run.
int32_t Disc::SelectRange(uint32_t startLba, uint32_t sectorCount) {
  if (driveLetter_ == 0) return E_FAIL;
  const uint64_t end = uint64_t{startLba} + sectorCount;
  const uint32_t track = TrackAt(startLba);
  const uint32_t holder = track != 0 ? track : toc_->FirstTrack();
  if (!IsAudioTrack(holder)) return STATUS_BAD_ARGUMENT;
  const uint32_t runEnd = AudioRunEnd(startLba);
  if (startLba < AudioRunStart(startLba) || startLba >= runEnd || end > runEnd)
    return STATUS_BAD_ARGUMENT;
  currentTrack_ = holder;
  rangeStart_ = startLba;
  rangeEnd_ = static_cast<uint32_t>(end);
  rangePosition_ = 0;
  readLimit_ = runEnd;
  readStart_ = AudioRunStart(startLba);
  return S_OK;
}

}  // namespace cdareader
