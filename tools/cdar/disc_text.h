// The texts of a disc and its tracks, as CD-Text carries them: titles, performers,
// songwriters and composers. The library does not hand them out yet; once it does, a reader
// fills this record, and the FLAC tags, the CUE sheet and the rip log take them from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flac_writer.h"

namespace cdar {

struct TextFields {
  std::string title;
  std::string performer;
  std::string songwriter;
  std::string composer;

  bool Empty() const {
    return title.empty() && performer.empty() && songwriter.empty() && composer.empty();
  }
};

struct DiscText {
  TextFields album;                       // the disc's own: album title and artist
  std::map<uint32_t, TextFields> tracks;  // by track number

  // A track's texts; empty fields when it has none.
  const TextFields& Track(uint32_t number) const;
};

// The Vorbis comments of a track's texts: ALBUM and ALBUMARTIST from the disc, TITLE, ARTIST
// (the track's performer, else the disc's), COMPOSER and SONGWRITER; empty ones left out.
std::vector<VorbisComment> TextComments(const DiscText& text, uint32_t track);

}  // namespace cdar
