/*
 * Reads one track per call of Read, in pieces of at most bufferSectors sectors, and returns its
 * checksums with a tally of what could not be verified. Read selects the range, ReadPiece fills
 * buffer_ and works out the piece's findings from the library's reports before and after, and Read
 * repeats a piece that is not verified. Only the attempt kept goes to the checksums and the sink.
 * streamStart_ and streamEnd_ last from one call to the next, so a following track can go on with
 * the same stream.
 */
#include "track_reader.h"

#include <algorithm>

#include "source.h"
#include "system.h"

namespace cdar {

RipTrack RipTrackOf(const DiscToc& disc, const TocTrack& track) {
  RipTrack rip;
  rip.number = track.number;
  rip.startLba = track.startLba;
  rip.sectors = track.sectors;
  rip.place.samples = track.sectors * kSamplesPerSector;
  // Number 0 is left out of AccurateRip, and so gets neither the first nor the last flag below.
  rip.accurateRip = track.number != 0;
  rip.place.firstAudioTrack = rip.accurateRip && track.number == disc.FirstAudioTrack();
  rip.place.lastAudioTrack = rip.accurateRip && track.number == disc.LastAudioTrack();
  return rip;
}

void ReadTally::AddReads(const ReadTally& other) {
  readCommands += other.readCommands;
  reReads += other.reReads;
  failedCommands += other.failedCommands;
  verifyCommands += other.verifyCommands;
  cacheDefeatCommands += other.cacheDefeatCommands;
  retriedReads += other.retriedReads;
  retriedStretches += other.retriedStretches;
}

std::string SuspiciousText(const ReadTally& tally, uint32_t trackStartLba) {
  // Counts every listed stretch, not only the eight named below; with suspiciousUnlisted set the
  // number can be too low.
  const uint64_t sectors = tally.SuspiciousSectors();
  std::string text = std::to_string(sectors) +
                     (sectors == 1 ? " suspicious sector" : " suspicious sectors") +
                     " (no two reads agreed): ";
  constexpr size_t kNamed = 8;
  for (size_t i = 0; i < tally.suspicious.size() && i < kNamed; ++i) {
    if (i > 0) text += ", ";
    text += FormatStretch(tally.suspicious[i].startLba, tally.suspicious[i].sectors, trackStartLba);
  }
  if (tally.suspicious.size() > kNamed || tally.suspiciousUnlisted) text += ", and more";
  return text;
}

uint64_t ReadTally::SuspiciousSectors() const {
  uint64_t sectors = 0;
  for (const CdarLbaSpan& s : suspicious) sectors += s.sectors;
  return sectors;
}

// buffer_ is sized once for the longest piece Read asks for, so bufferSectors must be at least
// one. The reader, disc and progress are not copied and must outlive this object.
TrackReader::TrackReader(ICdAudioReader2* reader, const DiscToc& disc, const Settings& settings,
                         Progress& progress)
    : reader_(reader),
      disc_(disc),
      settings_(settings),
      progress_(progress),
      buffer_(size_t{settings.bufferSectors} * kSectorBytes) {}

// On failure streamStart_ and streamEnd_ stay as they were. A stretch read again starts before
// streamEnd_, so streamStart_ moves to it and Read then expects the new stream to be anchored.
bool TrackReader::Select(uint32_t startLba, uint32_t sectors, std::string& failure) {
  const int32_t status = reader_->SelectRange(startLba, sectors);
  if (status != S_OK) {
    failure = "SelectRange(" + std::to_string(startLba) + ", " + std::to_string(sectors) +
              ") failed: " + DescribeStatus(status);
    return false;
  }
  // The library goes on with its stream only where the range starts where it ended.
  if (startLba != streamEnd_) streamStart_ = startLba;
  return true;
}

CdarReadReport TrackReader::Report() {
  CdarReadReport report = {};
  report.size = sizeof report;
  report.firstUnverifiedLba = CDAR_NO_LBA;
  report.anchored = 1;
  if (reader_->GetReadReport(&report) != S_OK) {
    // No report, no verification.
    report.anchored = 0;
    report.restarts = 1;
    report.restartLbas[0] = 0;
  }
  // ReadPiece ends with a report, so after a pass this is the one taken after the last piece read.
  lastReport_ = report;
  return report;
}

namespace {

// The report's listed restarts and suspicious stretches that lie in [lba, lba + n).
void ListedIn(const CdarReadReport& report, uint32_t lba, uint32_t n,
              std::vector<uint32_t>& restarts, bool& restartsUnlisted,
              std::vector<CdarLbaSpan>& suspicious, bool& suspiciousUnlisted) {
  const uint32_t end = lba + n;
  // The count can exceed the positions the array holds, so the loop is bounded by both.
  const uint32_t listedRestarts = std::min(report.restarts, CDAR_REPORT_POSITIONS);
  for (uint32_t i = 0; i < listedRestarts; ++i)
    if (report.restartLbas[i] >= lba && report.restartLbas[i] < end)
      restarts.push_back(report.restartLbas[i]);
  // Positions left off the list cannot be placed, so the flag follows the whole report and may be
  // set for a piece without restarts.
  restartsUnlisted = report.restarts > CDAR_REPORT_POSITIONS;
  const uint32_t listed = std::min(report.suspiciousStretches, CDAR_REPORT_POSITIONS);
  for (uint32_t i = 0; i < listed; ++i) {
    const CdarLbaSpan& s = report.suspicious[i];
    // Clips the stretch to the piece: 20 sectors from 140 against a piece of 75 at 150 give from
    // 150 and to 160, so 10 sectors from 150.
    const uint32_t from = std::max(s.startLba, lba);
    const uint32_t to = std::min(s.startLba + s.sectors, end);
    if (from < to) suspicious.push_back(CdarLbaSpan{from, to - from});
  }
  suspiciousUnlisted = report.suspiciousStretches > CDAR_REPORT_POSITIONS;
}

// Adds spans, joining one that goes on from the last.
void AddSpans(std::vector<CdarLbaSpan>& to, const std::vector<CdarLbaSpan>& spans) {
  // Joins what ListedIn cut at a piece's edge: 10 sectors from 140, then 10 from 150, become 20
  // from 140.
  for (const CdarLbaSpan& s : spans) {
    if (!to.empty() && to.back().startLba + to.back().sectors == s.startLba)
      to.back().sectors += s.sectors;
    else
      to.push_back(s);
  }
}

}  // namespace

TrackReader::Piece TrackReader::ReadPiece(const RipTrack& track, uint32_t lba, uint32_t n,
                                          ReadTally& tally) {
  Piece piece;
  // The report's counts run on from piece to piece, so the piece's own share is the difference
  // between two reports.
  const CdarReadReport before = Report();
  uint32_t done = 0;
  uint32_t failures = 0;
  while (done < n) {
    uint32_t got = 0;
    const int32_t status = reader_->ReadAudio(buffer_.data() + size_t{done} * kSectorBytes,
                                              (n - done) * kSectorBytes, &got);
    // A failed read may still have delivered sectors. They are kept, and the next read asks only
    // for the rest.
    done += got / kSectorBytes;
    streamEnd_ = lba + done;
    // Success without data would otherwise repeat forever, as done would not grow.
    if (status == S_OK && got == 0) {
      piece.failure = "the range ended early at " + FormatPlace(lba + done, track.startLba);
      break;
    }
    if (status == S_OK) continue;
    // The library's next read starts again at the sectors it failed.
    if (failures < settings_.retries) {
      // The allowance is for the whole piece and is not renewed by progress: with 2 retries the
      // third failure ends it.
      ++failures;
      ++tally.retriedReads;
      continue;
    }
    piece.failure = "read error at " + FormatPlace(lba + done, track.startLba) + " after " +
                    std::to_string(failures) + (failures == 1 ? " retry: " : " retries: ") +
                    DescribeStatus(status);
    break;
  }
  const CdarReadReport after = Report();
  // Command counts go straight to the tally, so they include attempts whose audio is later
  // replaced. The findings go into piece, and Read adds those of the kept attempt only.
  tally.readCommands += after.readCommands - before.readCommands;
  tally.reReads += after.reReads - before.reReads;
  tally.failedCommands += after.failedCommands - before.failedCommands;
  tally.verifyCommands += after.verifyCommands - before.verifyCommands;
  tally.cacheDefeatCommands += after.cacheDefeatCommands - before.cacheDefeatCommands;
  piece.read = done == n;
  piece.newJoins = after.unverifiedJoins - before.unverifiedJoins;
  // The report names only its first unverified join. If there was one before this piece, that
  // address belongs to earlier audio, and the start of this piece stands in for it.
  if (piece.newJoins > 0)
    piece.firstJoinLba = before.unverifiedJoins == 0 ? after.firstUnverifiedLba : lba;
  piece.anchored = after.anchored != 0;
  piece.zeroFilled = after.zeroFilledBytes - before.zeroFilledBytes;
  piece.silentJoins = after.silentJoins - before.silentJoins;
  piece.confirmed = after.confirmedSectors - before.confirmedSectors;
  piece.c2Confirmed = after.c2ConfirmedSectors - before.c2ConfirmedSectors;
  piece.reReadSectors = after.reReadSectors - before.reReadSectors;
  piece.c2Errors = after.c2ErrorSectors - before.c2ErrorSectors;
  piece.cacheNotEmptied = after.cacheNotEmptied - before.cacheNotEmptied;
  // Uses done, not n, so that a piece cut short lists only positions in sectors it received.
  ListedIn(after, lba, done, piece.restarts, piece.restartsUnlisted, piece.suspicious,
           piece.suspiciousUnlisted);
  return piece;
}

PassResult TrackReader::Read(const RipTrack& track, const AudioSink& sink) {
  PassResult result;
  TrackChecksums sums(track.place);
  ReadTally& tally = result.tally;
  const uint32_t end = track.startLba + track.sectors;
  uint32_t lba = track.startLba;
  progress_.Begin(track.number, track.sectors, static_cast<bool>(sink));
  if (!Select(lba, track.sectors, result.failure)) {
    progress_.End();
    return result;
  }
  while (lba < end) {
    // Checked once per piece, so a piece under way finishes first, with its retries.
    if (Interrupted()) {
      result.failure = "interrupted";
      break;
    }
    // 200 sectors with a buffer of 75 are read as 75, 75 and 50.
    const uint32_t n = std::min(settings_.bufferSectors, end - lba);
    Piece piece = ReadPiece(track, lba, n, tally);
    // A stretch read again is a range of its own: a fresh stream, anchored by agreement, whose
    // joins are verified again. A stream that began before this stretch and was not anchored
    // stays so; reading the stretch again would not anchor that stream.
    bool again = false;
    // With a track at 1000 and pieces of 75, an unanchored stream begun at 1000 counts against the
    // piece at 1000 but not against the one at 1075.
    auto verified = [&](const Piece& p) {
      return p.newJoins == 0 && p.restarts.empty() && !p.restartsUnlisted &&
             (p.anchored || streamStart_ != lba);
    };
    // ReadPiece has its own allowance of the same size: with retries 2 a stretch is read up to
    // three times, each surviving two failed reads. A stretch still unverified after that does not
    // end the pass; its last attempt is kept and its findings tallied.
    for (uint32_t attempt = 0;
         piece.read && !verified(piece) && settings_.overlapVerifies && attempt < settings_.retries;
         ++attempt) {
      ++tally.retriedStretches;
      if (!Select(lba, n, piece.failure)) {
        piece.read = false;
        break;
      }
      piece = ReadPiece(track, lba, n, tally);
      // The selected range now ends with this stretch, so the rest of the track must be selected
      // before the next piece is read.
      again = true;
    }
    // Leaves before the checksums and the sink, so neither sees a partly read piece.
    if (!piece.read) {
      result.failure = piece.failure;
      break;
    }
    if (piece.newJoins > 0) {
      if (tally.unverifiedJoins == 0) tally.firstUnverifiedLba = piece.firstJoinLba;
      tally.unverifiedJoins += piece.newJoins;
    }
    // Recorded even where verified let the piece pass, with the start of the stream and not of the
    // piece.
    if (!piece.anchored && tally.unanchoredLba == CDAR_NO_LBA) tally.unanchoredLba = streamStart_;
    tally.zeroFilledBytes += piece.zeroFilled;
    tally.silentJoins += piece.silentJoins;
    tally.restarts.insert(tally.restarts.end(), piece.restarts.begin(), piece.restarts.end());
    tally.restartsUnlisted = tally.restartsUnlisted || piece.restartsUnlisted;
    AddSpans(tally.suspicious, piece.suspicious);
    tally.suspiciousUnlisted = tally.suspiciousUnlisted || piece.suspiciousUnlisted;
    tally.confirmedSectors += piece.confirmed;
    tally.c2ConfirmedSectors += piece.c2Confirmed;
    tally.reReadSectors += piece.reReadSectors;
    tally.c2ErrorSectors += piece.c2Errors;
    tally.cacheNotEmptied += piece.cacheNotEmptied;
    const size_t bytes = size_t{n} * kSectorBytes;
    sums.Update(buffer_.data(), bytes);
    // Breaking before lba advances keeps complete false, even if the sink gave no message. The
    // checksums already include this piece.
    if (sink && !sink(buffer_.data(), bytes, result.failure)) break;
    lba += n;
    progress_.Advance(static_cast<uint32_t>(sums.bytes() / kSectorBytes),
                      again || piece.reReadSectors > 0);
    // The rest of the track goes on with the stream, as a range of its own, so that the
    // report's first unverified join is this range's.
    if ((again || piece.newJoins > 0 || !piece.restarts.empty()) && lba < end &&
        !Select(lba, end - lba, result.failure))
      break;
  }
  progress_.End();
  // The checksums below are filled in for a pass cut short too, over the audio summed so far.
  result.complete = lba == end && result.failure.empty();
  result.bytes = sums.bytes();
  result.crc = sums.Crc32();
  result.arv1 = sums.AccurateRipV1();
  result.arv2 = sums.AccurateRipV2();
  result.peak = sums.PeakSample();
  return result;
}

}  // namespace cdar
