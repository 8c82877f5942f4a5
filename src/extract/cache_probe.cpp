#include "extract/cache_probe.h"

#include <algorithm>

#include "base/sector.h"

namespace cdareader {
namespace {

// A read of kProbeSectors (62 KB, which every transport carries) answered in less than this share
// of the time the disc needs to transfer it came from the cache: the disc's transfer takes 7.5 ms
// at 48x, a cache's answer under 2.5 ms over any bus (USB 2 included).
constexpr double kCachedShare = 0.5;
// No drive reads the disc faster than 48x: 48 x 75 sectors a second.
constexpr uint64_t kFastestBytesPerSecond = 48 * 75 * kSectorBytes;
// The most sectors a cache of recent sectors is measured up to (9.6 MB): one stretch of that
// many fresh sectors is read, and its parts checked from the newest back.
constexpr uint32_t kMeasuredSectors = 4096;
// The first part checked lies this many sectors before the stretch's end; each next one twice
// as far back, and the last at the stretch's start.
constexpr uint32_t kFirstAge = 32;
// Sectors of read-ahead tried beyond the end of a read.
constexpr uint32_t kTriedReadAhead[] = {kProbeSectors, 8 * kProbeSectors};
// A cache's sectors are counted with this margin: the probe measures only an upper bound
// between two tried sizes, and drives fill a few sectors more than they hold.
constexpr uint32_t kMarginSectors = 64;
// Between two places of the probe, so that one is not read ahead with the one before.
constexpr int64_t kGapSectors = 64;
// The second fresh read lies at the run's end when that is this far past the first: beyond
// any read-ahead of it and the places the probe reads after it.
constexpr int64_t kFarSectors = kMostReadAheadSectors + 1024;

// Attempts of each read, in a row: a drive that fails a read now and then still tells. The time
// taken is that of the attempt that succeeded.
constexpr int kAttempts = 3;

uint64_t DiscMicroseconds(uint32_t sectors) {
  return uint64_t{sectors} * kSectorBytes * 1000000 / kFastestBytesPerSecond;
}

// Reads count sectors from lba in commands that fit the scratch; false when one failed.
bool ReadThrough(DriveReads& reads, const AudioRun& run, Scratch scratch, int64_t lba,
                 uint32_t count, ReadPurpose purpose) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(scratch.sectors, count - done);
    Span span{lba + done, n, 0, 0};
    if (!reads.Read(scratch.bytes, span, run, kAttempts, purpose)) return false;
    done += n;
  }
  return true;
}

// Who answered a read of the probe: a read that failed tells nothing.
enum class Answer : uint8_t { Disc, Cache, Failed };

// The probe's reads, each in a place of its own within the run, away from those read before:
// the far sector at the run's start, the stretch in the first half, the rest in the second.
class Prober {
 public:
  Prober(DriveReads& reads, const AudioRun& run, Scratch scratch)
      : reads_(reads), run_(run), scratch_(scratch) {
    next_ = run.first + run.sectors() / 2;
  }

  bool Read(int64_t lba, uint32_t count) {
    return ReadThrough(reads_, run_, scratch_, lba, count, ReadPurpose::Probe);
  }
  // Reads [lba, lba + kProbeSectors) and says whether the cache answered it.
  Answer From(int64_t lba) {
    if (!Read(lba, kProbeSectors)) return Answer::Failed;
    return double(reads_.lastMicroseconds()) <
                   kCachedShare * double(DiscMicroseconds(kProbeSectors))
               ? Answer::Cache
               : Answer::Disc;
  }
  // The stretch the size of a cache of recent sectors is measured on: the first half of the
  // run after the far sector, up to kMeasuredSectors and a check's sectors. Its sectors are
  // read only for that.
  Span Stretch() const {
    const int64_t first = run_.first + kGapSectors;
    const int64_t end = std::min<int64_t>(run_.first + run_.sectors() / 2 - kGapSectors,
                                          first + kMeasuredSectors + kProbeSectors);
    return Span{first, static_cast<uint32_t>(std::max<int64_t>(0, end - first)), 0, 0};
  }
  // A place of count sectors not yet used, or -1 when the run has none left.
  int64_t Take(uint32_t count) {
    if (next_ + count > run_.end) return -1;
    const int64_t at = next_;
    next_ += count + kGapSectors;
    return at;
  }

 private:
  DriveReads& reads_;
  AudioRun run_;
  Scratch scratch_;
  int64_t next_ = 0;
};

}  // namespace

// The steps: a read of sectors not read before (answered in less than the disc's time: no
// disc behind the drive, the times tell nothing), then the same read again (answered by the
// cache: re-reads may be cached); a sector far away, then the same read again (still cached: a
// cache of recent sectors; not: one run, emptied by the seek); for recent sectors, a stretch
// of fresh sectors and checks back into it (its size). Read-ahead: a read just after a fresh
// one answered by the cache. A read that fails, or a run without room, leaves the worst taken.
CacheModel ProbeCache(DriveReads& reads, const AudioRun& run, Scratch scratch) {
  CacheModel model;
  model.kind = CacheKind::Recent;
  model.sectors = kLargestCacheSectors;
  if (scratch.sectors < kProbeSectors || run.sectors() < 2 * kProbeSectors)
    return model;  // no room to tell: the worst
  Prober probe(reads, run, scratch);
  const int64_t first = probe.Take(kProbeSectors);
  if (first < 0) return model;
  // Two reads of sectors never read before, far apart, the far one first (so that the first
  // is the last read when it is read again): a device with no disc behind it answers both
  // quickly, and a machine busy with other work may delay one of its answers, seldom two. No
  // drive answers either of them faster than its disc turns.
  const int64_t far = run.end - kProbeSectors;
  bool farQuick = false;
  if (far - first > kFarSectors) {
    const Answer farAnswer = probe.From(far);
    if (farAnswer == Answer::Failed) return model;
    farQuick = farAnswer == Answer::Cache;
  }
  Answer answer = probe.From(first);
  if (answer == Answer::Failed) return model;
  if (answer == Answer::Cache || farQuick) {
    // Sectors never read before, as quick as a cache: the times tell nothing.
    model.kind = CacheKind::None;
    model.sectors = 0;
    model.timed = false;
    return model;
  }
  answer = probe.From(first);
  if (answer == Answer::Failed) return model;
  if (answer == Answer::Disc) {
    model.kind = CacheKind::None;
    model.sectors = 0;
  } else {
    if (!probe.Read(run.first, 1)) return model;
    answer = probe.From(first);
    if (answer == Answer::Failed) return model;
    if (answer == Answer::Disc) {
      model.kind = CacheKind::Segment;  // a single run: what empties it is a read elsewhere
    } else {
      // Its size: a stretch of fresh sectors read, then parts of it checked from the newest
      // back. A check the cache answers loads nothing and moves nothing out; the first part
      // it no longer holds bounds the cache. Held to the stretch's start, the cache may hold
      // more than the run can tell.
      const Span stretch = probe.Stretch();
      if (stretch.count < 2 * kProbeSectors || !probe.Read(stretch.lba, stretch.count))
        return model;
      const int64_t end = stretch.lba + stretch.count;
      for (int64_t age = kFirstAge;; age *= 2) {
        const int64_t at = std::max(stretch.lba, end - kProbeSectors - age);
        answer = probe.From(at);
        if (answer == Answer::Failed) return model;
        if (answer == Answer::Disc) {
          model.sectors = static_cast<uint32_t>(end - at) + kMarginSectors;
          break;
        }
        if (at == stretch.lba) return model;
      }
    }
  }
  for (const uint32_t ahead : kTriedReadAhead) {
    const int64_t fresh = probe.Take(kProbeSectors + ahead);
    if (fresh < 0) break;
    answer = probe.Read(fresh, kProbeSectors) ? probe.From(fresh + ahead) : Answer::Failed;
    if (answer == Answer::Failed) model.readAhead = kTriedReadAhead[1] + kProbeSectors;
    if (answer == Answer::Disc) model.readAheadMost = ahead + kProbeSectors;
    if (answer != Answer::Cache) break;
    model.readAhead = ahead + kProbeSectors;
  }
  return model;
}

namespace {

// The run a single cached run may hold now: the last reads, each begun within what the one
// before it may have read ahead, which went on with it. False when nothing was read.
bool SegmentRun(const CacheModel& model, const ReadHistory& history, int64_t& first, int64_t& end) {
  if (history.size == 0) return false;
  const ReadHistory::Entry& last = history.Recent(0);
  first = last.lba;
  end = last.lba + last.count + model.readAheadMost;
  for (int i = 1; i < history.size; ++i) {
    const ReadHistory::Entry& e = history.Recent(i);
    if (first < e.lba || first > e.lba + e.count + model.readAheadMost) break;
    first = e.lba;
  }
  return true;
}

}  // namespace

bool MayBeCached(const CacheModel& model, const ReadHistory& history, int64_t lba, uint32_t count) {
  const int64_t end = lba + count;
  switch (model.kind) {
    case CacheKind::None:
      return false;
    case CacheKind::Segment: {
      int64_t runFirst = 0, runEnd = 0;
      return SegmentRun(model, history, runFirst, runEnd) && runFirst < end && runEnd > lba;
    }
    case CacheKind::Recent:
    case CacheKind::Unknown: {
      const uint64_t sectors =
          model.kind == CacheKind::Unknown ? kLargestCacheSectors : model.sectors;
      const uint64_t holds = sectors + model.readAheadMost;
      for (int i = 0; i < history.size; ++i) {
        const ReadHistory::Entry& e = history.Recent(i);
        // A cache of recent sectors lets a read's sectors go once it has taken that many
        // others after it.
        if (history.total - e.endTotal >= holds) break;
        if (e.lba < end && e.lba + e.count + model.readAheadMost > lba) return true;
      }
      return false;
    }
  }
  return false;
}

uint32_t SectorsToDefeat(const CacheModel& model) {
  switch (model.kind) {
    case CacheKind::None:
      return 0;
    case CacheKind::Segment:
      return 1;
    case CacheKind::Recent:
      return model.sectors + model.readAheadMost + kMarginSectors;
    case CacheKind::Unknown:
      return kLargestCacheSectors + model.readAheadMost + kMarginSectors;
  }
  return kLargestCacheSectors;
}

// What empties the cache is read at the far end of the side of [lba, lba + count) with more
// room in the run, forward, so that the drive's read-ahead runs away from the sectors to be read
// again; a cache larger than that side takes the other side's far end too.
bool DefeatCache(DriveReads& reads, const CacheModel& model, const AudioRun& run, int64_t lba,
                 uint32_t count, Scratch scratch) {
  if (!MayBeCached(model, reads.history, lba, count)) return true;
  if (model.kind == CacheKind::Segment && scratch.sectors > 0) {
    // One sector close by, outside the run the cache holds and out of reach of its own
    // read-ahead: after the sectors where the run allows, else before them.
    int64_t runFirst = 0, runEnd = 0;
    SegmentRun(model, reads.history, runFirst, runEnd);
    int64_t at = std::max(runEnd, lba + count) + 1;
    if (at >= run.end) at = std::min(runFirst, lba - int64_t{model.readAheadMost}) - 2;
    if (at >= run.first && at < run.end) {
      const bool emptied = ReadThrough(reads, run, scratch, at, 1, ReadPurpose::CacheDefeat);
      if (!emptied) ++reads.report().cacheNotEmptied;
      return emptied;
    }
  }
  const int64_t need = SectorsToDefeat(model);
  const int64_t before = std::max<int64_t>(0, lba - run.first);
  const int64_t after = std::max<int64_t>(0, run.end - (lba + count));
  const int64_t first = std::min(need, std::max(before, after));
  const int64_t second = need - first;
  const bool afterFirst = after >= before;
  const bool emptied =
      before + after >= need && scratch.sectors > 0 &&
      ReadThrough(reads, run, scratch, afterFirst ? run.end - first : run.first,
                  static_cast<uint32_t>(first), ReadPurpose::CacheDefeat) &&
      (second == 0 || ReadThrough(reads, run, scratch, afterFirst ? run.first : run.end - second,
                                  static_cast<uint32_t>(second), ReadPurpose::CacheDefeat));
  if (!emptied) ++reads.report().cacheNotEmptied;
  return emptied;
}

}  // namespace cdareader
