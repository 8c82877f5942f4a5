// The disc IDs that rips are checked and tagged with, from a plain description of the disc:
// the CDDB (FreeDB) disc ID, the MusicBrainz disc ID and the AccurateRip disc ID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdar {

// Addresses are logical block addresses: LBA 0 at 00:02:00, without the 150 sectors before
// it that the IDs add back.
struct DiscTrackEntry {
  uint32_t number = 0;  // 1 to 99
  uint32_t startLba = 0;
  bool audio = true;
  uint32_t session = 1;
};

struct DiscLayout {
  std::vector<DiscTrackEntry> tracks;  // in disc order
  uint32_t leadOutLba = 0;             // the true lead-out: the end of the last session
  // The first sector after the last audio track: the lead-out when the audio's session is
  // the last one; on an enhanced CD (an audio session, then a data session) the data
  // track's start less 11,400, the space between the sessions.
  uint32_t audioEndLba = 0;
};

// A layout the IDs can be computed from: 1 to 99 tracks, numbered one after the other, with
// starts that rise, at least one audio track, sessions that do not fall, the audio's end
// after the last audio track's start and the lead-out after every start and at least the
// audio's end. False with a message naming what is wrong.
bool CheckDiscLayout(const DiscLayout& disc, std::string& error);

// The CDDB disc ID: every track, data tracks too, and the true lead-out. Takes a checked
// layout.
uint32_t CddbDiscId(const DiscLayout& disc);
// 8 lower-case hexadecimal digits, as CDDB servers and the AccurateRip ID write it.
std::string FormatCddbDiscId(uint32_t id);

// The MusicBrainz disc ID, 28 characters, as libdiscid reads a disc: every track but a last
// one that is data (a data track ahead of the audio stays), and the true lead-out, or, when
// the last track is data, its start less 11,400 (in a second session or not). Takes a
// checked layout.
std::string MusicBrainzDiscId(const DiscLayout& disc);

// What the MusicBrainz disc ID is computed from: the first and last track numbers kept, the
// lead-out and the kept tracks' starts, each with the 150 sectors before LBA 0.
struct MusicBrainzToc {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t leadOut = 0;
  std::vector<uint32_t> offsets;  // of tracks first to last
};
MusicBrainzToc MusicBrainzTocOf(const DiscLayout& disc);

// The page of MusicBrainz that looks the disc up and offers to attach its ID to a release,
// as libdiscid's discid_get_submission_url builds it:
// https://musicbrainz.org/cdtoc/attach?id=ID&tracks=N&toc=FIRST+LAST+LEADOUT+OFFSET...
// Takes a checked layout.
std::string MusicBrainzLookupUrl(const DiscLayout& disc);

struct AccurateRipDiscId {
  uint32_t audioTracks = 0;
  uint32_t id1 = 0;  // sum of the audio tracks' offsets and the lead-out
  uint32_t id2 = 0;  // sum of each offset (at least 1) times its place among the audio tracks
  uint32_t cddb = 0;
  // "NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx", lower-case, as the database names its files.
  std::string Text() const;
};

// The AccurateRip disc ID: the audio tracks only, and the true lead-out. Takes a checked
// layout.
AccurateRipDiscId ComputeAccurateRipDiscId(const DiscLayout& disc);

}  // namespace cdar
