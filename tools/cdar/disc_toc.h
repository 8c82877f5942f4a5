// The disc as the library's second interface describes it: the exact table of contents
// (every track's start, length, CONTROL nibble and session, the end of the audio and the
// true lead-out), the catalogue number and the ISRCs; whether the audio before track 1 is a
// hidden track; and the disc IDs computed from all of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdareader/cdareader.h"
#include "disc_id.h"

namespace cdar {

struct TocTrack {
  uint32_t number = 0;  // 1 to 99; 0 the hidden track before track 1
  bool audio = true;
  uint32_t control = 0;  // CDAR_CONTROL_ bits
  uint32_t session = 1;
  uint32_t startLba = 0;
  uint32_t sectors = 0;  // to the next track's start, or its session's end
  std::string isrc;      // 12 characters; empty when none
  // From the Q sub-channel (GetTrackIndexes), empty when it could not be had: the LBAs of
  // INDEX 00 (the pregap's start; INDEX 01's when there is none), INDEX 01, INDEX 02, ...
  std::vector<uint32_t> indexes;
  uint32_t qControl = 0;  // the CONTROL nibble the Q frames carry, with indexes

  // Sectors of pregap before the track's start, as the Q sub-channel tells (0 when unknown).
  uint32_t PregapSectors() const { return indexes.empty() ? 0 : startLba - indexes[0]; }
  // Pre-emphasis as the sectors' Q says it, or the table of contents where Q is unknown.
  bool PreEmphasis() const {
    return ((indexes.empty() ? control : qControl) & CDAR_CONTROL_PRE_EMPHASIS) != 0;
  }
};

// What the sectors before track 1's start hold.
enum class LeadingAudio {
  None,        // track 1 starts at LBA 0, or is a data track
  Unchecked,   // there are some, not read yet
  Silence,     // digital silence only: track 1's pregap
  Hidden,      // audio that is not silence: a hidden track, track 0
  Unreadable,  // the drive could not read them
};

struct DiscToc {
  std::vector<TocTrack> tracks;  // tracks 1 (or the first) to the last, in disc order
  uint32_t sessionCount = 1;
  uint32_t audioEnd = 0;  // the first sector after the last audio track
  uint32_t leadOut = 0;   // the disc's true lead-out
  std::string mcn;        // 13 digits; empty when none
  LeadingAudio leading = LeadingAudio::None;
  // How the drive gave the Q sub-channel (CDAR_Q_..., 0 when no track's indexes were had),
  // the damaged frames the index search read again, and why indexes are missing.
  uint32_t qForm = 0;
  uint32_t damagedQFrames = 0;
  std::string indexFailure;
  std::string leadingFailure;  // why the sectors before track 1 could not be read

  // The track of a number (0: the hidden track, when there is one), or null.
  const TocTrack* Find(uint32_t number) const;
  // Sectors 0 up to track 1's start, as track 0.
  TocTrack HiddenTrack() const;
  // The numbers of the first and last audio tracks (0 when there is none), and their count.
  uint32_t FirstAudioTrack() const;
  uint32_t LastAudioTrack() const;
  uint32_t AudioTrackCount() const;
  // The tracks as the disc IDs take them.
  DiscLayout Layout() const;
};

// Fills disc from GetDiscToc, GetTrackIsrc and GetTrackIndexes. False with a message when the
// table of contents cannot be had; indexes that cannot be had are left out, with the reason.
bool ReadDiscToc(ICdAudioReader2* reader, DiscToc& disc, std::string& error);

// Reads the sectors before track 1's start, when there are any, and sets disc.leading to
// what they hold. bufferSectors: sectors per ReadAudio.
void ProbeLeadingAudio(ICdAudioReader2* reader, DiscToc& disc, uint32_t bufferSectors);

struct DiscIds {
  std::string accurateRip;     // NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx
  std::string cddb;            // xxxxxxxx
  std::string musicBrainz;     // 28 characters
  std::string musicBrainzUrl;  // the disc's lookup page (MusicBrainzLookupUrl)
};

// The three IDs of the disc; false with a message when its table cannot give them.
bool ComputeDiscIds(const DiscToc& disc, DiscIds& ids, std::string& error);

// A CONTROL nibble's flags as a CUE sheet writes them: "PRE", "DCP", "4CH", space-separated;
// empty for none. Data tracks have none of these.
std::string ControlFlags(uint32_t control);

}  // namespace cdar
