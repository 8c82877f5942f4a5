/*
 * Builds the report as one string from a filled DiscToc, without touching the drive or printing.
 * TocText appends the parts in order: the heading, the track rows, the totals, what lies before
 * track 1, the lines of IndexLines and the disc IDs. Heading and rows pass through the same Row,
 * which keeps their columns aligned. The disc must hold at least one track, because the start of
 * the first one is used unchecked.
 */
#include "toc_text.h"

#include <cstdio>

#include "ripping.h"

namespace cdar {
namespace {

// Takes every column as text so that the heading's words and a track's numbers share one format.
// The widths are minimums: a longer value pushes the rest of its row to the right.
std::string Row(const std::string& track, const std::string& kind, const std::string& session,
                const std::string& start, const std::string& startMsf, const std::string& sectors,
                const std::string& length, const std::string& flags, const std::string& isrc) {
  // The columns before the ISRC take 76 characters at their minimum widths; snprintf cuts a row
  // that outgrows the buffer, and its newline would be lost with the end.
  char line[160];
  std::snprintf(line, sizeof line, "%5s  %-5s  %7s  %8s  %-9s %7s  %-9s  %-11s  %s\n",
                track.c_str(), kind.c_str(), session.c_str(), start.c_str(), startMsf.c_str(),
                sectors.c_str(), length.c_str(), flags.c_str(), isrc.c_str());
  return line;
}

// Empty flags or an empty ISRC show as "-", so that each column of a row holds something.
std::string TrackRow(const TocTrack& t) {
  const std::string flags = ControlFlags(t.control);
  return Row(std::to_string(t.number), t.audio ? "audio" : "data", std::to_string(t.session),
             std::to_string(t.startLba), FormatMsf(t.startLba), std::to_string(t.sectors),
             FormatMsf(t.sectors), flags.empty() ? "-" : flags, t.isrc.empty() ? "-" : t.isrc);
}

// 1 gives "1 track", 0 and 2 give "0 tracks" and "2 tracks"; it suits only words whose plural just
// adds an s.
std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Every track's indexes from the Q sub-channel: INDEX 00 where the track has a pregap, then
// INDEX 01 and the rest, each by LBA and as a time in the track; flags its Q says otherwise
// than the table of contents.
std::string IndexLines(const DiscToc& disc) {
  std::string text;
  // Holds the heading back until a track with indexes turns up; if none does, the reason at the
  // end can stand in its place.
  bool any = false;
  for (const TocTrack& t : disc.tracks) {
    if (!t.audio || t.indexes.empty()) continue;
    if (!any) {
      text += "indexes (Q sub-channel, " + Count(disc.damagedQFrames, "damaged frame") +
              " read again):\n";
      any = true;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%2u", t.number);
    text += std::string("  track ") + number + ":";
    for (size_t n = 0; n < t.indexes.size(); ++n) {
      const uint32_t lba = t.indexes[n];
      // The position in the vector is the index number. An INDEX 00 equal to the track's start
      // means there is no pregap, so it is not listed.
      if (n == 0 && lba == t.startLba) continue;
      char index[24];
      std::snprintf(index, sizeof index, "%02zu", n);
      // The comma goes before every index but the first one printed, which is 0 with a pregap and
      // 1 without. Indexes 1000 and 1150 with the start at 1150 give "INDEX 00 LBA 1000", its
      // pregap of 150 sectors, then ", INDEX 01 LBA 1150".
      text += std::string(n > (t.indexes[0] == t.startLba ? 1u : 0u) ? "," : "") + " INDEX " +
              index + " LBA " + std::to_string(lba);
      if (n == 0) text += " (" + FormatMsf(t.startLba - lba) + " of pregap)";
      if (n >= 2) text += " (" + FormatMsf(lba - t.startLba) + " into the track)";
    }
    // Only the low four bits of the table's control are compared: 0x14 there and 4 in the Q count
    // as equal.
    if (t.qControl != (t.control & 0x0F)) {
      const std::string q = ControlFlags(t.qControl), toc = ControlFlags(t.control);
      text += "; its Q says flags " + (q.empty() ? std::string("none") : q) +
              ", the table of contents " + (toc.empty() ? std::string("none") : toc);
    }
    text += "\n";
  }
  if (!any && !disc.indexFailure.empty()) text += "indexes: not known, " + disc.indexFailure + "\n";
  return text;
}

}  // namespace

std::string TocText(const DiscToc& disc, const DiscIds* ids, const std::string& idError) {
  std::string text =
      Row("track", "kind", "session", "start", "start", "sectors", "length", "flags", "isrc");
  const bool hidden = disc.leading == LeadingAudio::Hidden;
  // The hidden track gets a row but stays out of the totals below, which run over disc.tracks
  // alone.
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
  // LBAs count from 0, so the first track's start is also the number of sectors before it: a start
  // at 182 leaves sectors 0 to 181.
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
  text += IndexLines(disc);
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
