#include "cue_writer.h"

#include <cctype>
#include <cstdio>

#include "track_file.h"

namespace cdar {
namespace {

// A text in quotes: a sheet has no escape for a quote, so it becomes an apostrophe; control
// characters are left out.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '\'';
    else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
      quoted += c;
  }
  return quoted + "\"";
}

// The texts as the sheet's CD-Text lines: TITLE, PERFORMER, SONGWRITER, COMPOSER, ARRANGER,
// MESSAGE.
void AddTexts(std::string& sheet, const TextFields& fields, const char* indent) {
  for (const auto& [name, value] : NamedFields(fields)) {
    std::string keyword = name;
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sheet += std::string(indent) + keyword + " " + Quoted(*value) + "\n";
  }
}

std::string FileLine(const CueSheetSource& source, uint32_t track) {
  const std::string title = source.nameTracks ? source.text->Track(track).title : "";
  const std::string name =
      source.singleFile.empty() ? TrackFileName(track, source.format, title) : source.singleFile;
  // The audio of a raw file is that of a BINARY file; FLAC files are named as WAVE, as
  // rippers write them.
  return "FILE " + Quoted(name) + (source.format == OutputFormat::Raw ? " BINARY" : " WAVE") + "\n";
}

}  // namespace

std::string SingleFileName(OutputFormat format) {
  return format == OutputFormat::Flac  ? "disc.flac"
         : format == OutputFormat::Raw ? "disc.raw"
                                       : "disc.wav";
}

std::string CueTime(uint32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
  return text;
}

std::string CueSheetText(const CueSheetSource& source) {
  const DiscToc& disc = *source.disc;
  const DiscText& text = *source.text;
  std::string sheet;
  if (!source.generator.empty()) sheet += "REM COMMENT " + Quoted(source.generator) + "\n";
  if (source.ids != nullptr) {
    sheet += "REM DISCID " + source.ids->cddb + "\n";
    sheet += "REM MUSICBRAINZ_DISCID " + source.ids->musicBrainz + "\n";
    sheet += "REM ACCURATERIP_DISCID " + source.ids->accurateRip + "\n";
  }
  if (!disc.mcn.empty()) sheet += "CATALOG " + disc.mcn + "\n";
  AddTexts(sheet, text.album, "");
  bool first = true;
  const TocTrack* previous = nullptr;  // the audio track before, whose file the sheet names
  // One file: where each track's start lies in it (the audio tracks one after the other).
  const bool single = !source.singleFile.empty();
  uint32_t base = 0, previousBase = 0;
  for (const TocTrack& t : disc.tracks) {
    if (t.audio && source.leftOut.count(t.number) > 0) {
      sheet +=
          "REM track " + std::to_string(t.number) + " is left out: not ripped into this folder\n";
      first = false;
      continue;
    }
    if (!t.audio) {
      sheet += "REM data track " + std::to_string(t.number) + " (session " +
               std::to_string(t.session) + ", LBA " + std::to_string(t.startLba) + ", " +
               std::to_string(t.sectors) + " sectors) is not ripped\n";
      previous = nullptr;
      continue;
    }
    // Track 1's pregap: the sectors before it, in the hidden track's file or as silence.
    const bool pregap = first && t.startLba > 0 && t.number == disc.tracks.front().number;
    const bool pregapInFile = pregap && source.hiddenTrackFile;
    first = false;
    // A later track's pregap is audio at the end of the previous track's file, whose
    // TRACK then starts before this track's FILE line; with no audio track before it on the
    // disc, it is silence that no file holds.
    const uint32_t gap = t.PregapSectors();
    const bool gapInPrevious = !pregap && gap > 0 && previous != nullptr &&
                               t.indexes[0] >= previous->startLba &&
                               t.indexes[0] < previous->startLba + previous->sectors;
    if (single ? previous == nullptr && base == 0 : !gapInPrevious)
      sheet += FileLine(source, pregapInFile ? 0 : t.number);
    char number[8];
    std::snprintf(number, sizeof number, "%02u", t.number);
    sheet += std::string("  TRACK ") + number + " AUDIO\n";
    AddTexts(sheet, text.Track(t.number), "    ");
    const std::string flags = ControlFlags(t.indexes.empty() ? t.control : t.qControl);
    if (!flags.empty()) sheet += "    FLAGS " + flags + "\n";
    if (!t.isrc.empty()) sheet += "    ISRC " + t.isrc + "\n";
    if (pregapInFile) {
      sheet += "    INDEX 00 00:00:00\n";
      sheet += FileLine(source, t.number);
    } else if (pregap && single) {
      sheet += "    PREGAP " + CueTime(t.startLba) + "\n";
    } else if (pregap) {
      if (disc.leading == LeadingAudio::Hidden)
        sheet += "    REM the " + std::to_string(t.startLba) +
                 " sectors before track 1 hold audio, not ripped (cdar rip --tracks 0)\n";
      sheet += "    PREGAP " + CueTime(t.startLba) + "\n";
    } else if (gapInPrevious) {
      sheet += "    INDEX 00 " +
               CueTime((single ? previousBase : 0) + t.indexes[0] - previous->startLba) + "\n";
      if (!single) sheet += FileLine(source, t.number);
    } else if (gap > 0) {
      sheet += "    PREGAP " + CueTime(gap) + "\n";
    }
    const uint32_t at = single ? base : 0;  // where the track's INDEX 01 lies in its file
    sheet += "    INDEX 01 " + CueTime(at) + "\n";
    for (size_t n = 2; n < t.indexes.size(); ++n) {
      char index[24];
      std::snprintf(index, sizeof index, "%02zu", n);
      sheet +=
          std::string("    INDEX ") + index + " " + CueTime(at + t.indexes[n] - t.startLba) + "\n";
    }
    previous = &t;
    previousBase = base;
    base += t.sectors;
  }
  return sheet;
}

}  // namespace cdar
