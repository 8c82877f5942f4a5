// The engine object: identity and lifetime, the state every subsystem shares, and the ten
// slots of ICdAudioReader. The methods are defined with the subsystem they belong to:
// initialization in engine/, the disc and track table in disc/, reading and calibration in
// extract/.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdareader/cdareader.h"
#include "disc/packed_msf.h"
#include "disc/toc.h"
#include "engine/unknown_base.h"
#include "extract/overlap.h"
#include "platform/platform.h"
#include "transport/drive_access.h"

namespace cdareader {

constexpr uint32_t kDefaultSectorsPerRead = 27;

// The record of one multimedia length query.
struct MciCdDevice {
  char letter;
  uint32_t deviceId;  // 0 while no device is open
};

class CdAudioReader final : public UnknownBase, public ICdAudioReader {
 public:
  // Allocates and constructs an object on a platform and takes its first reference; null
  // when memory is exhausted. CreateInstance is this on the build's default platform.
  static CdAudioReader* Create(Platform& platform);

  ICdAudioReader* Interface() { return this; }

  // ICdAudioReader. QueryInterface, AddRef and Release defer to the owner's non-delegating
  // operations; the same three overrides serve the UnknownBase slots.
  int32_t CDAR_CALL QueryInterface(const Guid* iid, void** out) override;
  uint32_t CDAR_CALL AddRef() override;
  uint32_t CDAR_CALL Release() override;
  int32_t CDAR_CALL Initialize(uint32_t clientContext, char letter) override;
  int32_t CDAR_CALL SelectTrack(uint32_t track, uint32_t* lengthSectors) override;
  int32_t CDAR_CALL SeekTrack(uint32_t track, uint32_t offsetPackedMsf) override;
  int32_t CDAR_CALL ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) override;
  int32_t CDAR_CALL OpenDisc(char letter) override;
  int32_t CDAR_CALL GetTrackList(uint16_t* count, TrackInfo** table) override;
  int32_t CDAR_CALL SetReadSize(uint32_t total, uint32_t overlap) override;

  int32_t NonDelegatingQueryInterface(const Guid* iid, void** out) override;
  void DeleteThis() override;

  // Disc open and table of contents.
  int32_t OpenDiscInDrive(char letter);
  uint8_t FindLastAudioTrack() const;
  PackedMsf QueryTrackLength(MciCdDevice& device, char letter, uint8_t track);
  PackedMsf TocTrackLength(uint8_t track) const;

  // Read path, sizing and calibration.
  int32_t ReadCorrected(uint8_t* destination, PackedMsf& count);
  int32_t SetOverlap(int16_t overlap);
  int32_t OpenDiscAndCalibrate(char letter, uint32_t total);
  int32_t TrialRead(uint32_t newSectors);

  TrackInfo* trackTable = nullptr;
  uint32_t clientContext = 0;
  char driveLetter = 0;  // upper case; 0 while no disc is open
  uint32_t currentTrack = 1;
  uint32_t rangeStart = 0;     // LBA
  uint32_t rangeEnd = 0;       // LBA of the first sector after the range
  uint32_t rangePosition = 0;  // sectors of the range consumed
  TocBuffer* toc = nullptr;
  uint8_t firstTrack = 0;
  uint8_t lastAudioTrack = 0;
  PackedMsf lastAudioTrackLength;
  std::atomic<uint32_t> busy{0};
  OverlapState overlap;
  uint32_t firstReadPending = 1;
  PackedMsf sectorsPerRead{kDefaultSectorsPerRead};
  DriveAccess drives;

  Platform& platform;

 private:
  explicit CdAudioReader(Platform& platform);
  ~CdAudioReader();

  // Sets busy and returns true, or returns false when it was already set: one atomic step.
  bool EnterRead() { return busy.exchange(1) == 0; }
  void LeaveRead() { busy.store(0); }

  // Descriptor index of a track: tracks are numbered from the TOC's first track.
  int DescriptorOf(uint32_t track) const { return static_cast<int>(track) - toc->FirstTrack(); }
  uint32_t TrackLength(uint32_t track) const;
  bool IsLastAudioTrack(uint32_t track) const { return track == lastAudioTrack; }
};

}  // namespace cdareader
