#include "extract/cache_probe.h"

#include <algorithm>

#include "base/sector.h"

namespace cdareader {
namespace {

// A read of kProbeSectors (62 KB, which every transport carries) answered in less than this share of the time the disc needs
// to transfer it came from the cache: the disc's transfer takes 7.5 ms at 48x, a cache's answer
// under 2.5 ms over any bus (USB 2 included).
constexpr double kCachedShare = 0.5;
// No drive reads the disc faster than 48x: 48 x 75 sectors a second.
constexpr uint64_t kFastestBytesPerSecond = 48 * 75 * kSectorBytes;
// The sizes a cache of recent sectors is tried with, in sectors (0.6 MB to 9.6 MB).
constexpr uint32_t kTriedSizes[] = {256, 512, 1024, 2048, 4096};
// Sectors of read-ahead tried beyond the end of a read.
constexpr uint32_t kTriedReadAhead[] = {kProbeSectors, 8 * kProbeSectors};
// A cache's sectors are counted with this margin: the probe measures only an upper bound
// between two tried sizes, and drives fill a few sectors more than they hold.
constexpr uint32_t kMarginSectors = 64;
// Between two places of the probe, so that one is not read ahead with the one before.
constexpr int64_t kGapSectors = 64;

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

// The probe's reads, each in a place of its own within the run, away from those read before:
// the second half of the run first, then the first half.
class Prober {
 public:
  Prober(DriveReads& reads, const AudioRun& run, Scratch scratch)
      : reads_(reads), run_(run), scratch_(scratch) {
    next_ = run.first + run.sectors() / 2;
    secondHalf_ = true;
  }

  bool Read(int64_t lba, uint32_t count) {
    return ReadThrough(reads_, run_, scratch_, lba, count, ReadPurpose::Probe);
  }
  // Reads [lba, lba + kProbeSectors) and says whether the cache answered; a failed read did
  // not come from it.
  bool Cached(int64_t lba) {
    if (!Read(lba, kProbeSectors)) return false;
    return double(reads_.lastMicroseconds()) <
           kCachedShare * double(DiscMicroseconds(kProbeSectors));
  }
  // A place of count sectors not yet used, or -1 when the run has none left.
  int64_t Take(uint32_t count) {
    if (secondHalf_ && next_ + count > run_.end) {
      secondHalf_ = false;
      next_ = run_.first + kGapSectors;
    }
    const int64_t limit = secondHalf_ ? run_.end : run_.first + run_.sectors() / 2;
    if (next_ + count > limit) return -1;
    const int64_t at = next_;
    next_ += count + kGapSectors;
    return at;
  }

 private:
  DriveReads& reads_;
  AudioRun run_;
  Scratch scratch_;
  int64_t next_ = 0;
  bool secondHalf_ = true;
};

}  // namespace

// The steps: a read of sectors not read before (answered in less than the disc's time: no
// disc behind the drive, the times tell nothing), then the same read again (answered by the cache: re-reads may be
// cached); a sector far away, then the same read again (still cached: a cache of recent
// sectors; not: one run, emptied by the seek); for recent sectors, ever more sectors read
// elsewhere until the first read is no longer answered (its size). Read-ahead: a read just
// after a fresh one answered by the cache. The places lie away from where a rip begins, the
// far sector at the run's start.
CacheModel ProbeCache(DriveReads& reads, const AudioRun& run, Scratch scratch) {
  CacheModel model;
  model.kind = CacheKind::Recent;
  model.sectors = kLargestCacheSectors;
  if (scratch.sectors < kProbeSectors || run.sectors() < 2 * kProbeSectors)
    return model;  // no room to tell: the worst
  Prober probe(reads, run, scratch);
  const int64_t first = probe.Take(kProbeSectors);
  if (first < 0) return model;
  if (probe.Cached(first)) {
    // Sectors never read before, as quick as a cache: the times tell nothing.
    model.kind = CacheKind::None;
    model.sectors = 0;
    model.timed = false;
    return model;
  }
  if (!probe.Cached(first)) {
    model.kind = CacheKind::None;
    model.sectors = 0;
  } else {
    if (!probe.Read(run.first, 1)) return model;
    if (!probe.Cached(first)) {
      model.kind = CacheKind::Segment;  // a single run: what empties it is a read elsewhere
    } else {
      for (const uint32_t size : kTriedSizes) {
        const int64_t elsewhere = probe.Take(size);
        if (elsewhere < 0 || !probe.Read(elsewhere, size)) return model;
        if (!probe.Cached(first)) {
          model.sectors = size + kMarginSectors;
          break;
        }
      }
    }
  }
  for (const uint32_t ahead : kTriedReadAhead) {
    const int64_t fresh = probe.Take(kProbeSectors + ahead);
    if (fresh < 0 || !probe.Read(fresh, kProbeSectors)) break;
    if (!probe.Cached(fresh + ahead)) break;
    model.readAhead = ahead + kProbeSectors;
  }
  return model;
}

bool MayBeCached(const CacheModel& model, const ReadHistory& history, int64_t lba,
                 uint32_t count) {
  const int64_t end = lba + count;
  switch (model.kind) {
    case CacheKind::None:
      return false;
    case CacheKind::Segment: {
      // The run the last reads built: each started within, or right after, the one before.
      if (history.size == 0) return false;
      const ReadHistory::Entry& last = history.Recent(0);
      int64_t runFirst = last.lba;
      const int64_t runEnd = last.lba + last.count + model.readAhead;
      for (int i = 1; i < history.size; ++i) {
        const ReadHistory::Entry& e = history.Recent(i);
        if (runFirst < e.lba || runFirst > e.lba + e.count + model.readAhead) break;
        runFirst = e.lba;
      }
      return runFirst < end && runEnd > lba;
    }
    case CacheKind::Recent:
    case CacheKind::Unknown: {
      const uint64_t sectors = model.kind == CacheKind::Unknown ? kLargestCacheSectors : model.sectors;
      const uint64_t holds = sectors + model.readAhead;
      for (int i = 0; i < history.size; ++i) {
        const ReadHistory::Entry& e = history.Recent(i);
        // A cache of recent sectors lets a read's sectors go once it has taken that many
        // others after it.
        if (history.total - e.endTotal >= holds) break;
        if (e.lba < end && e.lba + e.count + model.readAhead > lba) return true;
      }
      return false;
    }
  }
  return false;
}

// What empties the cache is read at the far end of the side of [lba, lba + count) with more
// room in the run, forward, so that the drive's read-ahead runs away from the sectors to be read
// again; a cache larger than that side takes the other side's far end too.
bool DefeatCache(DriveReads& reads, const CacheModel& model, const AudioRun& run, int64_t lba,
                 uint32_t count, Scratch scratch) {
  if (!MayBeCached(model, reads.history, lba, count)) return true;
  int64_t need = 1;
  if (model.kind == CacheKind::Recent || model.kind == CacheKind::Unknown)
    need = int64_t{model.kind == CacheKind::Unknown ? kLargestCacheSectors : model.sectors} +
           model.readAhead + kMarginSectors;
  const int64_t before = std::max<int64_t>(0, lba - run.first);
  const int64_t after = std::max<int64_t>(0, run.end - (lba + count));
  if (before + after < need || scratch.sectors == 0) return false;
  const int64_t first = std::min(need, std::max(before, after));
  const int64_t second = need - first;
  const bool afterFirst = after >= before;
  if (!ReadThrough(reads, run, scratch, afterFirst ? run.end - first : run.first,
                   static_cast<uint32_t>(first), ReadPurpose::CacheDefeat))
    return false;
  return second == 0 ||
         ReadThrough(reads, run, scratch, afterFirst ? run.first : run.end - second,
                     static_cast<uint32_t>(second), ReadPurpose::CacheDefeat);
}

}  // namespace cdareader
