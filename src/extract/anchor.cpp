#include "extract/anchor.h"

#include <algorithm>

#include "base/sector.h"
#include "extract/overlap.h"

namespace cdareader {
namespace {

constexpr int64_t kSector = kSectorBytes;
// A group read shares at least this many sectors with the read it votes on.
constexpr int64_t kSharedSectors = 1;

// The votes so far: each distinct place and how many reads gave it.
struct Tally {
  static constexpr uint32_t kPlaces = kAnchorReads;
  int64_t place[kPlaces] = {};
  uint32_t count[kPlaces] = {};
  uint32_t distinct = 0;

  void Add(int64_t value) {
    for (uint32_t i = 0; i < distinct; ++i)
      if (place[i] == value) {
        ++count[i];
        return;
      }
    place[distinct] = value;
    count[distinct++] = 1;
  }
  // The places the votes show a drive's start errors to spread over, at least 3: a sample
  // apart when every vote is a whole number of samples, else a byte apart (a drive of whole
  // samples cannot give such a vote).
  uint32_t Places() const {
    if (distinct == 0) return 3;
    int64_t low = place[0], high = place[0];
    bool samples = true;
    for (uint32_t i = 0; i < distinct; ++i) {
      low = std::min(low, place[i]);
      high = std::max(high, place[i]);
      if (place[i] % 4 != 0) samples = false;
    }
    const int64_t places = (high - low) / (samples ? 4 : 1) + 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(places, 3, 1 << 20));
  }
  // The place most reads gave (the nearest to 0 on a tie) and its count.
  uint32_t Best(int64_t& value) const {
    uint32_t best = 0;
    for (uint32_t i = 0; i < distinct; ++i)
      if (count[i] > best || (count[i] == best && std::abs(place[i]) < std::abs(value))) {
        best = count[i];
        value = place[i];
      }
    return best;
  }
};

// P(Binomial(n, p) >= k).
double TailAtLeast(uint32_t n, double p, uint32_t k) {
  double total = 0.0;
  double term = 1.0;  // C(n, i) p^i (1-p)^(n-i), built from i = 0
  for (uint32_t i = 0; i < n; ++i) term *= 1.0 - p;
  for (uint32_t i = 0; i <= n; ++i) {
    if (i >= k) total += term;
    if (i < n) term = term * double(n - i) / double(i + 1) * p / (1.0 - p);
  }
  return total;
}

}  // namespace

uint32_t VotesNeeded(uint32_t places) {
  places = std::max(places, 3u);
  const double chance = 1.0 / double(places);
  for (uint32_t votes = 1; votes <= kAnchorReads; ++votes)
    if (double(places - 1) * TailAtLeast(kAnchorReads, chance, votes) < kChanceAgreement)
      return votes;
  return kAnchorReads + 1;
}

// A vote: the reference's audio over the sectors both share is searched for in the group read
// around its arithmetic place there. The difference of the place found from the arithmetic one is
// the group read's start error less the reference's; most of the group begins where asked, so the
// place most give, negated, is the reference's own error: its correction.
AnchorResult AnchorByVote(DriveReads& reads, const CacheModel& model, const AudioRun& run,
                          const uint8_t* reference, const Span& refSpan, Scratch scratch,
                          int64_t window) {
  AnchorResult result;
  const int64_t refFirst = refSpan.lba;
  const int64_t refEnd = refSpan.lba + refSpan.count;
  // The reference's bytes that were read: its fill is no audio to vote on.
  const int64_t readFrom = int64_t{refSpan.head};
  const int64_t readTo = int64_t{refSpan.count} * kSector - refSpan.tail;
  const auto groupSectors = static_cast<int64_t>(scratch.sectors);
  if (groupSectors < kSharedSectors + 1 || readTo - readFrom < kSharedSectors * kSector)
    return result;
  // Reads that may come from the cache prove nothing: with the cache not emptied, no vote.
  if (!DefeatCache(reads, model, run, refFirst - groupSectors,
                   static_cast<uint32_t>(refSpan.count + 2 * groupSectors), scratch)) {
    result.kind = AnchorResult::Kind::Unanchored;
    return result;
  }

  Tally tally;
  uint32_t ambiguous = 0;
  const int64_t top = refEnd - kSharedSectors;
  const int64_t bottom = refFirst - (groupSectors - kSharedSectors);
  auto finish = [&](AnchorResult::Kind kind) {
    int64_t place = 0;
    result.agreeing = tally.Best(place);
    result.kind = kind;
    result.correction = kind == AnchorResult::Kind::Anchored ? -place : 0;
    result.unanimous = result.informed > 0 && tally.distinct == 1;
    result.disagreed = tally.distinct > 1;
    return result;
  };
  // Votes are the reads that succeeded: kAnchorReads of them at most (the bound counts them);
  // a read that fails votes for nothing and leaves its vote to the next start.
  auto votes = [&] { return result.informed + result.unplaced + ambiguous; };
  for (int64_t start = top; start >= bottom && votes() < kAnchorReads; --start) {
    if (start < run.first) break;
    const int64_t end = std::min(start + groupSectors, run.end);
    if (end - start < kSharedSectors) continue;
    // The shared audio, in reference bytes.
    const int64_t from = std::max(readFrom, (std::max(start, refFirst) - refFirst) * kSector);
    const int64_t to = std::min(readTo, (std::min(end, refEnd) - refFirst) * kSector);
    if (to - from < kMinimumPlacementBytes) continue;
    Span span{start, static_cast<uint32_t>(end - start), 0, 0};
    ++result.reads;
    // A read that fails votes for nothing; one whose audio is not found (begun beyond the
    // window, or damaged) agrees with no place.
    if (reads.Read(scratch.bytes, span, run, 1, ReadPurpose::Anchor)) {
      const int64_t arithmetic = from + (refFirst - start) * kSector;
      const Placement placed =
          PlaceInRead(reference + from, to - from, scratch.bytes, span, arithmetic, window);
      if (placed.kind == PlaceKind::Unique) {
        ++result.informed;
        tally.Add(placed.at - arithmetic);
      } else if (placed.kind == PlaceKind::Ambiguous) {
        ++ambiguous;
      } else {
        ++result.unplaced;
      }
    }
    int64_t place = 0;
    const uint32_t best = tally.Best(place);
    if (best >= VotesNeeded(tally.Places())) return finish(AnchorResult::Kind::Anchored);
  }
  // A neighbourhood without room for the votes a drive of the fewest places needs (at the
  // disc's start, a short audio run) tells nothing: the place is to be proven further on.
  if (votes() < VotesNeeded(3) || result.informed + result.unplaced <= ambiguous)
    return finish(AnchorResult::Kind::Uninformative);
  return finish(AnchorResult::Kind::Unanchored);
}

// Agreement of a whole group on the read's own place makes the drive accurate unless it was
// seen to jitter; two places among one group's votes, or a read the vote moved, make it jitter
// for the rest of the disc.
bool TellsPlacesApart(const uint8_t* work, const Span& span) {
  const int64_t from = span.head;
  const int64_t to = int64_t{span.count} * kSector - span.tail;
  if (to - from < 3 * kSector) return false;
  const int64_t middle = from + (to - from - kSector) / 2;
  const Placement placed =
      PlaceInRead(work + middle, kSector, work, span, middle, kAnchorWindowBytes);
  return placed.kind == PlaceKind::Unique && placed.at == middle;
}

JitterRecord AfterVote(JitterRecord record, const AnchorResult& result) {
  // The read voted on is one of the drive's reads too: moved, it began elsewhere.
  if (result.disagreed || (result.kind == AnchorResult::Kind::Anchored && result.correction != 0))
    return JitterRecord::Jitters;
  if (result.kind == AnchorResult::Kind::Anchored && result.unanimous &&
      record != JitterRecord::Jitters)
    return JitterRecord::Accurate;
  return record;
}

void PlaceProof::Fresh(uint32_t start) {
  *this = PlaceProof();
  from_ = start;
  atStart_ = true;
}

void PlaceProof::NewRange(uint32_t start) {
  anchored_ = proven_;
  if (proven_) return;
  atStart_ = true;
  counted_ = false;
  sound_ = false;
  from_ = start;
}

uint32_t PlaceProof::Fail() {
  const uint32_t restart = atStart_ || counted_ ? kNone : from_;  // at the start: not anchored
  if (atStart_) anchored_ = false;
  atStart_ = false;
  counted_ = false;
  return restart;
}

uint32_t PlaceProof::ProvenByRecord() {
  if (proven_) return kNone;
  proven_ = true;
  if (atStart_) anchored_ = true;
  atStart_ = false;
  return kNone;
}

uint32_t PlaceProof::Voted(uint32_t at, AnchorResult::Kind kind, bool agrees) {
  voteAgainAt_ = kNone;
  uint32_t restart = kNone;
  if (kind != AnchorResult::Kind::Anchored) {
    // The read cannot be placed: where it and what came before lie is not proven.
    if (!sound_) from_ = at;
    restart = Fail();
  } else if (agrees || !sound_) {
    if (atStart_) anchored_ = true;
  } else {
    restart = Fail();
  }
  proven_ = true;
  atStart_ = false;
  sound_ = false;
  counted_ = false;
  from_ = kNone;
  trusted_ = kNone;
  return restart;
}

uint32_t PlaceProof::Ambiguous(uint32_t at, bool driveAccurate) {
  if (driveAccurate) {
    if (trusted_ == kNone) trusted_ = at;
    return kNone;
  }
  uint32_t restart = kNone;
  if (proven_) {
    proven_ = false;
    atStart_ = false;
    voteAgainAt_ = kNone;
  } else if (sound_) {
    restart = Fail();
  } else {
    return kNone;  // only silence since: the stretch goes on from where it began
  }
  from_ = at;
  sound_ = false;
  counted_ = false;
  return restart;
}

void PlaceProof::Lost(uint32_t at, bool driveAccurate) {
  if (driveAccurate) return;
  proven_ = false;
  atStart_ = false;
  sound_ = false;
  counted_ = true;
  from_ = at;
}

uint32_t PlaceProof::Distrusted() {
  const uint32_t restart = trusted_;
  trusted_ = kNone;
  return restart;
}

uint32_t PlaceProof::RangeEnds(uint32_t end) {
  if (proven_ || !sound_) return kNone;
  const uint32_t restart = Fail();
  from_ = end;
  sound_ = false;
  return restart;
}

}  // namespace cdareader
