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
  uint32_t reads = 0;      // group reads made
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

}  // namespace cdareader
