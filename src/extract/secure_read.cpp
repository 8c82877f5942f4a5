#include "extract/secure_read.h"

#include <algorithm>
#include <cstring>

#include "base/sector.h"
#include "extract/anchor.h"
#include "extract/c2_bits.h"
#include "extract/overlap.h"

namespace cdareader {
namespace {

constexpr int64_t kSector = kSectorBytes;
constexpr int kReadAttempts = 3;
// Sectors of the first reading's audio a second read is placed on at a time.
constexpr uint32_t kPlacingSectors = 4;
// A cache of recent sectors must have let a block go when its second reading begins: the
// next block's first reading, this much larger than the cache, comes in between.
constexpr uint32_t kBlockMarginSectors = 256;
// Sectors in doubt this close together are read in one command: reading through a gap of this
// many sectors at 48x takes about as long as the seek over it.
constexpr uint32_t kReadThroughSectors = 8;
// A single-run cache is emptied before every block's second reading: fewer, larger blocks.
constexpr uint32_t kSegmentBlockSectors = 4096;

// A 64-bit hash of a sector's bytes (FNV-1a over 8-byte words), to tell readings apart.
uint64_t SectorHash(const uint8_t* data) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < kSectorBytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 0x100000001B3ull;
  }
  return hash;
}

// Division rounded toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

uint32_t SecureReader::c2State() const {
  if (!useC2_ || !reads_.C2Available()) return CDAR_C2_ABSENT;
  if (c2Missed_) return CDAR_C2_DISTRUSTED;
  return c2Compared_ >= kC2TrustSectors ? CDAR_C2_TRUSTED : CDAR_C2_UNTRUSTED;
}

void SecureReader::NewDisc() {
  c2Compared_ = 0;
  c2Missed_ = false;
  blocksSinceAudit_ = 0;
  c2OnlySinceAudit_ = 0;
  c2OnlyFrom_ = CDAR_NO_LBA;
}

void SecureReader::Begin(uint32_t first, uint32_t end, uint32_t retries, bool useC2) {
  End();
  first_ = first;
  end_ = end;
  readTo_ = first;
  retries_ = retries;
  useC2_ = useC2;
  CdarReadReport& report = reads_.report();
  report.secure = 1;
  report.c2 = c2State();
}

void SecureReader::End() {
  for (Block& block : blocks_) {
    block.count = 0;
    block.filled = 0;
    block.verified = false;
  }
  current_ = 0;
}

bool SecureReader::Resume(uint32_t first, uint32_t end) {
  const Block& block = blocks_[current_];
  if (end != end_ || block.count == 0 || first < block.first ||
      first >= block.first + block.count || block.filled < block.count)
    return false;
  CdarReadReport& report = reads_.report();
  report.secure = 1;
  report.c2 = c2State();
  // What the blocks judged before, from first on, belongs to this range's report too.
  for (const Block& b : blocks_) {
    if (b.count == 0 || !b.verified) continue;
    for (uint32_t i = first > b.first ? first - b.first : 0; i < b.count;) {
      if (b.standing[i] != Standing::Suspicious) {
        ++i;
        continue;
      }
      uint32_t j = i;
      while (j < b.count && b.standing[j] == Standing::Suspicious) ++j;
      ReportSuspicious(b.first + i, j - i);
      i = j;
    }
  }
  return true;
}

void SecureReader::Free(Block& block) {
  platform_.Free(block.data);
  platform_.Free(block.c2);
  platform_.Free(block.standing);
  platform_.Free(block.votes);
  block = Block();
}

void SecureReader::Release() {
  for (Block& block : blocks_) Free(block);
  platform_.Free(work_);
  platform_.Free(workC2_);
  work_ = workC2_ = nullptr;
  workSectors_ = 0;
}

bool SecureReader::Allocate(Block& block, uint32_t sectors) {
  if (block.data != nullptr && block.room >= sectors) return true;
  Free(block);
  block.data = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kSectorBytes));
  block.c2 = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kC2BytesPerSector));
  block.standing = static_cast<Standing*>(platform_.Allocate(size_t{sectors} * sizeof(Standing)));
  block.votes = static_cast<Votes*>(platform_.Allocate(size_t{sectors} * sizeof(Votes)));
  if (block.data == nullptr || block.c2 == nullptr || block.standing == nullptr ||
      block.votes == nullptr) {
    Free(block);
    return false;
  }
  block.room = sectors;
  return true;
}

uint32_t SecureReader::BlockSectors() {
  const CacheModel& cache = stream_.Cache();
  if (cache.kind == CacheKind::Recent || cache.kind == CacheKind::Unknown)
    return std::max(kSecureBlockSectors, cache.sectors + cache.readAheadMost + kBlockMarginSectors);
  if (cache.kind == CacheKind::Segment) return kSegmentBlockSectors;
  return kSecureBlockSectors;
}

bool SecureReader::Lagging() {
  const CacheKind kind = stream_.Cache().kind;
  return kind == CacheKind::Recent || kind == CacheKind::Unknown;
}

bool SecureReader::UsingC2() const { return useC2_ && reads_.C2Available(); }

// Sectors of a read command of the second reading, C2 bits included where they come.
uint32_t SecureReader::CommandSectors() const {
  const uint32_t ceiling = stream_.CommandSectors();
  return UsingC2() ? std::max(4u, ceiling * kSectorBytes / kSectorWithC2) : std::max(4u, ceiling);
}

bool SecureReader::HaveWork(uint32_t sectors) {
  if (work_ != nullptr && workSectors_ >= sectors) return true;
  platform_.Free(work_);
  platform_.Free(workC2_);
  work_ = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kSectorBytes));
  workC2_ = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kC2BytesPerSector));
  if (work_ == nullptr || workC2_ == nullptr) {
    platform_.Free(work_);
    platform_.Free(workC2_);
    work_ = workC2_ = nullptr;
    workSectors_ = 0;
    return false;
  }
  workSectors_ = sectors;
  return true;
}

bool SecureReader::Deliver(uint8_t* destination, uint32_t next, uint32_t n, uint8_t* c2,
                           uint32_t& handed) {
  handed = 0;
  if (n == 0 || next >= end_) return true;
  stream_.ProbeOnce();
  Block* block = &blocks_[current_];
  if (block->count > 0 && next >= block->first + block->count) {
    // Done with this block: the next one becomes the current, the one read ahead where there
    // is one (a cache of recent sectors), else this one again, its buffers reused.
    block->count = block->filled = 0;
    block->verified = false;
    if (blocks_[1 - current_].count > 0) current_ = 1 - current_;
    block = &blocks_[current_];
  }
  if (block->count == 0 || block->filled < block->count) {
    if (!FirstReading(*block)) return false;
  }
  if (!block->verified) {
    Block& other = blocks_[1 - current_];
    if (Lagging() && readTo_ < end_ && (other.count == 0 || other.filled < other.count) &&
        !FirstReading(other))
      return false;
    if (!Verify(*block)) return false;
  }
  const uint32_t from = next - block->first;
  handed = std::min(n, block->count - from);
  std::memcpy(destination, block->data + size_t{from} * kSectorBytes,
              size_t{handed} * kSectorBytes);
  if (c2 != nullptr)
    std::memcpy(c2, block->c2 + size_t{from} * kC2BytesPerSector,
                size_t{handed} * kC2BytesPerSector);
  return true;
}

// The stream's reading of the block's sectors; a read that fails leaves the part read, and
// the next call goes on from there. Whether the block is read twice is decided here: always,
// until the C2 pointers are trusted, and then one block in kC2AuditEvery.
bool SecureReader::FirstReading(Block& block) {
  if (block.count == 0) {
    // A block leaves room in the run for what empties the cache before its second reading
    // (a short disc in a drive with a cache): where the run has none, no block can.
    uint32_t sectors = std::min(BlockSectors(), end_ - readTo_);
    const uint64_t run = stream_.Run().sectors();
    const uint32_t defeat = SectorsToDefeat(stream_.Cache());
    if (run > defeat && sectors > run - defeat) sectors = static_cast<uint32_t>(run - defeat);
    if (!Allocate(block, sectors)) return false;
    block.first = readTo_;
    block.count = sectors;
    block.filled = 0;
    block.verified = false;
    readTo_ += sectors;
    const bool trusted = c2State() == CDAR_C2_TRUSTED;
    block.twice = !trusted || ++blocksSinceAudit_ % kC2AuditEvery == 0;
    for (uint32_t i = 0; i < sectors; ++i) {
      block.standing[i] = Standing::Unread;
      block.votes[i] = Votes();
    }
  }
  // A read that fails (three attempts) is read again up to the retries, as sectors that differ
  // are: a block holds many reads, and one failure would fail all the host asked for.
  uint32_t failures = 0;
  while (block.filled < block.count) {
    uint32_t got = 0;
    uint8_t* c2 = UsingC2() ? block.c2 + size_t{block.filled} * kC2BytesPerSector : nullptr;
    if (!stream_.ReadStream(block.data + size_t{block.filled} * kSectorBytes,
                            block.count - block.filled, c2, got)) {
      if (failures++ < retries_) continue;
      return false;
    }
    failures = 0;
    if (c2 == nullptr)
      std::memset(block.c2 + size_t{block.filled} * kC2BytesPerSector, 0,
                  size_t{got} * kC2BytesPerSector);
    if (got == 0) return false;  // the range ended early: nothing more to read
    block.filled += got;
  }
  return true;
}

bool SecureReader::Verify(Block& block) {
  for (uint32_t s = 0; s < block.count; ++s) block.standing[s] = Standing::Read;
  if (block.twice) {
    if (!SecondReading(block)) return false;
  } else {
    // Trusted C2 pointers: a sector without C2 errors is confirmed by them alone.
    for (uint32_t s = 0; s < block.count; ++s) {
      const uint8_t* bits = block.c2 + size_t{s} * kC2BytesPerSector;
      if (Flagged(bits)) {
        block.standing[s] = Standing::Differs;
        AddVote(block, s, SectorHash(block.data + size_t{s} * kSectorBytes), true);
      } else {
        block.standing[s] = Standing::ByC2;
      }
    }
  }
  if (!ReReads(block)) return false;
  if (!block.twice && UsingC2() && Misses(block) > 0) {
    // The C2 pointers this block was taken on missed an error in its re-reads: they are
    // trusted no more, what they confirmed alone before is suspicious, and this block is read
    // twice after all.
    NoteC2Miss(Misses(block), block.first);
    block.twice = true;
    for (uint32_t s = 0; s < block.count; ++s) {
      block.standing[s] = Standing::Read;
      block.votes[s] = Votes();
    }
    if (!SecondReading(block) || !ReReads(block)) return false;
  }
  Judge(block);
  block.verified = true;
  return true;
}

// A read of the stream's sectors [lo, hi), at the read offset, reaching a sector beyond each end
// so that a drive that begins up to a sector off still returns them all.
Span SecureReader::SpanFor(uint32_t lo, uint32_t hi) const {
  const int64_t from = FloorDiv(stream_.StreamByteOf(lo), kSector) - 1;
  const int64_t to = FloorDiv(stream_.StreamByteOf(hi) - 1, kSector) + 2;
  return Span{from, static_cast<uint32_t>(to - from), 0, 0};
}

// The block read again, past the drive's cache, in commands that follow one another on the
// disc without going back (no seek between them): from a sector before the block's first
// byte to two past its last, so that a drive that begins a little off still returns it all.
// A sector two commands share is put together from both, each placed by its own audio.
bool SecureReader::SecondReading(Block& block) {
  const AudioRun& run = stream_.Run();
  // A second reading that may come from the cache confirms nothing: the sectors stay in
  // doubt for the re-reads, each round of which tries again.
  const bool fromTheDisc =
      DefeatCache(reads_, stream_.Cache(), run, block.first, block.count, stream_.ScratchSpace());
  const uint32_t command = CommandSectors();
  if (!HaveWork(command)) return false;
  const uint32_t end = block.first + block.count;
  SecondPass pass;
  pass.next = block.first;
  pass.fromTheDisc = fromTheDisc;
  int64_t a = FloorDiv(stream_.StreamByteOf(block.first), kSector) - 1;
  const int64_t aEnd = FloorDiv(stream_.StreamByteOf(end) - 1, kSector) + 2;
  while (a < aEnd) {
    const auto count = static_cast<uint32_t>(std::min<int64_t>(command, aEnd - a));
    SecondPiece(block, a, count, pass);
    a += count;
  }
  for (uint32_t s = pass.next; s < end; ++s) Doubt(block, s - block.first);
  return true;
}

// A sector in doubt: its first reading is its first vote.
void SecureReader::Doubt(Block& block, uint32_t i) {
  block.standing[i] = Standing::Differs;
  AddVote(block, i, SectorHash(block.data + size_t{i} * kSectorBytes),
          Flagged(block.c2 + size_t{i} * kC2BytesPerSector));
}

// The second reading's drive sectors [a, a + count): the block's sectors they hold compared,
// the one they cut at their end kept for the next piece. A piece the disc fails is read again
// in halves; what cannot be read stays in doubt.
void SecureReader::SecondPiece(Block& block, int64_t a, uint32_t count, SecondPass& pass) {
  const AudioRun& run = stream_.Run();
  const uint32_t end = block.first + block.count;
  const int64_t pieceEnd = (a + count) * kSector;  // drive byte
  // The block's sectors whose bytes start before the piece's end: [pass.next, reach).
  uint32_t reach = pass.next;
  while (reach < end && stream_.StreamByteOf(reach) < pieceEnd) ++reach;
  if (reach == pass.next) return;
  Span span{a, count, 0, 0};
  uint8_t* c2 = UsingC2() ? workC2_ : nullptr;
  const bool read = reads_.Read(work_, span, run, kReadAttempts, ReadPurpose::Verify, c2);
  if (!read && reads_.mediumFailure() && count > 1) {
    // Split where the drive said it failed (that sector alone), or in halves.
    const int64_t bad = reads_.failingLba();
    if (bad >= a && bad < a + count) {
      if (bad > a) SecondPiece(block, a, static_cast<uint32_t>(bad - a), pass);
      SecondPiece(block, bad, 1, pass);
      if (bad + 1 < a + count)
        SecondPiece(block, bad + 1, static_cast<uint32_t>(a + count - bad - 1), pass);
    } else {
      SecondPiece(block, a, count / 2, pass);
      SecondPiece(block, a + count / 2, count - count / 2, pass);
    }
    return;
  }
  if (!read || !pass.fromTheDisc) {
    // Unread, or perhaps from the cache: the sectors that end in the piece stay in doubt.
    while (pass.next < end && stream_.StreamByteOf(pass.next + 1) <= pieceEnd)
      Doubt(block, pass.next++ - block.first);
    pass.carried = false;
    return;
  }
  const uint32_t lo = pass.next;
  const int64_t at = PlaceOnBlock(block, work_, span, lo, reach);
  const int64_t length = int64_t{count} * kSector;
  const int64_t readFrom = span.head;
  const int64_t readTo = length - span.tail;
  uint8_t sector[kSectorBytes];
  uint8_t bits[kC2BytesPerSector];
  for (uint32_t s = lo; s < reach; ++s) {
    const uint32_t i = s - block.first;
    const int64_t w = at + int64_t{s - lo} * kSector;
    const bool carried = pass.carried && s == pass.sector;
    // The sector's bytes within the disc's audio; those beyond it are silence.
    const int64_t first = stream_.StreamByteOf(s);
    const int64_t inLo = std::clamp<int64_t>(run.first * kSector - first, 0, kSector);
    const int64_t inHi = std::clamp<int64_t>(run.end * kSector - first, inLo, kSector);
    const int64_t from = carried ? std::max(inLo, pass.bytes) : inLo;
    const bool whole = from >= inHi || (w + from >= readFrom && w + inHi <= readTo);
    if (c2 != nullptr) CopyBits(bits, c2, length, w, kSector);
    const bool assembled = carried || inLo > 0 || inHi < kSector || !whole;
    if (!carried && assembled) {
      std::memset(pass.data, 0, kSectorBytes);
      std::memset(pass.bits, 0, kC2BytesPerSector);
    }
    if (!whole && s + 1 == reach && w + from >= readFrom && w + from < readTo) {
      // Cut by the piece's end: its first bytes wait for the next piece.
      const int64_t upTo = readTo - w;
      std::memcpy(pass.data + from, work_ + w + from, static_cast<size_t>(upTo - from));
      if (c2 != nullptr) OrBits(pass.bits, bits);
      pass.carried = true;
      pass.sector = s;
      pass.bytes = upTo;
      pass.next = s;
      return;
    }
    pass.carried = false;
    if (!whole) {
      Doubt(block, i);
      continue;
    }
    if (!carried && inLo == 0 && inHi == kSector) {
      // The common case: the whole sector in this piece, compared where it lies.
      CompareSector(block, i, work_ + w, c2 != nullptr ? bits : nullptr);
      continue;
    }
    if (from < inHi)
      std::memcpy(pass.data + from, work_ + w + from, static_cast<size_t>(inHi - from));
    std::memcpy(sector, pass.data, kSectorBytes);
    if (c2 != nullptr) OrBits(bits, pass.bits);
    CompareSector(block, i, sector, c2 != nullptr ? bits : nullptr);
  }
  pass.next = reach;
}

// The first reading of the block's sector i against another reading of it, bytes and C2 bits
// (null: none): two that agree confirm it; two that differ are the first two votes of its
// re-reads.
void SecureReader::CompareSector(Block& block, uint32_t i, const uint8_t* second,
                                 const uint8_t* bits) {
  const uint8_t* first = block.data + size_t{i} * kSectorBytes;
  if (UsingC2()) ++c2Compared_;
  if (std::memcmp(first, second, kSectorBytes) == 0) {
    if (block.standing[i] != Standing::Differs) block.standing[i] = Standing::Confirmed;
    return;
  }
  Doubt(block, i);
  if (Vote(block, i, second, bits)) block.standing[i] = Standing::Confirmed;
}

// The stream's sector s as a read returned it at index w of work (whose bytes [readFrom,
// readTo) the drive returned), or null when it did not return all of it. Bytes of the sector
// that the read offset places beyond the disc's audio are silence in the first reading and
// are taken as silence here (no command reads there): the sector is put together in room.
const uint8_t* SecureReader::SectorOf(uint32_t s, const uint8_t* work, int64_t w, int64_t readFrom,
                                      int64_t readTo, uint8_t* room) const {
  const AudioRun& run = stream_.Run();
  const int64_t first = stream_.StreamByteOf(s);
  const int64_t lo = std::clamp<int64_t>(run.first * kSector - first, 0, kSector);
  const int64_t hi = std::clamp<int64_t>(run.end * kSector - first, lo, kSector);
  if (lo < hi && (w + lo < readFrom || w + hi > readTo)) return nullptr;
  if (lo == 0 && hi == kSector) return work + w;
  std::memset(room, 0, kSectorBytes);
  std::memcpy(room + lo, work + w + lo, static_cast<size_t>(hi - lo));
  return room;
}

// The first reading's audio of [lo, hi) is looked for in the read, a few sectors at a time:
// the sectors just outside the stretch first where they are confirmed (a re-read's stretch is
// suspect itself), then the stretch's start, middle and end. The first place found at one
// place only is taken; where none is, the arithmetic place.
int64_t SecureReader::PlaceOnBlock(const Block& block, const uint8_t* work, const Span& span,
                                   uint32_t lo, uint32_t hi) const {
  const int64_t expected = stream_.StreamByteOf(lo) - span.lba * kSector;
  const uint32_t blockEnd = block.first + block.count;
  auto tryAt = [&](uint32_t from, uint32_t sectors, int64_t& at) {
    if (from < block.first || from + sectors > blockEnd || sectors == 0) return false;
    const int64_t known = int64_t{sectors} * kSector;
    const int64_t place = expected + int64_t{from} * kSector - int64_t{lo} * kSector;
    const Placement placed = PlaceInRead(block.data + size_t{from - block.first} * kSectorBytes,
                                         known, work, span, place, kAnchorWindowBytes);
    if (placed.kind != PlaceKind::Unique) return false;
    at = placed.at - (place - expected);
    return true;
  };
  auto confirmed = [&](uint32_t s) {
    return s >= block.first && s < blockEnd &&
           (block.standing[s - block.first] == Standing::Confirmed ||
            block.standing[s - block.first] == Standing::ByC2);
  };
  int64_t at = expected;
  if (lo > block.first && confirmed(lo - 1) && tryAt(lo - 1, 1, at)) return at;
  if (confirmed(hi) && tryAt(hi, 1, at)) return at;
  const uint32_t sectors = std::min(kPlacingSectors, hi - lo);
  const uint32_t middle = lo + (hi - lo - sectors) / 2;
  for (const uint32_t from : {lo, middle, hi - sectors})
    if (tryAt(from, sectors, at)) return at;
  return expected;
}

void SecureReader::AddVote(Block& block, uint32_t i, uint64_t hash, bool flagged) {
  Votes& votes = block.votes[i];
  Version* slot = nullptr;
  for (Version& v : votes.versions)
    if (v.reads > 0 && v.hash == hash) slot = &v;
  if (slot == nullptr) {
    // A new reading takes a free place, or that of a reading seen once.
    for (Version& v : votes.versions)
      if (v.reads == 0) {
        slot = &v;
        break;
      }
    if (slot == nullptr)
      for (Version& v : votes.versions)
        if (v.reads == 1) {
          slot = &v;
          break;
        }
    if (slot == nullptr) return;
    *slot = Version{hash, 0, 0};
  }
  ++slot->reads;
  if (!flagged) ++slot->unflagged;
}

bool SecureReader::Vote(Block& block, uint32_t i, const uint8_t* bytes, const uint8_t* c2) {
  const uint64_t hash = SectorHash(bytes);
  AddVote(block, i, hash, Flagged(c2));
  for (const Version& v : block.votes[i].versions)
    if (v.hash == hash && v.reads >= 2) {
      std::memcpy(block.data + size_t{i} * kSectorBytes, bytes, kSectorBytes);
      if (c2 != nullptr)
        std::memcpy(block.c2 + size_t{i} * kC2BytesPerSector, c2, kC2BytesPerSector);
      else
        std::memset(block.c2 + size_t{i} * kC2BytesPerSector, 0, kC2BytesPerSector);
      return true;
    }
  return false;
}

// Rounds of re-reads of the sectors still in doubt, each round past the drive's cache, until
// two reads of every sector agree or the rounds run out. Sectors in doubt a few sectors apart
// are read in one command (reading through is quicker than a seek), with a sector on either
// side; a read the disc fails (MEDIUM ERROR) is read again in halves, so that one sector that
// fails does not keep its neighbours from being read.
bool SecureReader::ReReads(Block& block) {
  const AudioRun& run = stream_.Run();
  const uint32_t command = CommandSectors();
  const uint32_t step = command - 3;
  if (!HaveWork(command)) return false;
  auto inDoubt = [&](uint32_t i) { return block.standing[i] == Standing::Differs; };
  for (uint32_t round = 0; round < retries_; ++round) {
    uint32_t lowest = block.count, highest = 0;
    for (uint32_t i = 0; i < block.count; ++i)
      if (inDoubt(i)) {
        lowest = std::min(lowest, i);
        highest = i;
      }
    if (lowest == block.count) return true;
    if (!DefeatCache(reads_, stream_.Cache(), run, block.first + lowest, highest - lowest + 1,
                     stream_.ScratchSpace()))
      return true;  // re-reads from the cache would agree with what it holds: none
    for (uint32_t i = lowest; i <= highest;) {
      if (!inDoubt(i)) {
        ++i;
        continue;
      }
      // The run: from i to the last sector in doubt that follows within kReadThroughSectors.
      uint32_t j = i + 1, last = i;
      while (j <= highest && j - i < step && j - last <= kReadThroughSectors) {
        if (inDoubt(j)) last = j;
        ++j;
      }
      ReReadRun(block, i, last + 1);
      i = last + 1;
    }
  }
  return true;
}

// One read of the block's sectors [i, j), the votes of those in doubt counted; a read the disc
// fails is tried again in halves.
void SecureReader::ReReadRun(Block& block, uint32_t i, uint32_t j) {
  const AudioRun& run = stream_.Run();
  CdarReadReport& report = reads_.report();
  const uint32_t lo = block.first + i;
  const uint32_t hi = block.first + j;
  Span span = SpanFor(lo, hi);
  uint8_t* c2 = UsingC2() ? workC2_ : nullptr;
  for (uint32_t s = i; s < j; ++s) report.reReadSectors += block.standing[s] == Standing::Differs;
  if (!reads_.Read(work_, span, run, kReadAttempts, ReadPurpose::Verify, c2)) {
    if (reads_.mediumFailure() && j - i > 1) {
      const uint32_t middle = i + (j - i) / 2;
      ReReadRun(block, i, middle);
      ReReadRun(block, middle, j);
    }
    return;
  }
  const int64_t at = PlaceOnBlock(block, work_, span, lo, hi);
  const int64_t length = int64_t{span.count} * kSector;
  uint8_t bits[kC2BytesPerSector];
  uint8_t sector[kSectorBytes];
  for (uint32_t s = lo; s < hi; ++s) {
    if (block.standing[s - block.first] != Standing::Differs) continue;
    const int64_t w = at + int64_t{s - lo} * kSector;
    const uint8_t* bytes = SectorOf(s, work_, w, span.head, length - span.tail, sector);
    if (bytes == nullptr) continue;
    if (c2 != nullptr) CopyBits(bits, c2, length, w, kSector);
    if (Vote(block, s - block.first, bytes, c2 != nullptr ? bits : nullptr))
      block.standing[s - block.first] = Standing::Confirmed;
  }
}

uint32_t SecureReader::Misses(const Block& block) const {
  uint32_t missed = 0;
  for (uint32_t i = 0; i < block.count; ++i) {
    const uint64_t agreed = block.standing[i] == Standing::Confirmed
                                ? SectorHash(block.data + size_t{i} * kSectorBytes)
                                : 0;
    uint32_t unflaggedReadings = 0;
    bool miss = false;
    for (const Version& v : block.votes[i].versions) {
      if (v.reads == 0 || v.unflagged == 0) continue;
      ++unflaggedReadings;
      if (block.standing[i] == Standing::Confirmed && v.hash != agreed) miss = true;
    }
    if (block.standing[i] == Standing::Differs && unflaggedReadings >= 2) miss = true;
    if (miss) ++missed;
  }
  return missed;
}

void SecureReader::Judge(Block& block) {
  CdarReadReport& report = reads_.report();
  uint32_t stretchFrom = 0, stretch = 0;
  for (uint32_t i = 0; i <= block.count; ++i) {
    const bool inDoubt = i < block.count && block.standing[i] == Standing::Differs;
    if (inDoubt) {
      if (stretch == 0) stretchFrom = i;
      ++stretch;
    } else if (stretch > 0) {
      ReportSuspicious(block.first + stretchFrom, stretch);
      stretch = 0;
    }
    if (i == block.count) break;
    switch (block.standing[i]) {
      case Standing::Confirmed:
        ++report.confirmedSectors;
        break;
      case Standing::ByC2:
        ++report.c2ConfirmedSectors;
        ++c2OnlySinceAudit_;
        if (c2OnlyFrom_ == CDAR_NO_LBA) c2OnlyFrom_ = block.first + i;
        break;
      default:
        break;
    }
    if (UsingC2() && Flagged(block.c2 + size_t{i} * kC2BytesPerSector)) ++report.c2ErrorSectors;
  }
  const uint32_t missed = UsingC2() ? Misses(block) : 0;
  for (uint32_t i = 0; i < block.count; ++i)
    if (block.standing[i] == Standing::Differs) block.standing[i] = Standing::Suspicious;
  if (block.twice && missed == 0) {
    c2OnlySinceAudit_ = 0;
    c2OnlyFrom_ = CDAR_NO_LBA;
  }
  if (missed > 0) NoteC2Miss(missed, block.first);
  report.c2 = c2State();
}

// C2 pointers that missed an error are never trusted again on this disc, and the sectors they
// confirmed alone since the last block read twice are suspicious: they may hold errors too.
void SecureReader::NoteC2Miss(uint32_t sectors, uint32_t before) {
  CdarReadReport& report = reads_.report();
  report.c2MissedSectors += sectors;
  c2Missed_ = true;
  // Only the range's own: what an earlier range delivered was judged with its report.
  const uint32_t from = std::max(c2OnlyFrom_, first_);
  if (c2OnlySinceAudit_ > 0 && c2OnlyFrom_ != CDAR_NO_LBA && from < before) {
    ReportSuspicious(from, before - from);
    report.c2ConfirmedSectors -= std::min(report.c2ConfirmedSectors, c2OnlySinceAudit_);
  }
  c2OnlySinceAudit_ = 0;
  c2OnlyFrom_ = CDAR_NO_LBA;
}

void SecureReader::ReportSuspicious(uint32_t lba, uint32_t sectors) {
  CdarReadReport& report = reads_.report();
  report.suspiciousSectors += sectors;
  const uint32_t k = report.suspiciousStretches;
  if (k > 0 && k <= CDAR_REPORT_POSITIONS) {
    CdarLbaSpan& last = report.suspicious[k - 1];
    if (last.startLba + last.sectors == lba) {
      last.sectors += sectors;
      return;
    }
  }
  if (k < CDAR_REPORT_POSITIONS) report.suspicious[k] = CdarLbaSpan{lba, sectors};
  ++report.suspiciousStretches;
}

}  // namespace cdareader
