// A disc for the simulated drive: its tracks, its lead-out and the bytes of every sector,
// read from a CUE sheet with one BINARY file or generated from a list of track lengths.
// Sector bytes are produced on demand, so a generated 74-minute disc costs no memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cdareader::sim {

constexpr uint32_t kSimSectorBytes = 2352;
// Lead-out, lead-in and pregap between the two sessions of an enhanced CD, in sectors.
constexpr uint32_t kSessionGapSectors = 11400;

struct VirtualTrack {
  uint8_t number = 0;
  bool audio = true;
  uint8_t control = 0;  // CONTROL nibble of the TOC: 0 for plain audio, 4 for data
  uint8_t session = 1;
  uint32_t start = 0;  // LBA of INDEX 01
};

// Settings of a generated disc.
struct GeneratedDiscSpec {
  std::vector<uint32_t> trackSectors;  // length of each track, in sectors
  std::vector<bool> dataTracks;        // per track; missing entries are audio
  uint8_t firstTrackNumber = 1;
  uint64_t seed = 1;
  // The first data track after the audio tracks starts a second session (enhanced CD).
  bool dataInSecondSession = false;
  // Sectors of digital silence at the start of every audio track.
  uint32_t leadingSilenceSectors = 0;
};

class VirtualDisc {
 public:
  // A disc of generated, non-repetitive audio (and data sectors where asked).
  static std::shared_ptr<VirtualDisc> Generate(const GeneratedDiscSpec& spec);

  // Parses a CUE sheet. On failure returns null and sets error to a message naming the file
  // and, where there is one, the line: "disc.cue:7: INDEX 01 missing for track 2".
  static std::shared_ptr<VirtualDisc> FromCue(const std::string& cuePath, std::string& error);
  // The same for the text of a sheet that stands at cuePath (its BINARY file is named
  // relative to it).
  static std::shared_ptr<VirtualDisc> FromCueText(const std::string& text,
                                                  const std::string& cuePath, std::string& error);

  const std::vector<VirtualTrack>& tracks() const { return tracks_; }
  uint32_t leadOut() const { return leadOut_; }
  uint8_t firstTrackNumber() const { return tracks_.front().number; }
  uint8_t lastTrackNumber() const { return tracks_.back().number; }
  // The track with this number, or null.
  const VirtualTrack* Track(uint32_t number) const;
  // Sectors from a track's start to the next track's start or the lead-out (the session gap
  // included for the last track of the first session).
  uint32_t TrackSpan(size_t index) const;

  // Copies the disc's bytes [byteOffset, byteOffset + count) where byte 0 is the first byte
  // of LBA 0. Bytes before LBA 0 or from the lead-out on read as zeros.
  void ReadBytes(int64_t byteOffset, uint8_t* out, size_t count) const;

  // Writes the disc as a CUE sheet and the BINARY file it names (the file name alone, so the
  // two stay together). Returns false and sets error when a file cannot be written.
  bool WriteImage(const std::string& cuePath, const std::string& binPath,
                  std::string& error) const;

 private:
  // A run of disc sectors and where their bytes come from.
  struct Extent {
    enum class Source { Zero, File, Generated };
    uint32_t firstLba = 0;
    uint32_t sectors = 0;
    Source source = Source::Zero;
    uint64_t fileSector = 0;  // File: the first sector's index in the BINARY file
    bool dataTrack = false;   // Generated: data sectors get a sync pattern and header
    bool sessionGap = false;  // Zero: the gap between two sessions, never in an image file
  };

  void ReadExtent(const Extent& extent, uint64_t offsetInExtent, uint8_t* out,
                  size_t count) const;
  void Generated(const Extent& extent, uint64_t discByte, uint8_t* out, size_t count) const;

  std::vector<VirtualTrack> tracks_;
  std::vector<Extent> extents_;  // in LBA order, covering [0, leadOut)
  uint32_t leadOut_ = 0;
  uint64_t seed_ = 0;
  mutable std::unique_ptr<std::ifstream> file_;
  std::string filePath_;
};

// Generated audio: 16-bit stereo samples of a tone with noise, a function of the disc seed
// and the byte position alone, so that no stretch of 12 bytes repeats in practice.
void GenerateAudioBytes(uint64_t seed, uint64_t discByte, uint8_t* out, size_t count);

}  // namespace cdareader::sim
