// A disc for the simulated drive: its tracks (with pregaps, indexes, ISRCs, flags and
// CD-Text), its catalogue number and CD-Text, its damaged stretches, its lead-out and the
// bytes of every sector, read from a CUE sheet and the files it names or generated from a
// list of track lengths and the sound of each (sim/generated_audio.h). Sector bytes are
// produced on demand, so a generated 74-minute disc costs no memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/audio_files.h"
#include "sim/cd_text_packs.h"
#include "sim/cue_sheet.h"
#include "sim/generated_audio.h"

namespace cdareader::sim {

constexpr uint32_t kSimSectorBytes = 2352;
// From the end of one session's last track to the start of the next session's first track:
// the lead-out (6750 sectors), the next lead-in (4500) and that track's pregap (150), as on
// an enhanced CD. A pregap the image gives counts toward the 150 sectors.
constexpr uint32_t kSessionGapSectors = 11400;
constexpr uint32_t kSessionPregapSectors = 150;

// CD-Text pack types.
constexpr uint8_t kCdTextTitle = 0x80;
constexpr uint8_t kCdTextPerformer = 0x81;
constexpr uint8_t kCdTextSongwriter = 0x82;
constexpr uint8_t kCdTextComposer = 0x83;
constexpr uint8_t kCdTextArranger = 0x84;
constexpr uint8_t kCdTextMessage = 0x85;
constexpr uint8_t kCdTextCode = 0x8E;  // the disc's UPC/EAN, a track's ISRC

// CONTROL bits of a track.
constexpr uint8_t kControlPreEmphasis = 0x1;
constexpr uint8_t kControlCopyPermitted = 0x2;
constexpr uint8_t kControlData = 0x4;
constexpr uint8_t kControlFourChannels = 0x8;

struct VirtualTrack {
  uint8_t number = 0;
  bool audio = true;
  uint8_t control = 0;  // CONTROL nibble of the TOC: the kControl bits
  // The CONTROL nibble the track's Q frames carry, where it differs from the TOC's; -1: the
  // TOC's. (Discs are pressed whose table of contents and sectors disagree on pre-emphasis.)
  int qControl = -1;
  uint8_t session = 1;
  uint32_t start = 0;  // LBA of INDEX 01
  // LBA of INDEX 00; equal to start when the track has no pregap. The first track's pregap
  // is all the disc holds before its INDEX 01.
  uint32_t pregapStart = 0;
  std::vector<uint32_t> indexes;  // LBAs of INDEX 02, 03, ... in order
  std::string isrc;               // 12 characters; empty when none
  CdTextFields cdText;            // by pack type, UTF-8

  bool operator==(const VirtualTrack&) const = default;
};

// Sectors firstLba to lastLba (inclusive) of a damaged stretch of the disc, which a read of
// each of its sectors fails with probability rate (0 to 1). A CUE sheet carries it as the
// comment "REM DAMAGE firstLba-lastLba rate", like "REM DAMAGE 1200-1260 0.5".
struct DiscDamage {
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;
  double rate = 0.0;

  bool operator==(const DiscDamage&) const = default;
};

// Settings of a generated disc.
struct GeneratedDiscSpec {
  std::vector<uint32_t> trackSectors;  // length of each track, in sectors
  std::vector<bool> dataTracks;        // per track; missing entries are audio
  uint8_t firstTrackNumber = 1;
  uint64_t seed = 1;
  // The first data track after the audio tracks starts a second session (enhanced CD).
  bool dataInSecondSession = false;
  // Sectors of digital silence at the start of every audio track (with TrackAudio's
  // leadingSilence, the longer of the two).
  uint32_t leadingSilenceSectors = 0;

  // The sound of every audio track, and per track (missing entries: audio) its own.
  TrackAudio audio;
  std::vector<TrackAudio> trackAudio;
  // Samples of digital silence from the disc's first sample (LBA 0) on, and before the end
  // of its last audio track.
  uint32_t discLeadingSilence = 0;
  uint32_t discTrailingSilence = 0;
  // Stretches of digital silence anywhere in the audio, in disc samples; data sectors keep
  // their bytes.
  std::vector<SilentStretch> silence;
  // Damaged stretches, as they are; WriteImage refuses those a sheet cannot carry.
  std::vector<DiscDamage> damage;

  // Per track (missing entries: none): a pregap of this many sectors before INDEX 01, of
  // generated audio or, where silentPregaps says so, of digital silence; the kControl bits
  // PRE, DCP and 4CH; the ISRC; CD-Text fields (a track's ISRC is also its 0x8E field).
  std::vector<uint32_t> pregapSectors;
  std::vector<bool> silentPregaps;
  // Per track (missing entries: none): where its INDEX 02, 03, ... start, in sectors from its
  // INDEX 01, rising, each inside the track.
  std::vector<std::vector<uint32_t>> indexOffsets;
  // How an image keeps the silent pregaps: false leaves them out of the BINARY file (a
  // PREGAP line); true stores their zeros between INDEX 00 and INDEX 01, as rippers write
  // a disc's pregaps. The disc reads the same either way.
  bool silentPregapsInFile = false;
  std::vector<uint8_t> controlFlags;
  // Per track (missing entries or -1: as controlFlags): the CONTROL its Q frames carry.
  std::vector<int> qControlFlags;
  std::vector<std::string> isrcs;
  std::vector<CdTextFields> trackCdText;
  // The media catalogue number (13 digits, also the disc's 0x8E field unless discCdText
  // sets one), the disc's CD-Text and the raw CD-Text packs of a CDTEXTFILE.
  std::string mcn;
  CdTextFields discCdText;
  std::vector<uint8_t> cdTextFile;

  bool operator==(const GeneratedDiscSpec&) const = default;
};

class VirtualDisc {
 public:
  // A disc of generated audio (and data sectors where asked), as spec describes.
  static std::shared_ptr<VirtualDisc> Generate(const GeneratedDiscSpec& spec);

  // Parses a CUE sheet and opens the files it names. On failure returns null and sets error
  // to a message naming the file and, where there is one, the line: "disc.cue:7: INDEX 01
  // missing for track 2". The sheet must be a regular file of at most 1 MB.
  static std::shared_ptr<VirtualDisc> FromCue(const std::string& cuePath, std::string& error);
  // The same for the text of a sheet that stands at cuePath (its files are named relative
  // to it).
  static std::shared_ptr<VirtualDisc> FromCueText(const std::string& text,
                                                  const std::string& cuePath, std::string& error);

  const std::vector<VirtualTrack>& tracks() const { return tracks_; }
  // The media catalogue number: 13 digits, empty when none.
  const std::string& mcn() const { return mcn_; }
  // The disc's CD-Text fields by pack type.
  const CdTextFields& cdText() const { return cdText_; }
  // One CD-Text field of the disc (track 0) or of a track; empty when there is none.
  std::string CdText(uint32_t track, uint8_t packType) const;
  // The bytes of the sheet's CDTEXTFILE, as they are; empty when none.
  const std::vector<uint8_t>& cdTextFile() const { return cdTextFile_; }
  // The CD-Text packs of the disc's and its tracks' texts, one block, built as the disc was
  // made; empty when it has no text or the texts cannot be built (a note then says why).
  const CdTextPacks& builtCdText() const { return builtCdText_; }
  // The damaged stretches, in the order of the sheet or the spec.
  const std::vector<DiscDamage>& damage() const { return damage_; }
  // What a user should know of how the sheet was read, like "disc.cue:4: BINARY file
  // \"CDDA.BIN\" is not there as written; using /discs/cdda.bin".
  const std::vector<std::string>& notes() const { return notes_; }

  uint32_t leadOut() const { return leadOut_; }
  uint8_t firstTrackNumber() const { return tracks_.front().number; }
  uint8_t lastTrackNumber() const { return tracks_.back().number; }
  // The track with this number, or null.
  const VirtualTrack* Track(uint32_t number) const;
  // Sectors from a track's start to the next track's start or the lead-out (the session gap
  // included for the last track of the first session).
  uint32_t TrackSpan(size_t index) const;

  // Copies the disc's bytes [byteOffset, byteOffset + count) where byte 0 is the first byte
  // of LBA 0. Bytes before LBA 0 or from the lead-out on read as zeros. Returns false when
  // an image file no longer holds bytes of the range (they are zeroed).
  bool ReadBytes(int64_t byteOffset, uint8_t* out, size_t count) const;

  // Writes the disc as a CUE sheet and the BINARY file it names (the file name alone, so the
  // two stay together), with a CDTEXTFILE beside it (binPath with .cdt) when the disc has
  // one. Everything the disc carries is written so that the sheet reads back as the same
  // disc. Returns false and sets error when a file cannot be written, or when a text, a code
  // or a damaged stretch cannot be written in a sheet.
  bool WriteImage(const std::string& cuePath, const std::string& binPath, std::string& error) const;

 private:
  // A run of disc sectors and where their bytes come from.
  struct Extent {
    enum class Source : uint8_t { Zero, File, Generated };
    // Silence that an image does not store: a PREGAP, a POSTGAP, the gap before a session
    // and the part of its first track's pregap the image does not give.
    enum class Gap : uint8_t { None, Pregap, Postgap, Session, SessionPregap };
    uint32_t firstLba = 0;
    uint32_t sectors = 0;
    Source source = Source::Zero;
    Gap gap = Gap::None;      // Zero only
    bool dataTrack = false;   // Generated: data sectors get a sync pattern and header
    uint32_t file = 0;        // File: the image file
    uint64_t fileSector = 0;  // File: the first sector's index in that file's audio
  };
  // A run of the image's stored sectors: a whole file, or a generated part of a track.
  struct Segment {
    uint64_t sectors = 0;
    Extent::Source source = Extent::Source::Zero;
    bool dataTrack = false;
    uint32_t file = 0;
  };
  // A track placed by stream position (sectors of the stored image, gaps not counted).
  struct PlannedTrack {
    VirtualTrack track;          // all but its addresses
    uint64_t firstPosition = 0;  // INDEX 00, or INDEX 01 when the track has no pregap there
    uint64_t startPosition = 0;  // INDEX 01
    std::vector<uint64_t> indexPositions;  // INDEX 02 on
    uint32_t pregapSilence = 0;
    uint32_t postgapSilence = 0;
    int line = 0;  // of its TRACK in a sheet
  };

  // Lays out the stored segments and the gaps between them as extents and places the
  // tracks. Returns false with a message (line: what) for a data track in a file that can
  // hold only audio.
  bool Layout(const std::vector<Segment>& segments, const std::vector<PlannedTrack>& planned,
              std::string& error);
  bool ReadExtent(const Extent& extent, uint64_t offsetInExtent, uint8_t* out, size_t count) const;
  void Generated(const Extent& extent, uint64_t discByte, uint8_t* out, size_t count) const;
  // Builds builtCdText_ from the texts; what could not be written as it is becomes a note.
  void BuildCdText();
  // Disc sectors in [first, end) of gaps of this kind (None: of every kind), which an image
  // does not store.
  uint32_t GapSectors(uint32_t first, uint32_t end, Extent::Gap kind) const;

  std::vector<VirtualTrack> tracks_;
  std::vector<Extent> extents_;  // in LBA order, covering [0, leadOut)
  uint32_t leadOut_ = 0;
  uint64_t seed_ = 0;
  AudioPlan audio_;  // of a generated disc
  std::vector<DiscDamage> damage_;
  std::string mcn_;
  CdTextFields cdText_;
  std::vector<uint8_t> cdTextFile_;
  CdTextPacks builtCdText_;
  std::vector<std::string> notes_;
  std::vector<ImageFile> files_;
  std::vector<std::unique_ptr<ImageFileReader>> readers_;
  mutable std::mutex fileMutex_;  // readers_ seek and read
};

}  // namespace cdareader::sim
