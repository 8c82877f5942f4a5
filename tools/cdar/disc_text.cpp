/*
 * Reads a disc's CD-Text field by field into a DiscText and turns that record into printed lines
 * or Vorbis comments. ReadDiscText asks for the disc's fields as track 0, then for those of each
 * track in the table of contents, and notes each field whose status is not S_OK in problems. One
 * table of field kinds drives reading, the emptiness test and the listing, so these agree on the
 * fields and their order. The UPC/EAN or ISRC is kept in code, outside that table, and is handled
 * separately in each place.
 */
#include "disc_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace cdar {
namespace {

// Ties a pack type to its printed name and to the TextFields member that holds it; the member
// pointer lets one loop serve both the disc's and a track's fields.
struct FieldKind {
  uint32_t packType;
  const char* name;
  std::string TextFields::*member;
};

// The fields every track and the disc may have, in the order of their pack types.
constexpr FieldKind kFields[] = {
    {CDAR_CDTEXT_TITLE, "title", &TextFields::title},
    {CDAR_CDTEXT_PERFORMER, "performer", &TextFields::performer},
    {CDAR_CDTEXT_SONGWRITER, "songwriter", &TextFields::songwriter},
    {CDAR_CDTEXT_COMPOSER, "composer", &TextFields::composer},
    {CDAR_CDTEXT_ARRANGER, "arranger", &TextFields::arranger},
    {CDAR_CDTEXT_MESSAGE, "message", &TextFields::message},
};

// One field through GetCdText, grown to the size the library asks for. The status of the
// last call.
int32_t ReadField(ICdAudioReader2* reader, uint32_t track, uint32_t field, std::string& text) {
  // Most one retry is made. If 256 bytes are too few and the library reports 300, the buffer grows
  // to 300 and the second call fills it; if that is still too small, the insufficient-buffer
  // status is returned. text is written only on success.
  std::string buffer(256, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto length = static_cast<uint32_t>(buffer.size());
    const int32_t status = reader->GetCdText(track, field, buffer.data(), &length);
    if (status == S_OK) {
      text.assign(buffer.c_str());
      return S_OK;
    }
    // A retry makes sense only when the library asks for more than it was given; with the same
    // size the call would be repeated unchanged.
    if (status != CDAR_E_INSUFFICIENT_BUFFER || length <= buffer.size()) return status;
    buffer.assign(length, '\0');
  }
  return CDAR_E_INSUFFICIENT_BUFFER;
}

// DiscTextLines prints this once per distinct status, followed by the fields it affected; statuses
// without wording of their own appear as eight hexadecimal digits.
std::string Why(int32_t status) {
  switch (status) {
    case CDAR_E_CRC:
      return "not read (damaged packs)";
    case CDAR_E_NO_TRANSLATION:
      return "not read (a character code without conversion to UTF-8)";
    default: {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
      return std::string("not read (status ") + code + ")";
    }
  }
}

std::string Owner(uint32_t track) {
  return track == 0 ? std::string("disc") : "track " + std::to_string(track);
}

}  // namespace

// code needs its own test because kFields does not list it.
bool TextFields::Empty() const {
  for (const FieldKind& kind : kFields)
    if (!(this->*kind.member).empty()) return false;
  return code.empty();
}

// The shared empty record is static so that the returned reference stays valid for a track without
// an entry. A found record belongs to the map and lives only as long as its entry.
const TextFields& DiscText::Track(uint32_t number) const {
  static const TextFields kNone;
  const auto it = tracks.find(number);
  return it == tracks.end() ? kNone : it->second;
}

// problems are not considered: a disc whose every field failed is Empty, which is why
// DiscTextLines tests both.
bool DiscText::Empty() const {
  if (!album.Empty() || !discId.empty() || !genre.empty()) return false;
  for (const auto& [number, fields] : tracks)
    if (!fields.Empty()) return false;
  return true;
}

DiscText ReadDiscText(ICdAudioReader2* reader, const DiscToc& disc) {
  DiscText text;
  auto read = [&](uint32_t track, uint32_t field, const char* name, std::string& into) {
    const int32_t status = ReadField(reader, track, field, into);
    if (status != S_OK) text.problems.push_back({track, name, status});
  };
  auto readAll = [&](uint32_t track, TextFields& fields) {
    for (const FieldKind& kind : kFields)
      read(track, kind.packType, kind.name, fields.*kind.member);
    read(track, CDAR_CDTEXT_UPC_ISRC, track == 0 ? "UPC/EAN" : "ISRC", fields.code);
  };
  readAll(0, text.album);
  read(0, CDAR_CDTEXT_DISC_ID, "identification", text.discId);
  read(0, CDAR_CDTEXT_GENRE, "genre", text.genre);
  for (const TocTrack& t : disc.tracks) {
    TextFields fields;
    readAll(t.number, fields);
    // Tracks without any text get no map entry, and Track() answers for them with the empty
    // record. Their failed fields are still in problems.
    if (!fields.Empty()) text.tracks[t.number] = fields;
  }
  return text;
}

// The pointers refer into fields, which has to outlive the result. code is left out, so callers
// add it themselves.
std::vector<std::pair<const char*, const std::string*>> NamedFields(const TextFields& fields) {
  std::vector<std::pair<const char*, const std::string*>> named;
  for (const FieldKind& kind : kFields)
    if (!(fields.*kind.member).empty()) named.emplace_back(kind.name, &(fields.*kind.member));
  return named;
}

std::string DiscTextLines(const DiscText& text) {
  if (text.Empty() && text.problems.empty()) return "CD-Text: none\n";
  std::string lines = "CD-Text:\n";
  auto add = [&lines](const std::string& owner, const char* name, const std::string& value) {
    if (!value.empty()) lines += "  " + owner + " " + name + ": " + value + "\n";
  };
  auto addAll = [&](uint32_t track, const TextFields& fields) {
    for (const auto& [name, value] : NamedFields(fields)) add(Owner(track), name, *value);
    add(Owner(track), track == 0 ? "UPC/EAN" : "ISRC", fields.code);
  };
  addAll(0, text.album);
  add("disc", "identification", text.discId);
  add("disc", "genre", text.genre);
  for (const auto& [number, fields] : text.tracks) addAll(number, fields);
  // By cause, then by owner in disc order: "not read (damaged packs): disc genre; track 2
  // title, ISRC".
  std::vector<int32_t> causes;
  // Distinct statuses in order of first appearance; the list stays short enough for a linear
  // search.
  for (const DiscText::Problem& p : text.problems)
    if (std::find(causes.begin(), causes.end(), p.status) == causes.end())
      causes.push_back(p.status);
  for (int32_t cause : causes) {
    std::string line = "  " + Why(cause) + ":";
    // No owner yet; 0 cannot mark this because it stands for the disc.
    uint32_t owner = UINT32_MAX;
    for (const DiscText::Problem& p : text.problems) {
      if (p.status != cause) continue;
      // Grouping relies on problems being in reading order, the disc first and then track by
      // track, so that an owner's fields are adjacent. A new owner is named after a semicolon,
      // further fields of the same owner follow a comma.
      if (p.track != owner) {
        line += (owner == UINT32_MAX ? " " : "; ") + Owner(p.track) + " " + p.field;
        owner = p.track;
      } else {
        line += ", " + p.field;
      }
    }
    lines += line + "\n";
  }
  return lines;
}

// A track without texts of its own still gets the disc's album, artist and genre, since Track()
// then supplies empty fields.
std::vector<VorbisComment> TextComments(const DiscText& text, uint32_t track) {
  const TextFields& own = text.Track(track);
  std::vector<VorbisComment> comments;
  auto add = [&comments](const char* name, const std::string& value) {
    if (!value.empty()) comments.push_back({name, value});
  };
  add("ALBUM", text.album.title);
  add("ALBUMARTIST", text.album.performer);
  add("TITLE", own.title);
  add("ARTIST", own.performer.empty() ? text.album.performer : own.performer);
  add("COMPOSER", own.composer);
  add("SONGWRITER", own.songwriter);
  add("ARRANGER", own.arranger);
  add("COMMENT", own.message);
  add("GENRE", text.genre);
  return comments;
}

}  // namespace cdar
