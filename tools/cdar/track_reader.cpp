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
  rip.accurateRip = track.number != 0;
  rip.place.firstAudioTrack = rip.accurateRip && track.number == disc.FirstAudioTrack();
  rip.place.lastAudioTrack = rip.accurateRip && track.number == disc.LastAudioTrack();
  return rip;
}

void ReadTally::AddReads(const ReadTally& other) {
  readCommands += other.readCommands;
  reReads += other.reReads;
  failedCommands += other.failedCommands;
  retriedReads += other.retriedReads;
  retriedStretches += other.retriedStretches;
}

TrackReader::TrackReader(ICdAudioReader2* reader, const DiscToc& disc, const Settings& settings,
                         Progress& progress)
    : reader_(reader),
      disc_(disc),
      settings_(settings),
      progress_(progress),
      buffer_(size_t{settings.bufferSectors} * kSectorBytes) {}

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
  }
  return report;
}

TrackReader::Piece TrackReader::ReadPiece(const RipTrack& track, uint32_t lba, uint32_t n,
                                          ReadTally& tally) {
  Piece piece;
  const CdarReadReport before = Report();
  uint32_t done = 0;
  uint32_t failures = 0;
  while (done < n) {
    uint32_t got = 0;
    const int32_t status = reader_->ReadAudio(buffer_.data() + size_t{done} * kSectorBytes,
                                              (n - done) * kSectorBytes, &got);
    done += got / kSectorBytes;
    streamEnd_ = lba + done;
    if (status == S_OK && got == 0) {
      piece.failure = "the range ended early at " + FormatPlace(lba + done, track.startLba);
      break;
    }
    if (status == S_OK) continue;
    // The library's next read starts again at the sectors it failed.
    if (failures < settings_.retries) {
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
  tally.readCommands += after.readCommands - before.readCommands;
  tally.reReads += after.reReads - before.reReads;
  tally.failedCommands += after.failedCommands - before.failedCommands;
  piece.read = done == n;
  piece.newJoins = after.unverifiedJoins - before.unverifiedJoins;
  if (piece.newJoins > 0)
    piece.firstJoinLba = before.unverifiedJoins == 0 ? after.firstUnverifiedLba : lba;
  piece.anchored = after.anchored != 0;
  piece.zeroFilled = after.zeroFilledBytes - before.zeroFilledBytes;
  return piece;
}

PassResult TrackReader::Read(const RipTrack& track, const AudioSink& sink) {
  PassResult result;
  TrackChecksums sums(track.place);
  ReadTally& tally = result.tally;
  const uint32_t end = track.startLba + track.sectors;
  uint32_t lba = track.startLba;
  progress_.Begin(track.number, uint64_t{track.sectors} * kSectorBytes);
  if (!Select(lba, track.sectors, result.failure)) {
    progress_.End();
    return result;
  }
  while (lba < end) {
    if (Interrupted()) {
      result.failure = "interrupted";
      break;
    }
    const uint32_t n = std::min(settings_.bufferSectors, end - lba);
    Piece piece = ReadPiece(track, lba, n, tally);
    // A stretch read again is a range of its own: a fresh stream, anchored by agreement, whose
    // joins are verified again. A stream that began before this stretch and was not anchored
    // stays so; reading the stretch again would not anchor that stream.
    bool again = false;
    auto verified = [&](const Piece& p) {
      return p.newJoins == 0 && (p.anchored || streamStart_ != lba);
    };
    for (uint32_t attempt = 0;
         piece.read && !verified(piece) && settings_.overlapVerifies && attempt < settings_.retries;
         ++attempt) {
      ++tally.retriedStretches;
      if (!Select(lba, n, piece.failure)) {
        piece.read = false;
        break;
      }
      piece = ReadPiece(track, lba, n, tally);
      again = true;
    }
    if (!piece.read) {
      result.failure = piece.failure;
      break;
    }
    if (piece.newJoins > 0) {
      if (tally.unverifiedJoins == 0) tally.firstUnverifiedLba = piece.firstJoinLba;
      tally.unverifiedJoins += piece.newJoins;
    }
    if (!piece.anchored && tally.unanchoredLba == CDAR_NO_LBA) tally.unanchoredLba = streamStart_;
    tally.zeroFilledBytes += piece.zeroFilled;
    const size_t bytes = size_t{n} * kSectorBytes;
    sums.Update(buffer_.data(), bytes);
    if (sink && !sink(buffer_.data(), bytes, result.failure)) break;
    lba += n;
    progress_.Advance(sums.bytes());
    // The rest of the track goes on with the stream, as a range of its own, so that the
    // report's first unverified join is this range's.
    if ((again || piece.newJoins > 0) && lba < end && !Select(lba, end - lba, result.failure))
      break;
  }
  progress_.End();
  result.complete = lba == end && result.failure.empty();
  result.bytes = sums.bytes();
  result.crc = sums.Crc32();
  result.arv1 = sums.AccurateRipV1();
  result.arv2 = sums.AccurateRipV2();
  return result;
}

// The audio sector farthest from the track: the start of the first audio track or the end of
// the last; either lies in audio of one session, which is all SelectRange takes.
void TrackReader::DefeatCache(const RipTrack& track, ReadTally& tally) {
  const TocTrack* first = disc_.Find(disc_.FirstAudioTrack());
  const TocTrack* last = disc_.Find(disc_.LastAudioTrack());
  if (first == nullptr || last == nullptr) return;
  const uint32_t near = first->startLba;
  const uint32_t far = last->startLba + last->sectors - 1;
  const uint32_t trackEnd = track.startLba + track.sectors;
  const uint32_t before = track.startLba > near ? track.startLba - near : 0;
  const uint32_t after = far >= trackEnd ? far - trackEnd + 1 : 0;
  const uint32_t lba = after >= before ? far : near;
  std::string failure;
  if (!Select(lba, 1, failure)) return;
  uint8_t* sector = buffer_.data();
  uint32_t got = 0;
  const CdarReadReport start = Report();
  reader_->ReadAudio(sector, kSectorBytes, &got);
  streamEnd_ = lba + got / kSectorBytes;
  const CdarReadReport finish = Report();
  tally.readCommands += finish.readCommands - start.readCommands;
  tally.reReads += finish.reReads - start.reReads;
  tally.failedCommands += finish.failedCommands - start.failedCommands;
}

}  // namespace cdar
