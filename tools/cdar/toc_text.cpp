#include "toc_text.h"

#include <cstdio>

#include "ripping.h"

namespace cdar {
namespace {

std::string Row(const std::string& track, const std::string& kind, const std::string& session,
                const std::string& start, const std::string& startMsf, const std::string& sectors,
                const std::string& length, const std::string& flags, const std::string& isrc) {
  char line[160];
  std::snprintf(line, sizeof line, "%5s  %-5s  %7s  %8s  %-9s %7s  %-9s  %-11s  %s\n",
                track.c_str(), kind.c_str(), session.c_str(), start.c_str(), startMsf.c_str(),
                sectors.c_str(), length.c_str(), flags.c_str(), isrc.c_str());
  return line;
}

std::string TrackRow(const TocTrack& t) {
  const std::string flags = ControlFlags(t.control);
  return Row(std::to_string(t.number), t.audio ? "audio" : "data", std::to_string(t.session),
             std::to_string(t.startLba), FormatMsf(t.startLba), std::to_string(t.sectors),
             FormatMsf(t.sectors), flags.empty() ? "-" : flags, t.isrc.empty() ? "-" : t.isrc);
}

std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string TocText(const DiscToc& disc, const DiscIds* ids, const std::string& idError) {
  std::string text =
      Row("track", "kind", "session", "start", "start", "sectors", "length", "flags", "isrc");
  const bool hidden = disc.leading == LeadingAudio::Hidden;
  if (hidden) text += TrackRow(disc.HiddenTrack());
  uint64_t audioSectors = 0;
  for (const TocTrack& t : disc.tracks) {
    text += TrackRow(t);
    if (t.audio) audioSectors += t.sectors;
  }
  text += Count(disc.tracks.size(), "track") + ", " + std::to_string(disc.AudioTrackCount()) +
          " audio: " + std::to_string(audioSectors) + " sectors, " + FormatMsf(audioSectors) +
          " of audio\n";
  text += "lead-out: LBA " + std::to_string(disc.leadOut) + " (" + FormatMsf(disc.leadOut) +
          "), the audio ends at LBA " + std::to_string(disc.audioEnd) + "; " +
          Count(disc.sessionCount, "session") + "\n";
  const uint32_t before = disc.tracks.front().startLba;
  switch (disc.leading) {
    case LeadingAudio::Hidden:
      text += "track 0: " + std::to_string(before) +
              " sectors of audio before track 1, a hidden track (rip it with --tracks 0)\n";
      break;
    case LeadingAudio::Silence:
      text += "before track 1: " + std::to_string(before) + " sectors of silence, its pregap\n";
      break;
    case LeadingAudio::Unreadable:
      text += "before track 1: " + std::to_string(before) +
              " sectors that could not be read: " + disc.leadingFailure + "\n";
      break;
    case LeadingAudio::Unchecked:
      text += "before track 1: " + std::to_string(before) + " sectors, not read\n";
      break;
    case LeadingAudio::None:
      break;
  }
  if (!disc.mcn.empty()) text += "media catalogue number: " + disc.mcn + "\n";
  if (ids != nullptr) {
    text += "AccurateRip disc ID: " + ids->accurateRip + "\n";
    text += "CDDB disc ID: " + ids->cddb + "\n";
    text += "MusicBrainz disc ID: " + ids->musicBrainz + "\n";
    text += "MusicBrainz lookup: " + ids->musicBrainzUrl + "\n";
  } else {
    text += "disc IDs: none, " + idError + "\n";
  }
  return text;
}

}  // namespace cdar
