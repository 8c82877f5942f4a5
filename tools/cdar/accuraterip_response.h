// The AccurateRip database's answer for one disc: a series of entries, each the checksums
// of one pressing's tracks as other people's rips found them, with how many agreed.
//
// The file is a series of entries, little-endian, nothing between them:
//   header, 13 bytes: track count (1 byte), AccurateRip disc ID 1, disc ID 2, CDDB disc ID
//     (4 bytes each);
//   per track, 9 bytes: confidence (1 byte), checksum (4 bytes: v1 or v2, not marked which),
//     checksum of frame 450 (4 bytes: the 588 samples of the track's sector 450, used to find
//     a pressing's offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disc_id.h"

namespace cdar {

struct AccurateRipTrackEntry {
  uint32_t confidence = 0;
  uint32_t checksum = 0;
  uint32_t frame450 = 0;
};

struct AccurateRipEntry {
  std::vector<AccurateRipTrackEntry> tracks;  // one per audio track, in disc order
};

struct AccurateRipResponse {
  std::vector<AccurateRipEntry> entries;
};

// Parses a response for the disc whose ID is id. False with a message when the data is
// empty, ends inside an entry, or holds an entry whose header is not that disc's (track
// count and all three IDs compared).
bool ParseAccurateRipResponse(const uint8_t* data, size_t size, const AccurateRipDiscId& id,
                              AccurateRipResponse& response, std::string& error);

// The database's name of the disc's file, "dBAR-NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx.bin", and its
// path below the database's root: the last, second-last and third-last hexadecimal digit of
// disc ID 1, each followed by '/', then the name.
std::string AccurateRipFileName(const AccurateRipDiscId& id);
std::string AccurateRipPath(const AccurateRipDiscId& id);

}  // namespace cdar
