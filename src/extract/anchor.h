// Where a stream's read truly began: the vote of independent reads. A read's place is
// arithmetic (the read offset and where it was asked to begin); a drive that jitters may have
// begun it elsewhere, and only reads that each come from the disc and agree in numbers that
// chance cannot reach prove where. The group reads the neighbourhood again with starts that
// descend a sector at a time (each start a sector no read has touched since the cache was
// emptied, so no cache answers it), places each on the read in question by its audio, and
// takes the place most of them give.
#pragma once

#include <cstdint>

#include "extract/cache_probe.h"
#include "extract/drive_reads.h"

namespace cdareader {

// The drive's start errors as seen on this disc.
enum class JitterRecord : uint8_t {
  Unknown,   // no informative vote yet
  Accurate,  // a whole group agreed: reads begin where they are asked to
  Jitters,   // reads were seen to begin elsewhere: no agreement is trusted by luck
};

// Reads made at most, and the votes a place needs. A drive that jitters on every read, evenly
// over K places (K = 2J + 1 for up to J samples either way), begins each read at any one of
// them with a chance of 1/K. Anchoring on a wrong place needs one of the K - 1 wrong places to
// gather the votes needed of at most kAnchorReads reads: a chance of at most
// (K - 1) x P(Binomial(kAnchorReads, 1/K) >= votes), which VotesNeeded keeps below
// kChanceAgreement. K = 3 (one sample) is the worst: 25 votes of 32 (5.4e-7), then 20 for
// J = 2, 15 for J = 5, 12 for J = 10. The votes tell a drive's K: their places spread over at
// least K places of a sample, and a drive of fewer places cannot spread so far, so the votes
// needed follow the spread seen (never fewer than for three places) and the bound holds for
// every K. A drive that never jitters needs 25 reads; one that jitters by a sample on a fifth
// of its reads anchors 19 times in 20, one that jitters widely sooner.
constexpr uint32_t kAnchorReads = 32;
constexpr double kChanceAgreement = 1e-6;
// The votes a place needs among kAnchorReads reads of a drive spread over places places.
uint32_t VotesNeeded(uint32_t places);
// Bytes either way a vote looks for the audio at least: one sector, beyond the start error of
// drives whose overlap is one sector.
constexpr int64_t kAnchorWindowBytes = 2352;

struct AnchorResult {
  enum class Kind : uint8_t {
    Anchored,       // enough reads agree: correction says where the read truly began
    Unanchored,     // the reads did not agree enough
    Uninformative,  // the audio (silence, a periodic signal) cannot tell places apart
  };
  Kind kind = Kind::Uninformative;
  // Bytes to add to the read's arithmetic place of its audio (0 when it began where asked).
  int64_t correction = 0;
  uint32_t reads = 0;      // group reads made, those that failed included
  uint32_t informed = 0;   // of them, those placed on the read by its audio
  uint32_t unplaced = 0;   // of them, those whose audio was not found (begun beyond the window)
  uint32_t agreeing = 0;   // of the informed, those at the place chosen
  bool unanimous = false;  // every informed read at one place
  bool disagreed = false;  // informed reads at two places or more: the drive jitters
};

// Places reference, a read of refSpan (its fill bytes silence), by the vote of a group read in
// run: first empties the drive's cache of the neighbourhood as model says, then reads
// scratch.sectors sectors from starts descending a sector at a time, from the last sector of
// the reference down to where the reads share a sector with it. Each vote looks window bytes
// either way (the reach of the overlap). The group's reads go to the report as anchoring
// reads.
AnchorResult AnchorByVote(DriveReads& reads, const CacheModel& model, const AudioRun& run,
                          const uint8_t* reference, const Span& refSpan, Scratch scratch,
                          int64_t window);

// The record after a group.
JitterRecord AfterVote(JitterRecord record, const AnchorResult& result);

// Whether a read's audio tells places apart: a sector of it, in the middle of what the drive
// returned, is found in the read at its own place only (not in silence, not in a periodic
// signal). A vote on a read whose audio does not is not worth its reads.
bool TellsPlacesApart(const uint8_t* work, const Span& span);

// Whether a stream's place is proven, and what was delivered since it was last proven. A
// stream's place is proven at its start by a vote (or by a drive known to begin its reads
// where asked). A join in silence or in a periodic signal places a read by arithmetic alone;
// on a drive that jitters that leaves the stream unproven from there. A later vote proves it
// again: when it agrees with the stream, or when only silence was delivered meanwhile (a
// shifted silence is silence), the stretch is sound; otherwise it is a restart, at the LBA
// where it began. A stretch that ends without a vote (another join in silence, the end of the
// range) with audio delivered is a restart too. A restart at the stream's start is its start
// not being anchored.
class PlaceProof {
 public:
  // A fresh stream from sector start, its place to be proven.
  void Fresh(uint32_t start);
  // A range that goes on with the stream from sector start: anchored when the place is proven
  // there; else the stretch not proven yet counts as its start.
  void NewRange(uint32_t start);
  // Every method below returns the LBA of a restart to count, or CDAR_NO_LBA.
  // The place is proven by the drive's record: it begins its reads where asked.
  uint32_t ProvenByRecord();
  // A vote at the read that begins at sector at: its kind, and whether the stream's place
  // agreed with the place it found.
  uint32_t Voted(uint32_t at, AnchorResult::Kind kind, bool agrees);
  // A join in silence at sector at; drive accurate: known to begin its reads where asked.
  uint32_t Ambiguous(uint32_t at, bool driveAccurate);
  // A join the overlap could not verify, at sector at (counted by the caller).
  void Lost(uint32_t at, bool driveAccurate);
  // The drive, taken to begin its reads where asked, was seen to begin one elsewhere: the
  // joins in silence trusted for it since the place was last proven are proof no more.
  uint32_t Distrusted();
  // Sectors delivered; sound: not all of them digital silence.
  void Delivered(bool sound) { sound_ = sound_ || (!proven_ && sound); }
  // The range ends at sector end, and the stream may go on into the next.
  uint32_t RangeEnds(uint32_t end);

  bool proven() const { return proven_; }
  bool anchored() const { return anchored_; }
  // Whether a vote may be held at sector at: not within a stretch a vote found no audio in.
  bool MayVote(uint32_t at) const {
    return !proven_ && (voteAgainAt_ == kNone || at >= voteAgainAt_);
  }
  // A vote at sector at told nothing: none again before this many sectors more.
  void TellsNothing(uint32_t at, uint32_t sectors) { voteAgainAt_ = at + sectors; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // The stretch since the place was last proven ends unproven.
  uint32_t Fail();

  bool proven_ = false;
  bool anchored_ = false;
  bool atStart_ = false;      // the unproven stretch began where the stream did
  bool sound_ = false;        // audio was delivered in the unproven stretch
  bool counted_ = false;      // its restart is counted already
  uint32_t from_ = kNone;     // where the unproven stretch began
  uint32_t trusted_ = kNone;  // the first join in silence trusted since the last proof
  uint32_t voteAgainAt_ = kNone;
};

}  // namespace cdareader
