// The table of contents as cdar toc prints it and the rip log records it: one line per track
// (the hidden track 0 first, when there is one) with its kind, session, start, length, flags
// and ISRC; then the disc's lead-out, what lies before track 1, the catalogue number, the
// disc IDs and the disc's MusicBrainz lookup URL, each on a line of its own.
#pragma once

#include <string>

#include "disc_toc.h"

namespace cdar {

// ids: null when the disc's table gives none; idError then says why.
std::string TocText(const DiscToc& disc, const DiscIds* ids, const std::string& idError);

}  // namespace cdar
