// cdar offset find: every audio track of a disc that the AccurateRip database knows, read at
// read offset 0 with ten sectors either side, its checksums searched at every shift within
// the library's bound; the shift that tracks agree on is the drive's read offset, kept per
// drive in drives.conf with the evidence, so that later discs add to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "accuraterip_source.h"
#include "commands.h"
#include "disc_toc.h"
#include "drive_offsets.h"
#include "offset_search.h"
#include "source.h"
#include "track_reader.h"

namespace cdar {
namespace {

// The track at read offset 0 with kOffsetReach samples either side: index 0 of audio is the
// first sample of the sector ten before the track. Only the audio tracks around it in its
// session are read (a range cannot cross a data track); what lies outside them stays
// silence, as AccurateRip takes the audio beyond the disc.
bool ReadWidened(ICdAudioReader2* reader, const DiscToc& disc, size_t which, uint32_t bufferSectors,
                 std::vector<uint8_t>& audio, std::string& error) {
  // Finds how far the reader may go around the track, clips the widened range to that, and reads
  // it into a buffer of silence at the matching place. On failure error says why, and audio may be
  // partly filled.
  const TocTrack& track = disc.tracks[which];
  // The run of audio tracks of the session that holds the track; the audio before track 1
  // is part of it.
  int64_t lowest = track.startLba;
  for (size_t j = which;
       j > 0 && disc.tracks[j - 1].audio && disc.tracks[j - 1].session == track.session; --j)
    lowest = disc.tracks[j - 1].startLba;
  // When the run reaches back to the disc's first track, it may start at sector 0, not at that
  // track's start.
  if (lowest == disc.tracks.front().startLba && disc.tracks.front().audio) lowest = 0;
  int64_t highest = int64_t{track.startLba} + track.sectors;
  for (size_t j = which + 1;
       j < disc.tracks.size() && disc.tracks[j].audio && disc.tracks[j].session == track.session;
       ++j)
    highest = int64_t{disc.tracks[j].startLba} + disc.tracks[j].sectors;
  highest = std::min<int64_t>(highest, disc.audioEnd);
  // Signed, because it can lie before the disc: a track at sector 0 has a widened start of -10.
  const int64_t widenedStart = int64_t{track.startLba} - kOffsetReachSectors;
  const int64_t from = std::max<int64_t>(widenedStart, lowest);
  const int64_t to =
      std::min<int64_t>(int64_t{track.startLba} + track.sectors + kOffsetReachSectors, highest);
  // Zeroed at full size whatever can be read, since the search needs both margins: a track of 100
  // sectors takes 120 sectors. Clearing also removes the previous track's audio, as the caller
  // reuses the buffer.
  audio.assign((size_t{track.sectors} + 2 * kOffsetReachSectors) * kSectorBytes, 0);
  const int32_t selected =
      reader->SelectRange(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
  if (selected != S_OK) {
    error = "SelectRange failed: " + DescribeStatus(selected);
    return false;
  }
  // Skips the silence in front: with a widened start of -10 and reading from sector 0, the first
  // byte read goes to sector 10 of the buffer.
  size_t at = static_cast<size_t>(from - widenedStart) * kSectorBytes;
  const size_t end = static_cast<size_t>(to - widenedStart) * kSectorBytes;
  while (at < end) {
    const size_t want = std::min<size_t>(size_t{bufferSectors} * kSectorBytes, end - at);
    uint32_t got = 0;
    // A read may return less than it was asked for; the loop goes on from where it ended. A
    // successful read of 0 bytes counts as a failure, or the loop would never end.
    const int32_t status = reader->ReadAudio(audio.data() + at, static_cast<uint32_t>(want), &got);
    if (status != S_OK || got == 0) {
      error = "ReadAudio failed at " +
              FormatPlace(static_cast<uint32_t>(widenedStart + int64_t(at / kSectorBytes)),
                          track.startLba) +
              ": " + DescribeStatus(status);
      return false;
    }
    at += got;
  }
  return true;
}

// The entry is printed counting from 1, while m.entry counts from 0.
std::string MatchText(const TrackMatch& m) {
  return SignedSamples(m.shift) + " (" + (m.v2 ? "v2" : "v1") + ", confidence " +
         std::to_string(m.confidence) + ", entry " + std::to_string(m.entry + 1) + ")";
}

std::string Tracks(size_t n) { return std::to_string(n) + (n == 1 ? " track" : " tracks"); }

// Counts tracks only if evidence holds no duplicates; RunOffsetFind removes them before calling.
size_t CountAt(const std::vector<OffsetEvidence>& evidence, int32_t shift) {
  return static_cast<size_t>(std::count_if(
      evidence.begin(), evidence.end(), [&](const OffsetEvidence& e) { return e.shift == shift; }));
}

}  // namespace

// Sets up the drive, looks the disc up, then reads and searches one audio track after another. The
// matches become evidence, joined with what earlier runs kept, and DecideOffset judges the whole.
// Failures before the first track end the command; later ones, in reading a track or keeping the
// evidence, are reported and the run goes on.
int RunOffsetFind(const Options& options) {
  std::string error;
  std::unique_ptr<Source> source = OpenSource(options, error);
  if (source == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  DriveIdentity drive;
  std::string identityError;
  // A drive that cannot be identified does not stop the search; its evidence is just not kept, and
  // identityError is held back until then.
  const bool identified = IdentifyDrive(*source, drive, identityError);

  // Read offset 0, each sector once: a sector read wrong only costs its track's match.
  ICdAudioReader2* reader = source->reader2();
  uint32_t granted = 0;
  // The calls run in the order written, all four before the first status is examined.
  const int32_t statuses[] = {reader->SetReadSize(kDefaultReadSize, kDefaultOverlap),
                              reader->SetReadMode(CDAR_READ_BURST, kDefaultRetries),
                              reader->SetReadOffset(0),
                              reader->SetTransferSize(kDefaultTransferSectors, &granted)};
  for (int32_t status : statuses) {
    if (status != S_OK) {
      PrintError("setting up the reads failed: " + DescribeStatus(status));
      return kExitFailure;
    }
  }
  DiscToc disc;
  if (!ReadDiscToc(reader, disc, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const DiscLayout layout = disc.Layout();
  // Must pass before the disc ID is computed from the layout.
  if (!CheckDiscLayout(layout, error)) {
    PrintError("the disc has no AccurateRip disc ID: " + error);
    return kExitFailure;
  }
  const AccurateRipDiscId id = ComputeAccurateRipDiscId(layout);
  AccurateRipSettings arSettings;
  arSettings.source = options.accurateRip;
  arSettings.cacheDir = DefaultAccurateRipCacheDir();
  arSettings.timeout = std::chrono::seconds(options.accurateRipTimeoutSeconds);
  const AccurateRipLookup lookup = LookUpAccurateRip(arSettings, id);
  // Printed whatever the outcome, so a trouble with the cache shows even when the entries were
  // found.
  if (!lookup.cacheNote.empty()) PrintError(lookup.cacheNote);
  if (lookup.outcome != AccurateRipOutcome::Found) {
    PrintError("no AccurateRip entries for the disc to find the offset with: " + lookup.note);
    return kExitFailure;
  }
  const AccurateRipResponse& response = lookup.response;

  std::printf("drive: %s\n",
              identified ? drive.Text().c_str() : source->DriveDescription().c_str());
  std::printf("AccurateRip disc ID %s: %zu %s in the response\n", id.Text().c_str(),
              response.entries.size(), response.entries.size() == 1 ? "entry" : "entries");
  std::printf("track  matches (shift in samples; entries of confidence %u or more)\n",
              kLeastConfidence);
  // Reading a track takes a while; the flushes here and after each track show progress even when
  // the output goes to a pipe.
  std::fflush(stdout);

  const uint32_t bufferSectors = BufferSectors(kDefaultReadSize - 2 * kDefaultOverlap);
  std::vector<OffsetEvidence> evidence;
  std::vector<std::pair<uint32_t, std::vector<TrackMatch>>> found;
  std::vector<uint8_t> audio;
  size_t index = 0;
  for (size_t at = 0; at < disc.tracks.size(); ++at) {
    const TocTrack& t = disc.tracks[at];
    if (!t.audio) continue;
    // The position among audio tracks only, which is how the response's entries are indexed. It
    // advances before the read, so a track that fails still takes its place: with a data track
    // first, the next two audio tracks have 0 and 1.
    const size_t trackIndex = index++;
    if (!ReadWidened(reader, disc, at, bufferSectors, audio, error)) {
      std::printf("%5u  not read: %s\n", t.number, error.c_str());
      std::fflush(stdout);
      continue;
    }
    const RipTrack rip = RipTrackOf(disc, t);
    const std::vector<TrackMatch> matches =
        FindTrackMatches(audio.data(), rip.place, trackIndex, response);
    std::string line;
    for (const TrackMatch& m : matches) {
      line += (line.empty() ? "" : "; ") + MatchText(m);
      // The disc ID and track number go with the shift, so that the same track matched again can
      // be told from another track.
      evidence.push_back({m.shift, id.Text(), t.number});
    }
    std::printf("%5u  %s\n", t.number, line.empty() ? "none" : line.c_str());
    std::fflush(stdout);
    found.emplace_back(t.number, matches);
  }

  // A track that matched two entries at one shift is one track there.
  std::sort(evidence.begin(), evidence.end());
  // std::unique drops only equal neighbours, hence the sort before it.
  evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
  // This run's evidence joins what was kept of the drive before.
  DriveRecord record{drive, std::nullopt, {}};
  // Done before the identity is checked, so that a run on an unidentified drive still has a record
  // to decide from.
  AddEvidence(record, evidence);
  std::string keptIn;
  if (!identified) {
    PrintError("the read offset is not kept: " + identityError);
  } else {
    std::filesystem::path path;
    // KeepEvidence runs only once there is a path, and error comes from whichever of the two
    // failed.
    if (!DrivesConfigPath(path, error) || !KeepEvidence(path, drive, evidence, record, error))
      PrintError("the read offset is not kept: " + error);
    else
      keptIn = path.string();
  }
  const OffsetDecision decision = DecideOffset(record.evidence);
  const size_t here = CountAt(evidence, decision.leading);
  // An unsigned difference, which relies on the record holding all of this run's evidence at that
  // shift. With 5 tracks in the lead and 3 of them from this run, 2 were kept from earlier runs.
  const size_t before = decision.leadingTracks - here;
  const std::string tally = Tracks(decision.leadingTracks) + " matched there" +
                            (before > 0 ? ": " + std::to_string(here) + " of this run, " +
                                              std::to_string(before) + " kept from earlier runs"
                                        : "");
  // Tests whether an offset was named, not its value: a read offset of 0 is a result too.
  if (decision.offset) {
    std::printf("read offset: %s samples (%s)\n", SignedSamples(*decision.offset).c_str(),
                tally.c_str());
    // With the drive's offset known, what remains of another shift is the pressing's: a match at
    // 670 on a drive of offset 6 means a pressing offset of 664.
    for (const auto& [number, matches] : found)
      for (const TrackMatch& m : matches)
        if (m.shift != *decision.offset)
          std::printf(
              "track %u matches another pressing: pressing offset %s samples (entry %zu, "
              "confidence %u)\n",
              number, SignedSamples(m.shift - *decision.offset).c_str(), m.entry + 1, m.confidence);
  } else if (decision.leadingTracks == 0) {
    std::printf(
        "read offset not found: no track matched an entry of confidence %u or more at any "
        "shift from -%d to +%d samples\n",
        kLeastConfidence, kOffsetReach, kOffsetReach);
  } else if (!decision.tied.empty()) {
    // The tied list is added to the leading shift to name all the candidates.
    std::string shifts = SignedSamples(decision.leading);
    for (int32_t s : decision.tied) shifts += ", " + SignedSamples(s);
    std::printf(
        "read offset not named: as many tracks matched at each of %s (%s): all but one are "
        "other pressings' offsets, and another disc decides\n",
        shifts.c_str(), tally.c_str());
  } else {
    // What is left here is a lead without a tie that is still not enough to name the offset.
    std::printf(
        "read offset not named yet: only 1 track matched, at %s samples; another track that "
        "matches there (of another disc) names it\n",
        SignedSamples(decision.leading).c_str());
  }
  // keptIn is set only after KeepEvidence succeeded, so nothing is claimed as kept otherwise.
  // Evidence is kept even when no offset could be named yet.
  if (!keptIn.empty())
    std::printf("%s for %s in %s; cdar rip uses it when --read-offset is not given\n",
                decision.offset ? "kept" : "evidence kept", drive.Text().c_str(), keptIn.c_str());
  // Success means that an offset was named; a run that only added evidence still returns failure.
  return decision.offset ? kExitSuccess : kExitFailure;
}

}  // namespace cdar
