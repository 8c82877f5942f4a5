// Reading tracks through ICdAudioReader: the track table, one track from its first sector to
// its end into a sink, interruption by Ctrl-C, and how lengths and checksums are written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cdareader/cdareader.h"
#include "progress.h"

namespace cdar {

constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSectorsPerSecond = 75;
constexpr uint32_t kAudioKind = 1;

// Sectors as "mm:ss.ff" at 75 frames a second; minutes grow past 99 when they must.
std::string FormatMsf(uint64_t sectors);
// A CRC32 as 8 upper-case hexadecimal digits.
std::string FormatCrc(uint32_t crc);

// Records 1 to count of the reader's track table. False with a message when GetTrackList
// fails.
bool GetTracks(ICdAudioReader* reader, std::vector<TrackInfo>& tracks, std::string& error);

// Host buffer for ReadAudio: about a second of audio, a whole number of reads of
// newSectors each so that no read is cut short at the buffer's end.
uint32_t BufferSectors(uint32_t newSectors);

// Takes the audio as it is delivered; false with a message when it cannot.
using AudioSink = std::function<bool(const uint8_t* data, size_t count, std::string& error)>;

struct TrackRip {
  bool ok = false;
  uint64_t bytes = 0;  // audio bytes delivered
  uint32_t crc = 0;    // CRC32 of those bytes
  std::string failure;
};

// SeekTrack(track, 0), then ReadAudio with buffers of bufferSectors until it delivers 0
// bytes, handing each piece to sink and drawing the progress line.
TrackRip RipTrack(ICdAudioReader* reader, const TrackInfo& track, uint32_t bufferSectors,
                  Progress& progress, const AudioSink& sink);

// Ctrl-C stops a rip between two reads, so that the track's temporary file is removed.
void InstallInterruptHandler();
bool Interrupted();

}  // namespace cdar
