// Secure mode: every sector confirmed before it is delivered. The range is read in blocks of
// a few thousand sectors: first as the stream reads it (placed and joined as in burst mode),
// then again from the disc (past the drive's cache: for a cache of recent sectors the next
// block's first reading comes in between), each second read placed on the first by its
// audio and compared sector by sector. Sectors that differ, and those the drive's C2 error
// pointers flag, are read again up to the retries, each round past the cache, until two reads
// agree; the rest are suspicious. Once the C2 pointers have agreed with compared reads on
// enough of the disc, a sector without C2 errors needs no second read; one block in 32 is
// still read twice, and a C2 pointer that misses an error is never trusted again on the disc.
#pragma once

#include <cstdint>

#include "cdareader/cdareader.h"
#include "extract/cache_probe.h"
#include "extract/drive_reads.h"
#include "platform/platform.h"

namespace cdareader {

// What secure mode reads through: the host's read path's stream and what it knows.
class StreamSource {
 public:
  // The stream's next sectors: up to n at its position, placed and joined, into destination
  // (and their C2 bits into c2 when not null); handed gets those delivered. False when a
  // read failed.
  virtual bool ReadStream(uint8_t* destination, uint32_t n, uint8_t* c2, uint32_t& handed) = 0;
  virtual const AudioRun& Run() const = 0;
  virtual const CacheModel& Cache() = 0;
  virtual Scratch ScratchSpace() = 0;
  virtual uint32_t CommandSectors() const = 0;
  virtual uint32_t StreamOverlap() const = 0;
  // The drive's byte the stream's byte at the start of sector s stands for.
  virtual int64_t StreamByteOf(uint32_t sector) const = 0;
  // Probes the drive's cache, once per disc, before anything is sized by it.
  virtual void ProbeOnce() = 0;

 protected:
  ~StreamSource() = default;
};

// Sectors of a block; a cache of recent sectors makes them more, so that the next block's
// first reading empties it of this one.
constexpr uint32_t kSecureBlockSectors = 2048;
// Compared sectors after which C2 pointers that missed nothing are trusted: a minute.
constexpr uint32_t kC2TrustSectors = 4500;
// With trusted C2 pointers, one block in this many is still read twice.
constexpr uint32_t kC2AuditEvery = 32;

class SecureReader {
 public:
  SecureReader(StreamSource& stream, DriveReads& reads, Platform& platform)
      : stream_(stream), reads_(reads), platform_(platform) {}
  ~SecureReader() { Release(); }
  SecureReader(const SecureReader&) = delete;
  SecureReader& operator=(const SecureReader&) = delete;

  // A range [first, end) read in secure mode, with retries rounds of re-reads, using the C2
  // pointers where the drive has them and useC2 allows.
  void Begin(uint32_t first, uint32_t end, uint32_t retries, bool useC2);
  // Delivers up to n confirmed sectors from sector next on into destination (their C2 bits to
  // c2 when not null): handed gets those delivered. False when a read failed or memory ran
  // out; the sectors not handed are read again at the next call.
  bool Deliver(uint8_t* destination, uint32_t next, uint32_t n, uint8_t* c2, uint32_t& handed);
  // A new disc: the C2 pointers are to be judged again.
  void NewDisc();
  // The range's secure reading ends (a new range that does not go on with the stream).
  void End();
  // A range positioned at sector first, within what the blocks hold, to the same end: it goes
  // on with them, their suspicious sectors from first on reported again in its report. False
  // when it cannot (then End and Begin).
  bool Resume(uint32_t first, uint32_t end);
  void Release();

  uint32_t c2State() const;

 private:
  // A sector's standing in a block.
  enum class Standing : uint8_t { Unread, Read, Confirmed, ByC2, Differs, Suspicious };
  // One reading of a sector that differed: its bytes' hash, how many reads gave it, and how
  // many of those carried no C2 flag.
  struct Version {
    uint64_t hash = 0;
    uint16_t reads = 0;
    uint16_t unflagged = 0;
  };
  static constexpr int kVersions = 6;
  struct Votes {
    Version versions[kVersions];
  };
  struct Block {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t filled = 0;    // sectors of the first reading done
    uint32_t room = 0;      // sectors the buffers hold
    bool twice = false;     // read a second time (untrusted C2, or an audit)
    bool verified = false;  // the second reading and the re-reads are done
    uint8_t* data = nullptr;
    uint8_t* c2 = nullptr;
    Standing* standing = nullptr;
    Votes* votes = nullptr;
  };

  bool Allocate(Block& block, uint32_t sectors);
  void Free(Block& block);
  bool HaveWork(uint32_t sectors);
  // Reads the block's sectors as the stream reads them.
  bool FirstReading(Block& block);
  // Reads the block again and compares (or takes trusted C2 pointers), then re-reads the
  // sectors in doubt and judges.
  bool Verify(Block& block);
  bool SecondReading(Block& block);
  // Where the second reading of a block stands: the first sector not compared yet, and the
  // first bytes (and their C2 bits) of it when the piece before cut it.
  struct SecondPass {
    uint32_t next = 0;
    bool carried = false;
    uint32_t sector = 0;
    int64_t bytes = 0;
    bool fromTheDisc = true;
    uint8_t data[kSectorBytes];
    uint8_t bits[kC2BytesPerSector];
  };
  void SecondPiece(Block& block, int64_t a, uint32_t count, SecondPass& pass);
  void CompareSector(Block& block, uint32_t i, const uint8_t* second, const uint8_t* bits);
  void Doubt(Block& block, uint32_t i);
  Span SpanFor(uint32_t lo, uint32_t hi) const;
  const uint8_t* SectorOf(uint32_t s, const uint8_t* work, int64_t w, int64_t readFrom,
                          int64_t readTo, uint8_t* room) const;
  bool ReReads(Block& block);
  void ReReadRun(Block& block, uint32_t i, uint32_t j);
  // Where the first reading's byte of sector lo lies in a read of span: by its audio where
  // that is found at one place, else by arithmetic.
  int64_t PlaceOnBlock(const Block& block, const uint8_t* work, const Span& span, uint32_t lo,
                       uint32_t hi) const;
  // A reading of the block's sector i: counted; Vote also says whether it made two agree (and
  // then keeps its bytes and C2 bits as the sector's).
  void AddVote(Block& block, uint32_t i, uint64_t hash, bool flagged);
  bool Vote(Block& block, uint32_t i, const uint8_t* bytes, const uint8_t* c2);
  // The block's sectors whose readings show the C2 pointers missed an error: a reading that
  // differs from the one two reads agreed on, with no C2 flag; or two unflagged readings of a
  // sector no two agreed on.
  uint32_t Misses(const Block& block) const;
  void Judge(Block& block);
  void ReportSuspicious(uint32_t lba, uint32_t sectors);
  // missed sectors of a block that starts at before.
  void NoteC2Miss(uint32_t sectors, uint32_t before);
  uint32_t BlockSectors();
  // The next block's first reading comes before a block's second: for caches of recent
  // sectors.
  bool Lagging();
  bool UsingC2() const;
  uint32_t CommandSectors() const;  // at least 4

  StreamSource& stream_;
  DriveReads& reads_;
  Platform& platform_;
  uint32_t first_ = 0, end_ = 0;  // the range
  uint32_t retries_ = 0;
  bool useC2_ = false;
  Block blocks_[2];  // the block being delivered, and the next one read ahead
  int current_ = 0;
  uint32_t readTo_ = 0;  // the first sector the stream has not read into a block
  uint8_t* work_ = nullptr;
  uint8_t* workC2_ = nullptr;
  uint32_t workSectors_ = 0;
  // The C2 pointers on this disc.
  uint32_t c2Compared_ = 0;
  bool c2Missed_ = false;
  uint32_t blocksSinceAudit_ = 0;
  uint32_t c2OnlySinceAudit_ = 0;  // sectors confirmed by C2 alone since the last audit
  uint32_t c2OnlyFrom_ = CDAR_NO_LBA;
};

}  // namespace cdareader
