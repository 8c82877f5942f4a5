// The disc of an engine object: opening it (the table of contents, the first and the last
// audio track and the last one's length, the drive raised to its maximum speed), the track
// table handed to the host, and the extraction range that the read path consumes.
#pragma once

#include <cstdint>

#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/packed_msf.h"
#include "disc/toc.h"
#include "platform/platform.h"

namespace cdareader {

// The record of one multimedia length query.
struct MciCdDevice {
  char letter;
  uint32_t deviceId;  // 0 while no device is open
};

class Disc {
 public:
  Disc(DriveCommands& commands, Platform& platform) : commands_(commands), platform_(platform) {}
  ~Disc() { Release(); }
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;

  // Makes the disc in a drive the current one: the letter's root must be a CD drive that
  // discovery found; reads the TOC (10 attempts, 300 ms apart, unless the drive refuses the
  // command), measures the last audio track and raises the drive's speed. S_OK, E_FAIL,
  // E_INVALIDARG, STATUS_BAD_ARGUMENT or E_OUTOFMEMORY; failures from the TOC on leave no disc
  // open.
  int32_t Open(char letter);

  // The slots of the interface that list tracks and position (see the public header).
  int32_t GetTrackList(uint16_t* count, TrackInfo** table);
  int32_t SelectTrack(uint32_t track, uint32_t* lengthSectors);
  int32_t SeekTrack(uint32_t track, PackedMsf offset);

  // Frees the track table and the TOC buffer; run by the engine object's teardown.
  void Release();

  bool IsOpen() const { return driveLetter_ != 0; }
  char driveLetter() const { return driveLetter_; }
  const TocBuffer* toc() const { return toc_; }
  const TrackInfo* trackTable() const { return trackTable_; }
  uint8_t firstTrack() const { return firstTrack_; }
  uint8_t lastAudioTrack() const { return lastAudioTrack_; }
  uint32_t lastAudioTrackLength() const { return lastAudioTrackLength_; }  // sectors
  uint32_t currentTrack() const { return currentTrack_; }

  // The extraction range: ReadAudio delivers sectors rangeStart + rangePosition up to, not
  // including, rangeEnd. Positions are LBAs, the position a sector count.
  uint32_t rangeStart() const { return rangeStart_; }
  uint32_t rangeEnd() const { return rangeEnd_; }
  uint32_t rangePosition() const { return rangePosition_; }
  uint32_t NextSector() const { return rangeStart_ + rangePosition_; }
  // Sectors of the range not yet consumed.
  uint32_t SectorsLeft() const { return NextSector() < rangeEnd_ ? rangeEnd_ - NextSector() : 0; }
  void Advance(uint32_t sectors) { rangePosition_ += sectors; }

  // The steps of Open, for the tests of each.
  uint8_t FindLastAudioTrack() const;
  uint32_t QueryTrackLength(MciCdDevice& device, char letter, uint8_t track);
  uint32_t TocTrackLength(uint8_t track) const;

 private:
  // Descriptor index of a track: tracks are numbered from the TOC's first track.
  int DescriptorOf(uint32_t track) const { return static_cast<int>(track) - toc_->FirstTrack(); }
  uint32_t TrackLength(uint32_t track) const;
  bool IsLastAudioTrack(uint32_t track) const { return track == lastAudioTrack_; }

  DriveCommands& commands_;
  Platform& platform_;
  TrackInfo* trackTable_ = nullptr;
  char driveLetter_ = 0;  // upper case; 0 while no disc is open
  uint32_t currentTrack_ = 1;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  uint32_t rangePosition_ = 0;
  TocBuffer* toc_ = nullptr;
  uint8_t firstTrack_ = 0;
  uint8_t lastAudioTrack_ = 0;
  uint32_t lastAudioTrackLength_ = 0;  // sectors, whole seconds
};

}  // namespace cdareader
