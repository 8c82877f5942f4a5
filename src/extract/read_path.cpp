// The host's reads: the buffer is cut into requests of at most sectorsPerRead sectors, each
// read with overlap, aligned on the retained tail of the previous read and delivered.
#include "extract/read_path.h"

#include <algorithm>
#include <cstring>

#include "base/sector.h"

namespace cdareader {
namespace {

constexpr int64_t kSector = kSectorBytes;
constexpr int64_t kFarSectors = 10000;  // farther than any drive's cache reaches

// Bytes of [a0, a1) that lie in [b0, b1).
int64_t Common(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// A 64-bit hash of a read's bytes (FNV-1a over 8-byte words), to tell contents apart.
uint64_t ContentHash(const uint8_t* data, size_t bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 0x100000001B3ull;
  }
  for (; i < bytes; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
  return hash;
}

// Division rounded toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void ReadPath::ReleaseBuffers() {
  platform_.Free(overlap_.overlapBuffer);
  overlap_.overlapBuffer = nullptr;
  platform_.Free(overlap_.shiftBuffer);
  overlap_.shiftBuffer = nullptr;
  platform_.Free(work_);
  work_ = nullptr;
  workSectors_ = 0;
  DropReadAhead();
}

// Sectors read ahead that can no longer be delivered: the retained tail lies beyond them, so
// the stream starts afresh where the host's reads stand.
void ReadPath::DropReadAhead() {
  if (aheadSectors_ == 0) return;
  aheadSectors_ = 0;
  overlap_.retainedSectors = 0;
  retainedSilence_ = 0;
  firstReadPending_ = true;
}

// The work buffer of the host's reads, kept from one request to the next and allocated again
// only when a request needs more sectors than it holds; null when memory runs out (then no
// buffer is held).
uint8_t* ReadPath::WorkBuffer(size_t sectors) {
  if (work_ != nullptr && workSectors_ >= sectors) return work_;
  platform_.Free(work_);
  work_ = static_cast<uint8_t*>(platform_.Allocate(sectors * kSectorBytes));
  workSectors_ = work_ != nullptr ? sectors : 0;
  return work_;
}

// Both buffers go when the overlap grows: the read paths allocate them again at the new size.
void ReadPath::ReleaseOverlapBuffers() {
  ReleaseBuffers();
  overlap_.retainedSectors = 0;
  retainedSilence_ = 0;
}

bool ReadPath::HaveOverlapBuffer() {
  if (overlap_.overlapBuffer == nullptr && overlap_.overlapSectors > 0)
    overlap_.overlapBuffer =
        static_cast<uint8_t*>(platform_.Allocate(size_t{overlap_.overlapSectors} * kSectorBytes));
  return overlap_.overlapBuffer != nullptr || overlap_.overlapSectors == 0;
}

// A larger overlap buffer that keeps the retained sectors, so that the stream goes on aligned
// across the change; the shift buffer is allocated again at the new size when needed.
bool ReadPath::GrowOverlapBuffer(uint32_t sectors) {
  auto* larger = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kSectorBytes));
  if (larger == nullptr) return false;
  std::memcpy(larger, overlap_.overlapBuffer, size_t{overlap_.retainedSectors} * kSectorBytes);
  platform_.Free(overlap_.overlapBuffer);
  overlap_.overlapBuffer = larger;
  platform_.Free(overlap_.shiftBuffer);
  overlap_.shiftBuffer = nullptr;
  return true;
}

void ReadPath::Positioned() {
  const bool continues = streamLive_ && !firstReadPending_ && disc_.NextSector() == streamNext_ &&
                         readOffsetBytes_ == streamOffsetBytes_ &&
                         (overlap_.overlapSectors == 0 || overlap_.retainedSectors > 0);
  report_ = EmptyReport();
  if (continues) {
    report_.anchored = anchored_;
    return;
  }
  ResetStream();
}

void ReadPath::ResetStream() {
  aheadSectors_ = 0;
  firstReadPending_ = true;
  overlap_.retainedSectors = 0;
  retainedSilence_ = 0;
  streamLive_ = false;
  anchored_ = false;
  streamOffsetBytes_ = readOffsetBytes_;
}

int32_t ReadPath::SetReadOffset(int32_t samples) {
  if (samples < -kMaxReadOffsetSamples || samples > kMaxReadOffsetSamples) return E_INVALIDARG;
  readOffsetBytes_ = samples * 4;
  return S_OK;
}

int32_t ReadPath::GetReadReport(CdarReadReport* report) const {
  if (report == nullptr || report->size < sizeof(CdarReadReport)) return E_INVALIDARG;
  const uint32_t size = report->size;
  *report = report_;
  report->size = size;
  return S_OK;
}

int32_t ReadPath::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  if (!disc_.IsOpen()) return E_FAIL;
  if (bytesRead == nullptr) return E_INVALIDARG;  // nowhere to report what was delivered
  // A full request: the smaller of sectorsPerRead and the whole sectors that fit.
  uint32_t chunk = std::min(sectorsPerRead_, byteCount / kSectorBytes);
  *bytesRead = 0;
  if (buffer == nullptr) return E_FAIL;

  uint32_t done = 0;
  while (done < byteCount) {
    uint32_t request = std::min(chunk, (byteCount - done) / kSectorBytes);
    // The most its commands hold: with commands larger than the usual ones each reads as much
    // as it holds, however little the host asked for.
    const uint32_t command =
        commandCeiling_ > kCommandCeiling ? commandCeiling_ : request + 2 * overlap_.overlapSectors;
    const int32_t status = ReadCorrected(buffer + done, request);
    const uint32_t smaller = std::max(kCommandCeiling, commandCeiling_ / 2);
    if (status == E_FAIL && command > kCommandCeiling && smaller < commandCeiling_ &&
        smaller > 2 * overlap_.overlapSectors) {
      // Commands larger than SetReadSize allows (SetTransferSize granted them) may be more
      // than the drive or its adapter takes: the request again with commands half as large,
      // down to the usual size, which then stay. The failed request delivered and retained
      // nothing.
      commandCeiling_ = smaller;
      sectorsPerRead_ = smaller - 2 * overlap_.overlapSectors;
      chunk = std::min(sectorsPerRead_, byteCount / kSectorBytes);
      continue;
    }
    if (status != S_OK) {
      *bytesRead = done;
      return status;
    }
    done += request * kSectorBytes;
    // End of range, or a request for 0 new sectors when less than a sector of room is left.
    if (request == 0) break;
  }
  *bytesRead = done;
  return S_OK;
}

int32_t ReadPath::ReadCorrected(uint8_t* destination, uint32_t& count) {
  if (!EnterRead()) return STATUS_BUSY;
  const uint32_t ov = overlap_.overlapSectors;
  const uint32_t wanted = count;
  count = 0;
  if (!HaveOverlapBuffer()) {
    LeaveRead();
    return E_FAIL;
  }
  if (disc_.NextSector() >= disc_.rangeEnd()) {
    LeaveRead();
    return S_OK;
  }
  const uint32_t n = std::min(wanted, disc_.SectorsLeft());
  const bool first = firstReadPending_;
  // What the host gets of this request: n sectors, or fewer when sectors read ahead or a
  // stream's first read hold fewer.
  uint32_t handed = n;
  auto delivered = [&]() {
    count = handed;
    disc_.Advance(handed);
    firstReadPending_ = false;
    streamLive_ = true;
    streamNext_ = disc_.NextSector();
  };

  if (aheadSectors_ > 0) {
    // Sectors the last command read beyond what the host asked for, aligned and checked as
    // its others were: delivered from the work buffer without a command.
    handed = std::min(n, aheadSectors_);
    std::memcpy(destination, work_ + size_t{aheadFrom_} * kSectorBytes,
                size_t{handed} * kSectorBytes);
    aheadFrom_ += handed;
    aheadSectors_ -= handed;
    delivered();
    LeaveRead();
    return S_OK;
  }

  if (!first && ov > 0 && n == disc_.SectorsLeft() && overlap_.retainedSectors >= n) {
    // Every sector left in the range is already held in the overlap: delivered without a
    // command. The rest of what is held stays, for a range that continues the stream.
    const int64_t bytes = n * kSector;
    const int64_t held = overlap_.retainedSectors * kSector;
    std::memcpy(destination, overlap_.overlapBuffer, static_cast<size_t>(bytes));
    report_.zeroFilledBytes +=
        static_cast<uint32_t>(Common(0, bytes, held - retainedSilence_, held));
    std::memmove(overlap_.overlapBuffer, overlap_.overlapBuffer + bytes,
                 static_cast<size_t>(held - bytes));
    overlap_.retainedSectors -= n;
    retainedSilence_ = static_cast<uint32_t>(
        std::min<int64_t>(retainedSilence_, overlap_.retainedSectors * kSector));
    delivered();
    LeaveRead();
    return S_OK;
  }

  // The read offset moves every read by whole sectors and a remainder of bytes. With overlap
  // the remainder is applied to the stream's first read and carried on by the alignment;
  // without, to every read. Either way one more sector is read to cover it.
  const int64_t sectors = FloorDiv(streamOffsetBytes_, kSector);
  const auto rest = static_cast<uint32_t>(streamOffsetBytes_ - sectors * kSector);
  const uint32_t extra = (first || ov == 0) && rest > 0 ? 1 : 0;
  // With commands larger than the usual ones (SetTransferSize), each reads all the new
  // sectors it holds, and those the host did not ask for wait in the work buffer for its next
  // requests. A stream's first read keeps to the usual size: it is read until reads agree.
  uint32_t fresh = n;
  if (commandCeiling_ > kCommandCeiling) {
    fresh = first ? std::min(n, std::max(1u, kCommandCeiling - 2 * ov))
                  : std::min(sectorsPerRead_, disc_.SectorsLeft());
    handed = std::min(n, fresh);
  }
  Span span{int64_t{disc_.NextSector()} + sectors, fresh + (first ? ov : 2 * ov) + extra, 0, 0};
  // Without overlap or offset the drive reads straight into the host's buffer.
  const bool direct = ov == 0 && rest == 0 && fresh <= n;
  uint8_t* work = destination;
  if (!direct) {
    // Of the size of a later full request, whichever this one is, so that the buffer serves
    // every request of the stream.
    const size_t sectors = std::max(span.count, std::max(fresh, sectorsPerRead_) + 2 * ov + extra);
    work = WorkBuffer(sectors);
    if (work == nullptr) {
      LeaveRead();
      return E_FAIL;
    }
  }
  bool read;
  if (first) {
    read = ReadFirst(work, span, fresh, rest);
  } else if (ov == 0) {
    // Nothing to align on: delivered as read, which verifies nothing.
    read = ReadSpan(work, span);
    if (read) {
      if (rest > 0) std::memmove(work, work + rest, size_t{fresh} * kSectorBytes);
      CountFill(span, rest, fresh, 0);
      if (report_.unverifiedJoins++ == 0) report_.firstUnverifiedLba = disc_.NextSector();
    }
  } else {
    read = ReadJoined(work, span, fresh);
  }
  if (read && !direct) std::memcpy(destination, work, size_t{handed} * kSectorBytes);
  if (read && fresh > handed) {
    aheadFrom_ = handed;
    aheadSectors_ = fresh - handed;
  }
  if (read) delivered();
  LeaveRead();
  return read ? S_OK : E_FAIL;
}

// Reads what the drive can of a span: up to the end of the audio the range lies in, and from
// LBA 0 on. Where a read offset reaches past those ends (the disc's lead-out, track 1's first
// pregap before LBA 0), a read first tries them once, which drives that can read there
// deliver; a drive that refuses gets the read again without them, and their bytes are silence.
bool ReadPath::ReadSpan(uint8_t* work, Span& span) {
  const int64_t end = span.lba + span.count;
  const int64_t within = std::min<int64_t>(end, disc_.readLimit());
  const int64_t beyond = std::min<int64_t>(end, disc_.overreadLimit());
  const int64_t wide = std::max<int64_t>(span.lba, -int64_t{kLbaOffsetFrames});
  const int64_t narrow = std::clamp<int64_t>(span.lba, 0, end);
  // Reads [from, to) into its place in work, the rest silence.
  auto read = [&](int64_t from, int64_t to, int attempts) {
    to = std::max(from, to);
    // A request for 0 sectors is sent as it is, as the host's reads always have.
    if (to == from && span.count != 0) attempts = 0;
    for (int i = 0; i < attempts; ++i) {
      ++report_.readCommands;
      if (commands_.ReadSectors(disc_.driveLetter(), work + (from - span.lba) * kSector,
                                static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)))
        break;
      ++report_.failedCommands;
      if (i + 1 == attempts) return false;
    }
    span.head = static_cast<uint32_t>((from - span.lba) * kSector);
    span.tail = static_cast<uint32_t>((end - to) * kSector);
    std::memset(work, 0, span.head);
    std::memset(work + (to - span.lba) * kSector, 0, span.tail);
    return true;
  };
  if ((wide < narrow || beyond > within) && read(wide, beyond, 1)) return true;
  return read(narrow, within, kReadAttempts);
}

void ReadPath::DefeatCache(int64_t lba) {
  const int64_t last = int64_t{disc_.readLimit()} - 1;
  const int64_t target = std::clamp<int64_t>(
      lba > kFarSectors ? lba - kFarSectors : lba + kFarSectors, 0, std::max<int64_t>(last, 0));
  uint8_t sector[kSectorBytes];
  ++report_.readCommands;
  if (!commands_.ReadSectors(disc_.driveLetter(), sector, static_cast<uint32_t>(target), 1))
    ++report_.failedCommands;
}

// Reads the request until kAnchorAgreement reads return the same bytes, with the drive's
// cache defeated before each repetition; when no content is read that often, the one read
// most often (the first of them on a tie) is kept and the stream is not anchored. Then the
// offset's remainder is applied and the tail retained. Contents are told apart by a hash, and
// only the one read most often so far is kept (compared byte for byte with each read that
// hashes alike), so a drive whose every read differs costs one copy, not one per read.
bool ReadPath::ReadFirst(uint8_t* work, Span& span, uint32_t n, uint32_t shiftBytes) {
  const size_t bytes = size_t{span.count} * kSectorBytes;
  if (!ReadSpan(work, span)) return false;
  uint64_t hashes[kAnchorReads] = {};
  int agreeing[kAnchorReads] = {};
  int distinct = 0;
  int chosen = -1;
  uint8_t* kept = nullptr;  // the content of chosen
  bool anchored = false;
  for (int read = 0; read < kAnchorReads && bytes > 0; ++read) {
    if (read > 0) {
      DefeatCache(span.lba);
      ++report_.reReads;
      if (!ReadSpan(work, span)) break;
    }
    const uint64_t hash = ContentHash(work, bytes);
    int same = 0;
    while (same < distinct &&
           (hashes[same] != hash || (same == chosen && std::memcmp(kept, work, bytes) != 0)))
      ++same;
    if (same == distinct) hashes[distinct++] = hash;
    ++agreeing[same];
    if (chosen < 0 || agreeing[same] > agreeing[chosen] ||
        (agreeing[same] == agreeing[chosen] && same < chosen)) {
      if (kept == nullptr) kept = static_cast<uint8_t*>(platform_.Allocate(bytes));
      if (kept == nullptr) break;
      std::memcpy(kept, work, bytes);
      chosen = same;
    }
    if (agreeing[chosen] >= kAnchorAgreement) {
      anchored = true;
      break;
    }
  }
  if (kept != nullptr) std::memcpy(work, kept, bytes);
  platform_.Free(kept);
  anchored_ = anchored;
  report_.anchored = anchored;

  if (shiftBytes > 0) {
    Realign(overlap_, work, static_cast<int32_t>(shiftBytes), n, span.count);
  } else {
    RetainTail(overlap_, work, n, span.count);
  }
  CountFill(span, shiftBytes, n, int64_t{n} * kSector + shiftBytes);
  return true;
}

// Aligns a later read on the retained tail; a read in which the tail is not found is read
// again (after defeating the drive's cache) up to kVerifyReReads times, and then delivered as
// read and counted as an unverified join.
bool ReadPath::ReadJoined(uint8_t* work, Span& span, uint32_t n) {
  for (int reRead = 0;; ++reRead) {
    if (!ReadSpan(work, span)) return false;
    const OverlapMatch match = FindOverlapMatch(overlap_, work, span.count);
    if (match.found || reRead == kVerifyReReads) {
      const int64_t held = overlap_.retainedSectors * kSector;
      const int64_t offset = match.found ? match.offset : 0;
      // A late read's first bytes come from the retained ones: count their silence.
      if (offset < 0)
        report_.zeroFilledBytes +=
            static_cast<uint32_t>(Common(0, -offset, held - retainedSilence_, held));
      if (!AlignOnMatch(overlap_, platform_, work, n, span.count, match)) return false;
      if (!match.found && report_.unverifiedJoins++ == 0)
        report_.firstUnverifiedLba = disc_.NextSector();
      CountFill(span, offset, n, int64_t{n} * kSector + offset);
      return true;
    }
    DefeatCache(span.lba);
    ++report_.reReads;
  }
}

void ReadPath::CountFill(const Span& span, int64_t from, uint32_t n, int64_t retainedFrom) {
  const int64_t length = int64_t{span.count} * kSector;
  const int64_t silenceFrom = length - span.tail;
  const int64_t start = std::max<int64_t>(from, 0);
  const int64_t end = from + int64_t{n} * kSector;
  // Bytes past the end of the read are delivered as silence too.
  const int64_t beyond = std::max<int64_t>(0, end - length);
  report_.zeroFilledBytes += static_cast<uint32_t>(
      Common(start, end, 0, span.head) + Common(start, end, silenceFrom, length) + beyond);
  const int64_t held = overlap_.retainedSectors * kSector;
  retainedSilence_ =
      static_cast<uint32_t>(Common(retainedFrom, retainedFrom + held, silenceFrom, length) +
                            std::max<int64_t>(0, retainedFrom + held - length));
}

}  // namespace cdareader
