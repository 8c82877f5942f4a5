// The disc's table of contents and the audio before track 1, as the library reads them.
#include <algorithm>
#include <cstring>

#include "disc_toc.h"
#include "ripping.h"
#include "source.h"

namespace cdar {

// The reader's table of contents becomes a DiscToc. A failed call or a track count outside 1 to
// CDAR_MAX_TRACKS returns false before disc is touched, so the caller's value survives; missing
// ISRCs or indexes don't fail the read.
bool ReadDiscToc(ICdAudioReader2* reader, DiscToc& disc, std::string& error) {
  CdarDiscToc toc;
  std::memset(&toc, 0, sizeof toc);
  toc.size = sizeof toc;
  const int32_t status = reader->GetDiscToc(&toc);
  if (status != S_OK) {
    error = "GetDiscToc failed: " + DescribeStatus(status);
    return false;
  }
  if (toc.trackCount == 0 || toc.trackCount > CDAR_MAX_TRACKS) {
    error = "GetDiscToc gave " + std::to_string(toc.trackCount) + " tracks";
    return false;
  }
  disc = DiscToc{};
  disc.sessionCount = toc.sessionCount;
  disc.audioEnd = toc.audioEnd;
  disc.leadOut = toc.leadOut;
  disc.mcn.assign(toc.mediaCatalogNumber,
                  strnlen(toc.mediaCatalogNumber, sizeof toc.mediaCatalogNumber));
  for (uint32_t i = 0; i < toc.trackCount; ++i) {
    const CdarTocTrack& r = toc.tracks[i];
    TocTrack t;
    t.number = r.number;
    t.audio = (r.control & CDAR_CONTROL_DATA) == 0;
    t.control = r.control;
    t.session = r.session;
    t.startLba = r.startLba;
    t.sectors = r.lengthSectors;
    if (t.audio) {
      // Room for the 12 characters of an ISRC and a terminator; strnlen bounds the copy even if no
      // terminator was written.
      char isrc[13] = {};
      if (reader->GetTrackIsrc(t.number, isrc) == S_OK) t.isrc.assign(isrc, strnlen(isrc, 12));
      CdarTrackIndexes indexes;
      std::memset(&indexes, 0, sizeof indexes);
      indexes.size = sizeof indexes;
      const int32_t found = reader->GetTrackIndexes(t.number, &indexes);
      // indexLba is used by index number, so two entries are needed before indexLba[1] can be
      // compared. Index 1 has to fall on the track's start from the table of contents; otherwise
      // the positions are dropped and t.indexes stays empty.
      if (found == S_OK && indexes.indexCount >= 2 && indexes.indexCount <= CDAR_MAX_INDEXES &&
          indexes.indexLba[1] == t.startLba) {
        t.indexes.assign(indexes.indexLba, indexes.indexLba + indexes.indexCount);
        t.qControl = indexes.qControl;
        disc.qForm = indexes.qForm;
        disc.damagedQFrames += indexes.damagedQFrames;
      } else if (disc.indexFailure.empty()) {
        // Only the first track that fails is described; later failures leave this text as it is.
        disc.indexFailure = found == S_OK
                                ? "the Q sub-channel disagrees with the table of contents"
                                : "GetTrackIndexes failed on track " + std::to_string(t.number) +
                                      ": " + DescribeStatus(found);
      }
    }
    disc.tracks.push_back(t);
  }
  const TocTrack& first = disc.tracks.front();
  // Audio before track 1 can exist only if that track is audio and starts after LBA 0. Unchecked
  // is the state ProbeLeadingAudio waits for.
  disc.leading = first.audio && first.startLba > 0 ? LeadingAudio::Unchecked : LeadingAudio::None;
  return true;
}

// Settles an Unchecked state by reading every sector from LBA 0 up to track 1; any other state
// returns at once, so a second call does nothing.
void ProbeLeadingAudio(ICdAudioReader2* reader, DiscToc& disc, uint32_t bufferSectors) {
  if (disc.leading != LeadingAudio::Unchecked) return;
  const uint32_t sectors = disc.tracks.front().startLba;
  const int32_t selected = reader->SelectRange(0, sectors);
  if (selected != S_OK) {
    disc.leading = LeadingAudio::Unreadable;
    disc.leadingFailure = "SelectRange failed: " + DescribeStatus(selected);
    return;
  }
  std::vector<uint8_t> buffer(size_t{bufferSectors} * kSectorBytes);
  bool sound = false;
  for (uint32_t done = 0; done < sectors;) {
    // The last read is cut to what is left: with a 27-sector buffer and 32 sectors, the reads are
    // 27 and 5.
    const uint32_t n = std::min(bufferSectors, sectors - done);
    uint32_t got = 0;
    const int32_t status = reader->ReadAudio(buffer.data(), n * kSectorBytes, &got);
    // A read that succeeds with no bytes counts as a failure too, since done would not advance.
    // Failure gives Unreadable even if sound was already found.
    if (status != S_OK || got == 0) {
      disc.leading = LeadingAudio::Unreadable;
      disc.leadingFailure = "ReadAudio failed at " + FormatPlace(done + got / kSectorBytes, 0) +
                            ": " + DescribeStatus(status);
      return;
    }
    // One non-zero byte is enough, and only the got bytes just read are looked at, as the rest of
    // the buffer may hold an earlier read.
    sound = sound ||
            std::any_of(buffer.begin(), buffer.begin() + got, [](uint8_t b) { return b != 0; });
    done += got / kSectorBytes;
  }
  disc.leading = sound ? LeadingAudio::Hidden : LeadingAudio::Silence;
}

}  // namespace cdar
