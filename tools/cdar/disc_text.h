// The CD-Text of a disc and its tracks, read through the library's GetCdText (the first
// language, in UTF-8): titles, performers, songwriters, composers, arrangers, messages, the
// disc's identification, genre and UPC/EAN, the tracks' ISRCs. cdar toc shows it; the FLAC
// tags, the CUE sheet, the rip log and --name-tracks take
// it from this record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cdareader/cdareader.h"
#include "disc_toc.h"
#include "flac_writer.h"

namespace cdar {

struct TextFields {
  std::string title;
  std::string performer;
  std::string songwriter;
  std::string composer;
  std::string arranger;
  std::string message;
  std::string code;  // the disc's UPC/EAN, a track's ISRC

  bool Empty() const;
};

struct DiscText {
  TextFields album;  // the disc's own: album title, artist, ...
  std::string discId;
  std::string genre;
  std::map<uint32_t, TextFields> tracks;  // by track number
  // The fields that could not be read: whose (0 the disc), which and the library's status.
  struct Problem {
    uint32_t track;
    std::string field;
    int32_t status;
  };
  std::vector<Problem> problems;

  // A track's texts; empty fields when it has none.
  const TextFields& Track(uint32_t number) const;
  bool Empty() const;
};

// Every field of the disc and of each of its tracks. A disc without CD-Text gives an empty
// record; a field the library cannot give is named in problems.
DiscText ReadDiscText(ICdAudioReader2* reader, const DiscToc& disc);

// The non-empty fields of a record by their names in the log ("title", "performer", ...).
std::vector<std::pair<const char*, const std::string*>> NamedFields(const TextFields& fields);

// The CD-Text as cdar toc prints it and the rip log records it: a line per field, then a line
// per cause of the fields not read, naming them; or "CD-Text: none".
std::string DiscTextLines(const DiscText& text);

// The Vorbis comments of a track's texts: ALBUM and ALBUMARTIST from the disc, TITLE, ARTIST
// (the track's performer, else the disc's), COMPOSER, SONGWRITER, ARRANGER, COMMENT (the
// track's message) and GENRE (the disc's); empty ones left out.
std::vector<VorbisComment> TextComments(const DiscText& text, uint32_t track);

}  // namespace cdar
