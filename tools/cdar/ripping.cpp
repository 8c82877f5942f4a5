#include "ripping.h"

#include <csignal>
#include <cstdio>

#include "checksums.h"
#include "source.h"

namespace cdar {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

std::string FormatMsf(uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02u.%02u",
                static_cast<unsigned long long>(sectors / (60 * kSectorsPerSecond)),
                static_cast<unsigned>(sectors / kSectorsPerSecond % 60),
                static_cast<unsigned>(sectors % kSectorsPerSecond));
  return text;
}

std::string FormatCrc(uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
  return text;
}

bool GetTracks(ICdAudioReader* reader, std::vector<TrackInfo>& tracks, std::string& error) {
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  const int32_t status = reader->GetTrackList(&count, &table);
  if (status != S_OK || table == nullptr) {
    error = "GetTrackList failed: " + DescribeStatus(status);
    return false;
  }
  // Record 0 is empty; the tracks are records 1 to count.
  tracks.assign(table + 1, table + 1 + count);
  return true;
}

uint32_t BufferSectors(uint32_t newSectors) {
  if (newSectors == 0) return kSectorsPerSecond;
  return newSectors * (newSectors >= kSectorsPerSecond ? 1 : kSectorsPerSecond / newSectors);
}

TrackRip RipTrack(ICdAudioReader* reader, const TrackInfo& track, uint32_t bufferSectors,
                  Progress& progress, const AudioSink& sink) {
  TrackRip rip;
  const int32_t seek = reader->SeekTrack(track.trackNumber, 0);
  if (seek != S_OK) {
    rip.failure = "SeekTrack failed: " + DescribeStatus(seek);
    return rip;
  }
  std::vector<uint8_t> buffer(size_t{bufferSectors} * kSectorBytes);
  Crc32 crc;
  progress.Begin(track.trackNumber, uint64_t{track.lengthSectors} * kSectorBytes);
  for (;;) {
    if (Interrupted()) {
      rip.failure = "interrupted";
      break;
    }
    uint32_t delivered = 0;
    const int32_t status =
        reader->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &delivered);
    if (status != S_OK) {
      rip.failure = "ReadAudio failed after " + FormatMsf(rip.bytes / kSectorBytes) + ": " +
                    DescribeStatus(status);
      break;
    }
    if (delivered == 0) {
      rip.ok = true;
      break;
    }
    crc.Update(buffer.data(), delivered);
    rip.bytes += delivered;
    if (!sink(buffer.data(), delivered, rip.failure)) break;
    progress.Advance(rip.bytes);
  }
  progress.End();
  rip.crc = crc.Value();
  return rip;
}

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

bool Interrupted() { return interrupted != 0; }

}  // namespace cdar
