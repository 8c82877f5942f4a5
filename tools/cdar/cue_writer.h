// The CUE sheet that cdar writes beside the tracks of a rip (disc.cue): one FILE per audio
// track, each starting at its INDEX 01, or one FILE of them all; the catalogue number, each
// track's ISRC and FLAGS (PRE, DCP, 4CH from its CONTROL nibble, as its Q says it), INDEX 00
// of every track (a later track's at the end of the previous track's file, where its audio
// is), INDEX 02 and on, the disc IDs as REM lines and the texts where there are any. The
// sheet loads back into cdar --image as the disc it was ripped from.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "arguments.h"
#include "disc_text.h"
#include "disc_toc.h"

namespace cdar {

struct CueSheetSource {
  const DiscToc* disc = nullptr;
  const DiscText* text = nullptr;
  const DiscIds* ids = nullptr;  // null when the disc's table gives none
  OutputFormat format = OutputFormat::Wav;
  // The audio before track 1 was ripped as track 0: its file holds track 1's INDEX 00.
  bool hiddenTrackFile = false;
  bool nameTracks = false;  // the files are named from the tracks' titles (--name-tracks)
  // Audio tracks whose files are not in the folder (a partial rip): named as left out.
  std::set<uint32_t> leftOut;
  std::string generator;  // "cdar 0.2.0"
  // Every audio track in one file of this name (--single-file), one after the other; empty:
  // one file per track.
  std::string singleFile;
};

std::string CueSheetText(const CueSheetSource& source);

// The file name of a disc ripped as one file: disc.wav, disc.raw or disc.flac.
std::string SingleFileName(OutputFormat format);

// A frame count as a CUE sheet writes times: "mm:ss:ff".
std::string CueTime(uint32_t frames);

}  // namespace cdar
