// The track table handed to the host, one track's length, and the extraction range.
#include "engine/cd_audio_reader.h"

namespace cdareader {

// Every track but the last audio one is measured between its descriptor's start and the
// next one's (next track or lead-out); the last audio track by its measured length.
uint32_t CdAudioReader::TrackLength(uint32_t track) const {
  if (IsLastAudioTrack(track)) return MsfToFrames(lastAudioTrackLength);
  const int d = DescriptorOf(track);
  return TocMsfToLba(toc->Address(d + 1)) - TocMsfToLba(toc->Address(d));
}

// Refuses while no disc is open (the TOC buffer may hold a failed open's leftovers) and for a
// TOC whose last track is below its first, which gives no count.
int32_t CdAudioReader::GetTrackList(uint16_t* count, TrackInfo** table) {
  if (count == nullptr || table == nullptr) return E_INVALIDARG;
  if (toc == nullptr || driveLetter == 0) return E_FAIL;
  if (toc->LastTrack() < toc->FirstTrack()) return E_FAIL;
  platform.Free(trackTable);
  trackTable = nullptr;

  const uint32_t n = uint32_t{toc->LastTrack()} - toc->FirstTrack() + 1;
  auto* records = static_cast<TrackInfo*>(platform.Allocate((n + 1) * sizeof(TrackInfo)));
  if (records == nullptr) return E_FAIL;
  records[0] = TrackInfo{0, 0, 0, 0};
  for (uint32_t i = 1; i <= n; ++i) {
    const int d = static_cast<int>(i) - 1;
    TrackInfo& record = records[i];
    record.trackNumber = toc->TrackNumber(d);
    record.kind = toc->IsAudio(d) ? 1 : 2;
    if (IsLastAudioTrack(toc->FirstTrack() + i - 1)) {
      record.lengthSectors = MsfToFrames(lastAudioTrackLength);
    } else {
      const uint32_t sectors = TocMsfToLba(toc->Address(d + 1)) - TocMsfToLba(toc->Address(d));
      record.lengthSectors = MsfToFrames(FramesToMsf(sectors));
    }
    record.lengthMs = FramesToMilliseconds(record.lengthSectors);
  }
  trackTable = records;
  *table = records;
  *count = static_cast<uint16_t>(n);
  return S_OK;
}

int32_t CdAudioReader::SelectTrack(uint32_t track, uint32_t* lengthSectors) {
  if (driveLetter == 0) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (t < toc->FirstTrack() || t > toc->LastTrack() || lengthSectors == nullptr)
    return STATUS_BAD_ARGUMENT;
  if (!toc->IsAudio(DescriptorOf(t))) return E_FAIL;
  *lengthSectors = TrackLength(t);
  currentTrack = t;
  rangePosition = 0;
  return S_OK;
}

// Sets the range to a track from an offset (not compared with the track's length) and arms
// a fresh overlap. Data tracks before the last audio track are accepted.
int32_t CdAudioReader::SeekTrack(uint32_t track, uint32_t offsetPackedMsf) {
  if (driveLetter == 0) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (t < toc->FirstTrack() || t > lastAudioTrack) return STATUS_BAD_ARGUMENT;
  currentTrack = t;
  rangePosition = MsfToFrames(PackedMsf(offsetPackedMsf));
  const int d = DescriptorOf(t);
  rangeStart = TocMsfToLba(toc->Address(d));
  rangeEnd = IsLastAudioTrack(t) ? rangeStart + MsfToFrames(lastAudioTrackLength)
                                 : TocMsfToLba(toc->Address(d + 1));
  firstReadPending = 1;
  overlap.retainedSectors = 0;
  return S_OK;
}

}  // namespace cdareader
