// The disc of an engine object: opening it (the table of contents and the disc's sessions,
// the first and the last audio track, the drive raised to its maximum speed), the track table
// handed to the host, the exact table of contents with the catalogue number and ISRCs, and
// the extraction range that the read path consumes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "cdareader/cdareader.h"
#include "commands/drive_commands.h"
#include "disc/cd_text.h"
#include "disc/packed_msf.h"
#include "disc/q_channel.h"
#include "disc/toc.h"
#include "platform/platform.h"

namespace cdareader {

// Lead-out, lead-in and pregap between two sessions of a disc, in sectors: the audio of the
// session before them ends this far before the next session's first track.
constexpr uint32_t kSessionGapSectors = 11400;
constexpr size_t kIsrcChars = 12;
constexpr size_t kCatalogueDigits = 13;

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
  // command) and the disc's sessions, asks the multimedia service for the last audio track's
  // length, and raises the drive's speed. S_OK, E_FAIL, E_INVALIDARG, STATUS_BAD_ARGUMENT or
  // E_OUTOFMEMORY; failures from the TOC on leave no disc open.
  int32_t Open(char letter);

  // The slots of the interfaces that describe the disc and position (see the public header).
  int32_t GetTrackList(uint16_t* count, TrackInfo** table);
  int32_t SelectTrack(uint32_t track, uint32_t* lengthSectors);
  int32_t SeekTrack(uint32_t track, PackedMsf offset);
  int32_t SelectRange(uint32_t startLba, uint32_t sectorCount);
  int32_t GetDiscToc(CdarDiscToc* toc);
  int32_t GetTrackIsrc(uint32_t track, char* isrc);
  int32_t GetCdText(uint32_t track, uint32_t field, char* buffer, uint32_t* length);
  // True when the drive gave the open disc's CD-Text; reads it once if nothing did before.
  bool HasCdText();
  int32_t GetTrackIndexes(uint32_t track, CdarTrackIndexes* indexes);

  // Frees the track table and the TOC buffer; run by the engine object's teardown.
  void Release();

  bool IsOpen() const { return driveLetter_ != 0; }
  char driveLetter() const { return driveLetter_; }
  const TocBuffer* toc() const { return toc_; }
  const TrackInfo* trackTable() const { return trackTable_; }
  uint8_t firstTrack() const { return firstTrack_; }
  uint8_t lastAudioTrack() const { return lastAudioTrack_; }
  uint32_t lastAudioTrackLength() const { return TrackLength(lastAudioTrack_); }  // sectors
  // What the multimedia service measured of the last audio track, in sectors (whole seconds;
  // 0 when it failed). Asked as the system always has; it decides no length.
  uint32_t multimediaLength() const { return multimediaLength_; }
  uint32_t currentTrack() const { return currentTrack_; }
  // The number of the disc's last session, 1 when the drive does not tell.
  uint8_t sessionCount() const { return sessionCount_; }

  // A track's exact geometry, by track number: its start (LBA), its length in sectors (to
  // the next track's start, or to the end of its session's audio) and its session.
  uint32_t TrackStart(uint32_t track) const;
  uint32_t TrackLength(uint32_t track) const;
  uint8_t TrackSession(uint32_t track) const;
  bool IsAudioTrack(uint32_t track) const;
  // The first sector after the last audio track, and the disc's lead-out.
  uint32_t AudioEnd() const;
  uint32_t LeadOut() const;

  // The extraction range: ReadAudio delivers sectors rangeStart + rangePosition up to, not
  // including, rangeEnd. Positions are LBAs, the position a sector count. Reads may reach on
  // up to readLimit, the end of the audio the range lies in, so that its end can be aligned.
  uint32_t rangeStart() const { return rangeStart_; }
  uint32_t rangeEnd() const { return rangeEnd_; }
  uint32_t rangePosition() const { return rangePosition_; }
  uint32_t readLimit() const { return readLimit_; }
  // The first sector reads may reach: the start of the audio the range lies in (LBA 0 for
  // the disc's first audio; no read goes before it).
  uint32_t readStart() const { return readStart_; }
  uint32_t NextSector() const { return rangeStart_ + rangePosition_; }
  // Sectors of the range not yet consumed.
  // The audio run that holds lba: its first sector (LBA 0 for the disc's first audio) and the
  // first sector after it; lba must lie in audio.
  uint32_t AudioRunFirst(uint32_t lba) const { return AudioRunStart(lba); }
  uint32_t AudioRunAfter(uint32_t lba) const { return AudioRunEnd(lba); }
  uint32_t SectorsLeft() const { return NextSector() < rangeEnd_ ? rangeEnd_ - NextSector() : 0; }
  void Advance(uint32_t sectors) { rangePosition_ += sectors; }

  // The steps of Open, for the tests of each.
  uint8_t FindLastAudioTrack() const;
  uint32_t QueryTrackLength(MciCdDevice& device, char letter, uint8_t track);

 private:
  // Descriptor index of a track: tracks are numbered from the TOC's first track.
  int DescriptorOf(uint32_t track) const { return static_cast<int>(track) - toc_->FirstTrack(); }
  bool IsTrack(uint32_t track) const {
    return track >= toc_->FirstTrack() && track <= toc_->LastTrack();
  }
  // Whether descriptor k opens a later session than the one before it.
  bool StartsLaterSession(int k) const;
  void ReadSessions(char letter);
  // The end of the audio a sector lies in: the first sector after the run of audio tracks of
  // one session that holds it.
  uint32_t AudioRunEnd(uint32_t lba) const;
  // The first sector of the run of audio that holds lba (LBA 0 for audio before the first
  // track's start); meaningful only where lba lies in audio.
  uint32_t AudioRunStart(uint32_t lba) const;
  // The track whose span (from its start to the next track's) holds lba, or 0.
  uint32_t TrackAt(uint32_t lba) const;
  // Reads and decodes the disc's CD-Text, once per disc; none when the drive has none.
  void ReadCdText();

  // The index search (index_search.cpp). A track's indexes as found, kept per disc.
  struct TrackIndexes {
    bool searched = false;
    bool found = false;
    uint8_t control = 0;
    uint32_t damaged = 0;
    uint32_t reads = 0;
    std::vector<uint32_t> lbas;  // INDEX 00, 01, 02, ...
  };
  // Forgets everything the Q sub-channel told of the last disc.
  void ForgetIndexes();
  void SearchIndexes(uint32_t track, TrackIndexes& found);
  // The Q position of a sector: its own frame, or where it has none the nearest frame before
  // it (down to lowest) that has one. False when none answers.
  bool QPositionAt(uint32_t lba, uint32_t lowest, QFrame& frame);
  // Where the pregap of a track starts (its start when it has none); false when Q fails.
  bool PregapStart(uint32_t track, uint32_t& lba);

  DriveCommands& commands_;
  Platform& platform_;
  TrackInfo* trackTable_ = nullptr;
  char driveLetter_ = 0;  // upper case; 0 while no disc is open
  uint32_t currentTrack_ = 1;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  uint32_t rangePosition_ = 0;
  uint32_t readLimit_ = 0;
  uint32_t readStart_ = 0;
  TocBuffer* toc_ = nullptr;
  uint8_t firstTrack_ = 0;
  uint8_t lastAudioTrack_ = 0;
  uint32_t multimediaLength_ = 0;
  // From READ TOC format 1: the disc's last session and its first track; 0 when the drive
  // refused the format, and the gap is then assumed only before a data track that follows
  // the last audio track.
  uint8_t sessionCount_ = 1;
  uint8_t lastSessionFirstTrack_ = 0;
  // The Q sub-channel's catalogue number and ISRCs, read when first asked for.
  bool catalogueRead_ = false;
  char catalogue_[kCatalogueDigits + 1] = {};
  bool isrcRead_[kTocDescriptors] = {};
  char isrcs_[kTocDescriptors][kIsrcChars + 1] = {};
  // The CD-Text of the lead-in, read when first asked for.
  bool cdTextRead_ = false;
  std::optional<CdText> cdText_;
  // The Q sub-channel: the reader with the drive's form, the frames read on this disc by LBA,
  // the pregaps found, and each track's indexes.
  QReader qReader_{commands_};
  std::map<uint32_t, QFrame> qFrames_;
  std::map<uint32_t, uint32_t> pregapStarts_;
  std::vector<TrackIndexes> indexes_;
};

}  // namespace cdareader
