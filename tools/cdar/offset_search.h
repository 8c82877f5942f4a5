// The search behind `cdar offset find`: a track's AccurateRip v1 and v2 checksums at every
// shift of its audio within the library's read-offset bound, taken in about one pass over
// the track, and the shifts where they equal the database's checksums of the track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "accuraterip_response.h"
#include "checksums.h"

namespace cdar {

// Samples searched either side of the track: the bound of SetReadOffset, ten sectors.
constexpr int32_t kOffsetReach = 5880;
constexpr uint32_t kOffsetReachSectors = 10;
// An entry's checksum counts only when this many rips or more agreed on it.
constexpr uint32_t kLeastConfidence = 2;

// A shift at which the track's checksum equals one looked for.
struct ShiftMatch {
  int32_t shift = 0;  // the track's samples begin this many samples later in the audio
  uint32_t checksum = 0;
  bool v2 = false;  // the v2 checksum matched (else v1)
};

// The track of place at every shift s from -reach to +reach: its samples are those of
// audio (little-endian 32-bit words) from index reach + s on, so audio holds
// place.samples + 2 * reach samples: the track read at read offset 0 with reach samples
// before and after it (silence where they lie beyond the disc). Returns, in the order of
// shift, every shift and checksum of checksums that the track's v1 or v2 equals there.
// Called by FindTrackMatches and the tests; pure.
std::vector<ShiftMatch> SearchShifts(const uint8_t* audio, const TrackPlace& place, int32_t reach,
                                     const std::vector<uint32_t>& checksums);

// A shift at which a track matched an entry of the database.
struct TrackMatch {
  int32_t shift = 0;
  size_t entry = 0;  // index into the response's entries
  uint32_t confidence = 0;
  bool v2 = false;
};

// The shifts (within kOffsetReach) where the track at trackIndex (0-based among the disc's
// audio tracks) matches an entry of the response with confidence kLeastConfidence or more.
// audio as for SearchShifts with reach kOffsetReach.
std::vector<TrackMatch> FindTrackMatches(const uint8_t* audio, const TrackPlace& place,
                                         size_t trackIndex, const AccurateRipResponse& response);

}  // namespace cdar
