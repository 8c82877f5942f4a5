// A track's indexes from the Q sub-channel, found by searching the Q positions of single
// sectors rather than reading the disc through. Positions rise along the disc, ordered by
// track and then index, so each boundary is found by a search that halves its stretch:
// INDEX 00 between the previous track's start and this one's (backwards from the start in
// growing steps first, since most pregaps are short), INDEX 02 and on between INDEX 01 and
// the next track's pregap, whose last sector names the track's last index. A frame without
// a position (the catalogue number, an ISRC, or damaged past its re-reads) takes the position
// of the nearest frame before it: an index always starts with a position frame.
#include <new>

#include "disc/disc.h"

namespace cdareader {
namespace {

// How far back a frame without a position looks for one.
constexpr uint32_t kNeighbourSteps = 8;

}  // namespace

void Disc::ForgetIndexes() {
  qReader_.Reset();
  qFrames_.clear();
  pregapStarts_.clear();
  indexes_.clear();
}

bool Disc::QPositionAt(uint32_t lba, uint32_t lowest, QFrame& frame) {
  for (uint32_t step = 0; step <= kNeighbourSteps && step <= lba - lowest; ++step) {
    const uint32_t at = lba - step;
    auto it = qFrames_.find(at);
    if (it == qFrames_.end()) {
      QFrame read;
      qReader_.Read(driveLetter_, at, read);
      if (qReader_.form() == QForm::None) return false;
      it = qFrames_.emplace(at, read).first;
    }
    if (it->second.HasPosition()) {
      frame = it->second;
      return true;
    }
  }
  return false;
}

bool Disc::PregapStart(uint32_t track, uint32_t& lba) {
  const uint32_t start = TrackStart(track);
  lba = start;
  // The first track's pregap is all before its start; a track after a data track or opening a
  // session has its pregap in the gap the table of contents leaves.
  if (track == toc_->FirstTrack()) {
    lba = 0;
    return true;
  }
  if (!IsAudioTrack(track - 1) || StartsLaterSession(DescriptorOf(track))) return true;
  if (const auto known = pregapStarts_.find(track); known != pregapStarts_.end()) {
    lba = known->second;
    return true;
  }
  const uint32_t lowest = TrackStart(track - 1);
  auto inTrack = [&](uint32_t at, bool& yes) {
    QFrame frame;
    if (!QPositionAt(at, lowest, frame)) return false;
    yes = frame.track >= track;
    return true;
  };
  bool yes = false;
  if (start > lowest + 1 && !inTrack(start - 1, yes)) return false;
  if (yes) {
    // Backwards in growing steps to a sector before the pregap, then halving.
    uint32_t after = start - 1, before = lowest, step = 1;
    while (true) {
      const uint32_t probe = after - lowest > step ? after - step : lowest;
      if (!inTrack(probe, yes)) return false;
      if (!yes) {
        before = probe;
        break;
      }
      after = probe;
      if (probe == lowest) break;
      step *= 2;
    }
    while (after - before > 1 && after != lowest) {
      const uint32_t middle = before + (after - before) / 2;
      if (!inTrack(middle, yes)) return false;
      (yes ? after : before) = middle;
    }
    lba = after;
  }
  pregapStarts_[track] = lba;
  return true;
}

void Disc::SearchIndexes(uint32_t track, TrackIndexes& found) {
  const uint32_t reads = qReader_.commands(), damaged = qReader_.damaged();
  found.searched = true;
  found.found = false;
  found.lbas.clear();
  const uint32_t start = TrackStart(track);
  uint32_t pregap = start;
  QFrame at;
  if (PregapStart(track, pregap) && QPositionAt(start, start, at)) {
    found.control = at.control;
    found.lbas = {pregap, start};
    // The next track's pregap ends this track's indexes; its last sector names the last.
    uint32_t end = start + TrackLength(track);
    const bool nextInRun = IsTrack(track + 1) && IsAudioTrack(track + 1) &&
                           !StartsLaterSession(DescriptorOf(track + 1));
    uint32_t next = end;
    bool ok = !nextInRun || PregapStart(track + 1, next);
    if (nextInRun) end = next;
    QFrame last;
    ok = ok && end > start && QPositionAt(end - 1, start, last);
    if (ok && last.track == track) {
      uint32_t low = start;
      for (uint32_t n = 2; n <= last.index && ok; ++n) {
        // The first sector from low on whose index is n or more.
        uint32_t before = low, after = end - 1;
        while (ok && after - before > 1) {
          const uint32_t middle = before + (after - before) / 2;
          QFrame frame;
          ok = QPositionAt(middle, start, frame);
          (frame.track == track && frame.index >= n ? after : before) = middle;
        }
        QFrame first;
        ok = ok && QPositionAt(after, start, first);
        if (!ok || first.index != n) break;  // index numbers that skip one end the list
        found.lbas.push_back(after);
        low = after;
      }
    }
    found.found = ok;
  }
  found.reads = qReader_.commands() - reads;
  found.damaged = qReader_.damaged() - damaged;
}

int32_t Disc::GetTrackIndexes(uint32_t track, CdarTrackIndexes* out) {
  if (out == nullptr || out->size < sizeof(CdarTrackIndexes)) return E_INVALIDARG;
  if (!IsOpen()) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (!IsTrack(t)) return STATUS_BAD_ARGUMENT;
  if (!IsAudioTrack(t)) return E_FAIL;
  try {
    if (indexes_.empty()) indexes_.resize(kTocDescriptors);
    TrackIndexes& found = indexes_[static_cast<size_t>(DescriptorOf(t))];
    if (!found.searched) SearchIndexes(t, found);
    if (!found.found) return E_FAIL;
    const uint32_t size = out->size;
    *out = CdarTrackIndexes{};
    out->size = size;
    out->track = t;
    out->indexCount = static_cast<uint32_t>(found.lbas.size());
    out->qControl = found.control;
    out->damagedQFrames = found.damaged;
    out->qReads = found.reads;
    out->qForm = static_cast<uint32_t>(qReader_.form());
    for (size_t i = 0; i < found.lbas.size() && i < CDAR_MAX_INDEXES; ++i)
      out->indexLba[i] = found.lbas[i];
  } catch (const std::bad_alloc&) {
    indexes_.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace cdareader
