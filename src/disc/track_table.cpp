// The track table handed to the host, one track's length, and the extraction range.
#include "disc/disc.h"

namespace cdareader {

void Disc::Release() {
  platform_.Free(trackTable_);
  trackTable_ = nullptr;
  platform_.Free(toc_);
  toc_ = nullptr;
}

// Every track but the last audio one is measured between its descriptor's start and the
// next one's (next track or lead-out); the last audio track by its measured length.
uint32_t Disc::TrackLength(uint32_t track) const {
  if (IsLastAudioTrack(track)) return lastAudioTrackLength_;
  const int d = DescriptorOf(track);
  return TocMsfToLba(toc_->Address(d + 1)) - TocMsfToLba(toc_->Address(d));
}

// Refuses while no disc is open (the TOC buffer may hold a failed open's leftovers) and for a
// TOC whose last track is below its first, which gives no count.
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
    if (IsLastAudioTrack(toc_->FirstTrack() + i - 1)) {
      record.lengthSectors = lastAudioTrackLength_;
    } else {
      const uint32_t sectors = TocMsfToLba(toc_->Address(d + 1)) - TocMsfToLba(toc_->Address(d));
      record.lengthSectors = MsfToFrames(FramesToMsf(sectors));
    }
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
  if (t < toc_->FirstTrack() || t > toc_->LastTrack() || lengthSectors == nullptr)
    return STATUS_BAD_ARGUMENT;
  if (!toc_->IsAudio(DescriptorOf(t))) return E_FAIL;
  *lengthSectors = TrackLength(t);
  currentTrack_ = t;
  rangePosition_ = 0;
  return S_OK;
}

// Sets the range to a track from an offset (not compared with the track's length). Data
// tracks before the last audio track are accepted. The caller arms a fresh overlap.
int32_t Disc::SeekTrack(uint32_t track, PackedMsf offset) {
  if (driveLetter_ == 0) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (t < toc_->FirstTrack() || t > lastAudioTrack_) return STATUS_BAD_ARGUMENT;
  currentTrack_ = t;
  rangePosition_ = MsfToFrames(offset);
  const int d = DescriptorOf(t);
  rangeStart_ = TocMsfToLba(toc_->Address(d));
  rangeEnd_ =
      IsLastAudioTrack(t) ? rangeStart_ + lastAudioTrackLength_ : TocMsfToLba(toc_->Address(d + 1));
  return S_OK;
}

}  // namespace cdareader
