// Reading a track through the second interface, as one pass of a rip: its range by address
// (SelectRange), so that a track that starts where the one before ended continues the
// library's stream, with its offset; the audio in pieces of about a second, each checked with
// the library's read report, and read again where the drive failed, where a join was not
// verified or where a stream's first read was not anchored. Everything the pass took and
// could not verify is counted, with the first address where it happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdareader/cdareader.h"
#include "checksums.h"
#include "disc_toc.h"
#include "progress.h"
#include "ripping.h"

namespace cdar {

// A stretch of the disc ripped as one file.
struct RipTrack {
  uint32_t number = 0;  // 0: the hidden track
  uint32_t startLba = 0;
  uint32_t sectors = 0;
  TrackPlace place;         // for AccurateRip
  bool accurateRip = true;  // the hidden track has no AccurateRip checksums
};

// The track of a number as a rip reads it, the AccurateRip rules of the disc's first and last
// audio track applied.
RipTrack RipTrackOf(const DiscToc& disc, const TocTrack& track);

// What reading took and what it could not verify.
struct ReadTally {
  uint64_t readCommands = 0;  // as the library reports them
  uint64_t reReads = 0;
  uint64_t failedCommands = 0;
  uint64_t verifyCommands = 0;       // secure mode's reads that checked sectors read before
  uint64_t cacheDefeatCommands = 0;  // reads that emptied the drive's cache
  uint32_t retriedReads = 0;         // reads cdar repeated after the library failed one
  uint32_t retriedStretches = 0;     // stretches cdar read again to verify them
  uint32_t unverifiedJoins = 0;      // in the audio delivered
  uint32_t firstUnverifiedLba = CDAR_NO_LBA;
  uint32_t unanchoredLba = CDAR_NO_LBA;  // where a stream not anchored began
  uint64_t zeroFilledBytes = 0;          // in the audio delivered
  uint32_t silentJoins = 0;  // joins in silence or a periodic signal: the place kept, no proof
  // Where the stream's place was lost, in the audio delivered; more may have been counted than
  // the library listed (restartsUnlisted).
  std::vector<uint32_t> restarts;
  bool restartsUnlisted = false;
  // Secure mode: sectors confirmed by two reads, by trusted C2 pointers alone, read again, and
  // the stretches no two reads agreed on (suspiciousUnlisted: more than the library listed).
  uint64_t confirmedSectors = 0;
  uint64_t c2ConfirmedSectors = 0;
  uint64_t reReadSectors = 0;
  uint64_t c2ErrorSectors = 0;
  std::vector<CdarLbaSpan> suspicious;
  bool suspiciousUnlisted = false;
  // Checking reads the drive's cache may have answered: it could not be emptied before them.
  uint32_t cacheNotEmptied = 0;

  // Adds another pass's reads, not its findings (those belong to the audio kept).
  void AddReads(const ReadTally& other);
  uint64_t SuspiciousSectors() const;
};

// The suspicious stretches of a tally in words, as times in the track: "3 suspicious sectors
// (no two reads agreed): 01:02.10-01:02.13".
std::string SuspiciousText(const ReadTally& tally, uint32_t trackStartLba);

struct PassResult {
  bool complete = false;
  std::string failure;  // when not complete: what stopped it
  uint64_t bytes = 0;
  uint32_t crc = 0;
  uint32_t arv1 = 0;
  uint32_t arv2 = 0;
  uint32_t peak = 0;  // the largest sample magnitude (TrackChecksums::PeakSample)
  ReadTally tally;
};

class TrackReader {
 public:
  struct Settings {
    uint32_t bufferSectors = 75;
    uint32_t retries = 0;
    // With an overlap the library verifies joins, and a stretch read again can verify them;
    // without, nothing is verified and nothing is read again for it.
    bool overlapVerifies = true;
  };

  TrackReader(ICdAudioReader2* reader, const DiscToc& disc, const Settings& settings,
              Progress& progress);

  // One pass over a track: the audio to sink (when it has a target), checksums, tally.
  PassResult Read(const RipTrack& track, const AudioSink& sink);

  // What the library found of the drive so far (cache, start errors, C2 pointers): the last
  // read report.
  const CdarReadReport& lastReport() const { return lastReport_; }

 private:
  struct Piece {
    bool read = false;
    std::string failure;
    uint32_t newJoins = 0;
    uint32_t firstJoinLba = CDAR_NO_LBA;
    bool anchored = true;
    uint64_t zeroFilled = 0;
    uint32_t silentJoins = 0;
    std::vector<uint32_t> restarts;  // in the piece
    bool restartsUnlisted = false;
    std::vector<CdarLbaSpan> suspicious;  // in the piece
    bool suspiciousUnlisted = false;
    uint64_t confirmed = 0, c2Confirmed = 0, reReadSectors = 0, c2Errors = 0;
    uint32_t cacheNotEmptied = 0;
  };

  bool Select(uint32_t startLba, uint32_t sectors, std::string& failure);
  CdarReadReport Report();
  // Reads n sectors at lba of the current range into buffer_, the library's failures read
  // again up to the retries; the counts of commands go to tally.
  Piece ReadPiece(const RipTrack& track, uint32_t lba, uint32_t n, ReadTally& tally);

  ICdAudioReader2* reader_;
  CdarReadReport lastReport_ = {};
  const DiscToc& disc_;
  Settings settings_;
  Progress& progress_;
  std::vector<uint8_t> buffer_;
  // Where the library's stream ended and where it began, as far as cdar knows: a range that
  // starts at the end goes on with it.
  uint32_t streamEnd_ = CDAR_NO_LBA;
  uint32_t streamStart_ = CDAR_NO_LBA;
};

}  // namespace cdar
