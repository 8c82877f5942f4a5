/*
 * Decodes a response from memory and builds the name and path the database gives a disc's file.
 * The parser walks entry after entry, holding each header against the disc's ID before it reads
 * the tracks. Lengths are checked before the bytes they cover are read, so the data may be cut off
 * anywhere.
 */
#include "accuraterip_response.h"

#include <cstdio>

namespace cdar {
namespace {

constexpr size_t kHeaderBytes = 13;
constexpr size_t kTrackBytes = 9;

// Built byte by byte, so neither the host's byte order nor alignment matters: 3C AB 12 00 gives
// 0x0012AB3C.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool ParseAccurateRipResponse(const uint8_t* data, size_t size, const AccurateRipDiscId& id,
                              AccurateRipResponse& response, std::string& error) {
  // Entries parsed before a failure stay in response, so callers must go by the return value.
  response.entries.clear();
  if (size == 0) {
    error = "the AccurateRip response is empty";
    return false;
  }
  size_t at = 0;
  while (at < size) {
    const size_t number = response.entries.size() + 1;
    if (size - at < kHeaderBytes) {
      error = "the AccurateRip response ends inside the header of entry " + std::to_string(number);
      return false;
    }
    const uint32_t tracks = data[at];
    const uint32_t id1 = Le32(data + at + 1);
    const uint32_t id2 = Le32(data + at + 5);
    const uint32_t cddb = Le32(data + at + 9);
    if (tracks != id.audioTracks || id1 != id.id1 || id2 != id.id2 || cddb != id.cddb) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "entry %zu of the AccurateRip response is for disc %03u-%08x-%08x-%08x, not "
                    "for this disc (%s)",
                    number, static_cast<unsigned>(tracks), static_cast<unsigned>(id1),
                    static_cast<unsigned>(id2), static_cast<unsigned>(cddb), id.Text().c_str());
      error = text;
      return false;
    }
    at += kHeaderBytes;
    // Dividing what is left counts whole tracks: with 26 bytes left for 3 tracks, 26 / 9 = 2 is
    // too few.
    if ((size - at) / kTrackBytes < tracks) {
      error =
          "the AccurateRip response ends inside entry " + std::to_string(number) + " (truncated)";
      return false;
    }
    AccurateRipEntry entry;
    entry.tracks.resize(tracks);
    for (AccurateRipTrackEntry& t : entry.tracks) {
      t.confidence = data[at];
      t.checksum = Le32(data + at + 1);
      t.frame450 = Le32(data + at + 5);
      at += kTrackBytes;
    }
    response.entries.push_back(std::move(entry));
  }
  return true;
}

std::string AccurateRipFileName(const AccurateRipDiscId& id) {
  return "dBAR-" + id.Text() + ".bin";
}

std::string AccurateRipPath(const AccurateRipDiscId& id) {
  char digits[8];
  const unsigned d = static_cast<unsigned>(id.id1);
  // Lowest digit first: an ID 1 of 0x0012ab3c gives "c/3/b/", 6 characters and the terminator.
  std::snprintf(digits, sizeof digits, "%x/%x/%x/", d & 0xF, (d >> 4) & 0xF, (d >> 8) & 0xF);
  return digits + AccurateRipFileName(id);
}

}  // namespace cdar
