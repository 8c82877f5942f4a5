/*
 * Answers questions about a table of contents that is already filled in, and turns it into disc
 * IDs. Layout copies the tracks into the form the ID functions take, and ComputeDiscIds has that
 * form checked before it computes anything from it. The rest scan the tracks in order or decode
 * CONTROL bits; none of it changes the disc.
 */
#include "disc_toc.h"

#include <algorithm>

namespace cdar {

const TocTrack* DiscToc::Find(uint32_t number) const {
  if (number == 0) return nullptr;
  for (const TocTrack& t : tracks)
    if (t.number == number) return &t;
  return nullptr;
}

TocTrack DiscToc::HiddenTrack() const {
  TocTrack hidden;
  hidden.number = 0;
  hidden.session = 1;
  hidden.startLba = 0;
  // Track 0 begins at LBA 0, so the first track's start is also its length: a start of 150 gives
  // 150 sectors.
  hidden.sectors = tracks.empty() ? 0 : tracks.front().startLba;
  return hidden;
}

uint32_t DiscToc::FirstAudioTrack() const {
  for (const TocTrack& t : tracks)
    if (t.audio) return t.number;
  return 0;
}

uint32_t DiscToc::LastAudioTrack() const {
  for (auto t = tracks.rbegin(); t != tracks.rend(); ++t)
    if (t->audio) return t->number;
  return 0;
}

uint32_t DiscToc::AudioTrackCount() const {
  return static_cast<uint32_t>(
      std::count_if(tracks.begin(), tracks.end(), [](const TocTrack& t) { return t.audio; }));
}

DiscLayout DiscToc::Layout() const {
  DiscLayout layout;
  for (const TocTrack& t : tracks) {
    DiscTrackEntry entry;
    entry.number = t.number;
    entry.startLba = t.startLba;
    entry.audio = t.audio;
    entry.session = t.session;
    layout.tracks.push_back(entry);
  }
  layout.leadOutLba = leadOut;
  layout.audioEndLba = audioEnd;
  return layout;
}

bool ComputeDiscIds(const DiscToc& disc, DiscIds& ids, std::string& error) {
  const DiscLayout layout = disc.Layout();
  // ids is written only once the check has passed, so a refused layout leaves it as it was.
  if (!CheckDiscLayout(layout, error)) return false;
  ids.accurateRip = ComputeAccurateRipDiscId(layout).Text();
  ids.cddb = FormatCddbDiscId(CddbDiscId(layout));
  ids.musicBrainz = MusicBrainzDiscId(layout);
  ids.musicBrainzUrl = MusicBrainzLookupUrl(layout);
  return true;
}

std::string ControlFlags(uint32_t control) {
  if ((control & CDAR_CONTROL_DATA) != 0) return "";
  std::string flags;
  auto add = [&flags](const char* flag) {
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  if (control & CDAR_CONTROL_PRE_EMPHASIS) add("PRE");
  if (control & CDAR_CONTROL_COPY_PERMITTED) add("DCP");
  if (control & CDAR_CONTROL_FOUR_CHANNEL) add("4CH");
  return flags;
}

}  // namespace cdar
