// A track's checksums held against the AccurateRip database's entries for its disc: a pure
// function of the response and the two checksums, and the words cdar reports it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "accuraterip_response.h"

namespace cdar {

enum class Accuracy {
  NotChecked,     // no response for the disc (off, offline, a bad response), or no checksums
  NotInDatabase,  // no entry holds the track
  Accurate,       // an entry's checksum is our v1 or v2
  NotAccurate     // entries hold the track, none with our checksums
};

struct TrackAccuracy {
  Accuracy result = Accuracy::NotChecked;
  // Accurate: the confidence of the best entry that matches (the highest; v2 before v1 on a
  // tie); NotAccurate: the highest confidence of the entries that hold the track.
  uint32_t confidence = 0;
  bool v2 = false;       // Accurate: the match is with v2 (else v1)
  uint32_t entries = 0;  // the entries that hold the track (its checksum is not 0)
  // Per entry of the response, in order: its confidence and checksum of this track (0: the
  // entry does not hold it), and which of ours it matches.
  struct Seen {
    uint32_t confidence = 0;
    uint32_t checksum = 0;
    bool matchesV1 = false;
    bool matchesV2 = false;
  };
  std::vector<Seen> seen;
};

// Track audioIndex (0 for the disc's first audio track, counting audio tracks only, as the
// response's entries do) with our checksums v1 and v2, against every entry of response.
TrackAccuracy CompareWithAccurateRip(const AccurateRipResponse& response, size_t audioIndex,
                                     uint32_t v1, uint32_t v2);

// "accurate (confidence 12, v2)", "not accurate (3 entries, top confidence 45)", "not in the
// database", "not checked".
std::string AccuracyText(const TrackAccuracy& accuracy);

}  // namespace cdar
