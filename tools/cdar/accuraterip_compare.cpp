/*
 * Looks up one track's two checksums in each database entry and turns the outcome into a phrase
 * for the user. The comparison fills a TrackAccuracy, and AccuracyText reads its confidence
 * according to the result: the matching entry's for a match, the highest one seen for a mismatch.
 */
#include "accuraterip_compare.h"

#include <algorithm>

namespace cdar {

TrackAccuracy CompareWithAccurateRip(const AccurateRipResponse& response, size_t audioIndex,
                                     uint32_t v1, uint32_t v2) {
  TrackAccuracy accuracy;
  bool matched = false;
  uint32_t topConfidence = 0;
  for (const AccurateRipEntry& entry : response.entries) {
    TrackAccuracy::Seen seen;
    if (audioIndex < entry.tracks.size()) {
      seen.confidence = entry.tracks[audioIndex].confidence;
      seen.checksum = entry.tracks[audioIndex].checksum;
    }
    // Pushed before the skip below, so seen keeps one element per response entry, in the same
    // order, even where the entry has no such track.
    accuracy.seen.push_back(seen);
    // A checksum of 0 is the database's mark of a track the entry does not hold.
    if (seen.checksum == 0) continue;
    ++accuracy.entries;
    topConfidence = std::max(topConfidence, seen.confidence);
    accuracy.seen.back().matchesV1 = seen.checksum == v1;
    accuracy.seen.back().matchesV2 = seen.checksum == v2;
    const bool isV2 = seen.checksum == v2;
    if (!isV2 && seen.checksum != v1) continue;
    // The highest confidence wins and a tie goes to v2: v1 at 7 then v2 at 7 reports 7, v2; a
    // later v1 at 9 replaces both.
    if (!matched || seen.confidence > accuracy.confidence ||
        (seen.confidence == accuracy.confidence && isV2 && !accuracy.v2)) {
      accuracy.confidence = seen.confidence;
      accuracy.v2 = isV2;
    }
    matched = true;
  }
  if (matched) {
    accuracy.result = Accuracy::Accurate;
  } else if (accuracy.entries > 0) {
    accuracy.result = Accuracy::NotAccurate;
    accuracy.confidence = topConfidence;
  } else {
    accuracy.result = Accuracy::NotInDatabase;
  }
  return accuracy;
}

std::string AccuracyText(const TrackAccuracy& accuracy) {
  switch (accuracy.result) {
    case Accuracy::Accurate:
      return "accurate (confidence " + std::to_string(accuracy.confidence) +
             (accuracy.v2 ? ", v2)" : ", v1)");
    case Accuracy::NotAccurate:
      return "not accurate (" + std::to_string(accuracy.entries) +
             (accuracy.entries == 1 ? " entry" : " entries") + ", top confidence " +
             std::to_string(accuracy.confidence) + ")";
    case Accuracy::NotInDatabase:
      return "not in the database";
    // CompareWithAccurateRip always sets one of the three results above.
    default:
      return "not checked";
  }
}

}  // namespace cdar
