// FLAC files of 16-bit stereo PCM at 44,100 Hz through libFLAC, the reference encoder: the
// audio bytes come in pieces of any size, the file gets its Vorbis comments, a seek table
// when the length is known beforehand, padding for later tags, and a STREAMINFO block with
// the total sample count and the MD5 of the audio once the writer is finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cdar {

constexpr uint32_t kDefaultFlacLevel = 5;  // as the flac tool
constexpr uint32_t kHighestFlacLevel = 8;

struct VorbisComment {
  std::string name;   // ASCII 0x20 to 0x7D without '=', as the format allows
  std::string value;  // UTF-8
};

// A CUESHEET block: the disc's tracks and indexes as places in the file, in samples (whole
// sectors of 588), as a disc image's FLAC carries them.
struct FlacCueTrack {
  uint32_t number = 0;  // 1 to 99
  uint64_t offset = 0;  // from the file's start to the track's first index (INDEX 00 or 01)
  std::string isrc;     // 12 characters or empty
  bool preEmphasis = false;
  // Index numbers and their places from the track's offset: 0 (the pregap) and 1 and on.
  std::vector<std::pair<uint32_t, uint64_t>> indexes;
};

struct FlacCueSheet {
  std::string mcn;      // 13 digits or empty
  uint64_t leadIn = 0;  // samples before the file's first one on the disc: at least 88,200
  std::vector<FlacCueTrack> tracks;
  uint64_t leadOut = 0;  // the lead-out's place: the file's length in samples
};

struct FlacSettings {
  uint32_t compressionLevel = kDefaultFlacLevel;  // 0 (fastest) to 8 (smallest)
  std::vector<VorbisComment> comments;
  // Samples per channel the file will hold, 0 when not known: with it the file gets a seek
  // point every 10 seconds, as the flac tool writes. The count in STREAMINFO is always the
  // one written.
  uint64_t expectedSamples = 0;
  // A CUESHEET block, for a file of a whole disc; none when empty.
  FlacCueSheet cueSheet;
};

// What the tags of a ripped track are made of; empty strings and zeros are left out.
struct TrackTags {
  uint32_t trackNumber = 0;
  uint32_t trackTotal = 0;
  std::string isrc;
  bool preEmphasis = false;         // PRE_EMPHASIS=1: the audio needs de-emphasis to play right
  std::string cddbDiscId;           // DISCID
  std::string musicBrainzDiscId;    // MUSICBRAINZ_DISCID
  std::string accurateRipDiscId;    // ACCURATERIPDISCID
  std::vector<VorbisComment> more;  // ALBUM, ARTIST, TITLE, ... as the caller has them
};

// TRACKNUMBER, TRACKTOTAL, ISRC, PRE_EMPHASIS, the disc IDs, then `more`, in that order.
std::vector<VorbisComment> TrackComments(const TrackTags& tags);

class FlacWriter {
 public:
  FlacWriter();
  ~FlacWriter();  // an unfinished file is abandoned: closed, incomplete
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Whether this build has libFLAC; without it Open says so.
  static bool Available();

  // Creates (or truncates) the file and writes its metadata. False with a message for a
  // level above 8, a comment the format cannot hold, or a file that cannot be written.
  bool Open(const std::filesystem::path& path, const FlacSettings& settings, std::string& error);
  bool Write(const uint8_t* data, size_t count, std::string& error);
  // Encodes what is left, completes STREAMINFO and closes the file. The audio must be whole
  // samples (4 bytes each). Open starts the next file.
  bool Finish(std::string& error);
  // Closes an unfinished file without completing it.
  void Abandon();

  uint64_t samples() const;  // samples per channel taken so far

 private:
  struct State;
  State* OpenState(std::string& error);
  std::unique_ptr<State> state_;
};

}  // namespace cdar
