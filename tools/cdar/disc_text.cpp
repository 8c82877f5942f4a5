#include "disc_text.h"

namespace cdar {

const TextFields& DiscText::Track(uint32_t number) const {
  static const TextFields kNone;
  const auto it = tracks.find(number);
  return it == tracks.end() ? kNone : it->second;
}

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
  return comments;
}

}  // namespace cdar
