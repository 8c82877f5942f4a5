// The engine object: identity and lifetime, and the slots of ICdAudioReader and of the second
// interface ICdAudioReader2, which extends it. It owns the subsystems (the drive table and
// transport, the command set, the disc and the read path) and forwards each slot to the one
// it belongs to; initialization and the disc open with its calibration, which span them, are
// its own. While one thread is inside a slot that reads or changes the object's state, the
// others get STATUS_BUSY from every such slot.
#pragma once

#include <cstdint>

#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/disc.h"
#include "engine/routed_platform.h"
#include "engine/slot_guard.h"
#include "engine/unknown_base.h"
#include "extract/read_path.h"
#include "platform/platform.h"
#include "transport/drive_access.h"

namespace cdareader {

class CdAudioReader final : public UnknownBase, public ICdAudioReader2 {
 public:
  // Allocates and constructs an object on a platform and takes its first reference; null
  // when memory is exhausted. CreateInstance is this on the build's default platform.
  static CdAudioReader* Create(Platform& platform);

  ICdAudioReader* Interface() { return this; }
  ICdAudioReader2* Interface2() { return this; }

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

  // ICdAudioReader2.
  int32_t CDAR_CALL GetDiscToc(CdarDiscToc* toc) override;
  int32_t CDAR_CALL GetTrackIsrc(uint32_t track, char isrc[13]) override;
  int32_t CDAR_CALL SelectRange(uint32_t startLba, uint32_t sectorCount) override;
  int32_t CDAR_CALL SetReadOffset(int32_t samples) override;
  int32_t CDAR_CALL GetReadReport(CdarReadReport* report) override;
  int32_t CDAR_CALL GetCdText(uint32_t track, uint32_t field, char* buffer,
                              uint32_t* length) override;
  int32_t CDAR_CALL SetTransferSize(uint32_t sectors, uint32_t* granted) override;
  int32_t CDAR_CALL SetReadMode(uint32_t mode, uint32_t retries) override;
  int32_t CDAR_CALL GetC2Map(uint8_t* map, uint32_t bytes, uint32_t* sectors) override;
  int32_t CDAR_CALL GetDriveInfo(CdarDriveInfo* info) override;
  int32_t CDAR_CALL OpenImage(const char* cuePath, const char* settings, char* message,
                              uint32_t messageBytes) override;
  int32_t CDAR_CALL GetStatusText(int32_t status, char* buffer, uint32_t* length) override;
  int32_t CDAR_CALL GetTrackIndexes(uint32_t track, CdarTrackIndexes* indexes) override;

  int32_t NonDelegatingQueryInterface(const Guid* iid, void** out) override;
  void DeleteThis() override;

  // Checks the letter, chooses the drive's read command, opens the disc and calibrates the
  // overlap on it. total: the sectors of one read command, both overlaps included.
  int32_t OpenDiscAndCalibrate(char letter, uint32_t total);

  DriveAccess& drives() { return drives_; }
  DriveCommands& commands() { return commands_; }
  Disc& disc() { return disc_; }
  ReadPath& readPath() { return readPath_; }
  uint32_t clientContext() const { return clientContext_; }

 private:
  explicit CdAudioReader(Platform& platform);
  ~CdAudioReader();
  int32_t InitializeInside(uint32_t clientContext, char letter);

  Platform& platform_;
  RoutedPlatform routed_;  // the platform or an image's drive: what the subsystems use
  DriveAccess drives_;
  DriveCommands commands_;
  Disc disc_;
  ReadPath readPath_;
  uint32_t clientContext_ = 0;
  SlotGuard guard_;
};

}  // namespace cdareader
