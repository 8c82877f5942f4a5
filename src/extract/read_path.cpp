// The host's reads: the buffer is cut into requests of at most sectorsPerRead sectors; each is
// planned, read, placed, delivered with its tail retained, and counted, each step in a
// function of its own below.
#include "extract/read_path.h"

#include <algorithm>
#include <cstring>

#include "base/sector.h"
#include "extract/c2_bits.h"

namespace cdareader {
namespace {

constexpr int64_t kSector = kSectorBytes;
// The probe's and the cache defeat's reads, the anchoring group's, and a first read read again.
constexpr uint32_t kScratchSectors = kCommandCeiling + 1;
// A stream whose place could not be told by a vote (its audio tells places apart nowhere) is
// not voted on again before this many more sectors.
constexpr uint32_t kVoteAgainSectors = 75;

}  // namespace

CdarReadReport ReadPath::EmptyReport() const {
  CdarReadReport report = {};
  report.size = sizeof report;
  report.firstUnverifiedLba = CDAR_NO_LBA;
  report.cacheKind = drive_.probed && drive_.cache.timed ? static_cast<uint32_t>(drive_.cache.kind)
                                                         : CDAR_CACHE_UNKNOWN;
  report.cacheSectors = drive_.probed ? drive_.cache.sectors : 0;
  report.readAheadSectors = drive_.probed ? drive_.cache.readAhead : 0;
  report.jitter = drive_.jitter == JitterRecord::Accurate  ? CDAR_JITTER_ACCURATE
                  : drive_.jitter == JitterRecord::Jitters ? CDAR_JITTER_SEEN
                                                           : CDAR_JITTER_UNKNOWN;
  report.secure = mode_ & CDAR_READ_SECURE;
  report.c2 = secure_.c2State();
  return report;
}

void ReadPath::DescribeDrive(CdarDriveInfo& info) const {
  const CdarReadReport known = EmptyReport();
  info.cacheKind = known.cacheKind;
  info.cacheSectors = known.cacheSectors;
  info.readAheadSectors = known.readAheadSectors;
  info.jitter = known.jitter;
  info.c2 = known.c2;
}

void ReadPath::ReleaseBuffers() {
  platform_.Free(overlap_.overlapBuffer);
  overlap_.overlapBuffer = nullptr;
  platform_.Free(overlap_.shiftBuffer);
  overlap_.shiftBuffer = nullptr;
  platform_.Free(work_);
  work_ = nullptr;
  platform_.Free(workC2_);
  workC2_ = nullptr;
  workSectors_ = 0;
  platform_.Free(scratch_);
  scratch_ = nullptr;
  platform_.Free(c2Map_);
  c2Map_ = nullptr;
  c2MapRoom_ = c2MapSectors_ = 0;
  secure_.Release();
  if (aheadSectors_ > 0) {
    // Sectors read ahead that can no longer be delivered: the stream starts afresh where the
    // host's reads stand.
    aheadSectors_ = 0;
    overlap_.retainedSectors = 0;
    retainedFill_ = {};
    firstReadPending_ = true;
  }
}

// The work buffer of the host's reads, kept from one request to the next and allocated again
// only when a request needs more sectors than it holds (its C2 bits beside it); null when
// memory runs out (then no buffer is held).
uint8_t* ReadPath::WorkBuffer(size_t sectors, bool c2) {
  if (work_ != nullptr && workSectors_ >= sectors && (!c2 || workC2_ != nullptr)) return work_;
  if (work_ == nullptr || workSectors_ < sectors) {
    platform_.Free(work_);
    platform_.Free(workC2_);
    workC2_ = nullptr;
    work_ = static_cast<uint8_t*>(platform_.Allocate(sectors * kSectorBytes));
    workSectors_ = work_ != nullptr ? sectors : 0;
  }
  if (work_ != nullptr && c2 && workC2_ == nullptr) {
    workC2_ = static_cast<uint8_t*>(platform_.Allocate(workSectors_ * kC2BytesPerSector));
    if (workC2_ == nullptr) return nullptr;
  }
  return work_;
}

bool ReadPath::HaveScratch() {
  if (scratch_ == nullptr)
    scratch_ = static_cast<uint8_t*>(platform_.Allocate(size_t{kScratchSectors} * kSectorBytes));
  return scratch_ != nullptr;
}

// Their reads are of the usual size, which every transport and drive takes.
Scratch ReadPath::ScratchSpace() {
  if (!HaveScratch()) return {nullptr, 0};
  return {scratch_, kCommandCeiling};
}

const CacheModel& ReadPath::Cache() { return drive_.cache; }

// Both buffers go when the overlap grows: the read paths allocate them again at the new size.
void ReadPath::ReleaseOverlapBuffers() {
  platform_.Free(overlap_.overlapBuffer);
  overlap_.overlapBuffer = nullptr;
  platform_.Free(overlap_.shiftBuffer);
  overlap_.shiftBuffer = nullptr;
  overlap_.retainedSectors = 0;
  retainedFill_ = {};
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

void ReadPath::UpdateRun() { run_ = AudioRun{disc_.readStart(), disc_.readLimit()}; }

void ReadPath::Positioned() {
  const bool continues = position_.Continues(disc_.NextSector()) && !firstReadPending_ &&
                         (overlap_.overlapSectors == 0 || overlap_.retainedSectors > 0);
  const bool wasSecure = (mode_ & CDAR_READ_SECURE) != 0;
  mode_ = nextMode_;
  retries_ = nextRetries_;
  report_ = EmptyReport();
  UpdateRun();
  // A range that begins where the host stopped, inside what secure reading holds (its stream
  // read ahead of the host), goes on with it.
  if (wasSecure && (mode_ & CDAR_READ_SECURE) && retries_ == secureRetries_ &&
      secure_.Resume(disc_.NextSector(), disc_.rangeEnd())) {
    report_.anchored = proof_.anchored();
    return;
  }
  secure_.End();
  if (continues) {
    proof_.NewRange(disc_.NextSector());
    report_.anchored = proof_.anchored();
  } else {
    aheadSectors_ = 0;
    firstReadPending_ = true;
    overlap_.retainedSectors = 0;
    retainedFill_ = {};
    position_.Fresh();
    proof_.Fresh(disc_.NextSector());
  }
  streamStart_ = continues ? streamStart_ : disc_.NextSector();
  streamAt_ = disc_.NextSector();
  if (mode_ & CDAR_READ_SECURE) {
    secure_.Begin(disc_.NextSector(), disc_.rangeEnd(), retries_, !(mode_ & CDAR_READ_NO_C2));
    secureRetries_ = retries_;
  }
}

void ReadPath::ResetStream() {
  aheadSectors_ = 0;
  firstReadPending_ = true;
  overlap_.retainedSectors = 0;
  retainedFill_ = {};
  position_.Fresh();
  position_.Drop();
  proof_.Fresh(0);
  shortCommand_ = 0;
  drive_ = DriveRecord();
  reads_.NewDisc();
  secure_.End();
  secure_.NewDisc();
}

int32_t ReadPath::SetReadOffset(int32_t samples) {
  if (samples < -kMaxReadOffsetSamples || samples > kMaxReadOffsetSamples) return E_INVALIDARG;
  position_.SetOffset(samples * 4);
  return S_OK;
}

int32_t ReadPath::SetReadMode(uint32_t mode, uint32_t retries) {
  if ((mode & ~(CDAR_READ_SECURE | CDAR_READ_NO_C2)) != 0 || retries > CDAR_MAX_RETRIES)
    return E_INVALIDARG;
  if (!(mode & CDAR_READ_SECURE) && (mode & CDAR_READ_NO_C2)) return E_INVALIDARG;
  nextMode_ = mode;
  nextRetries_ = retries;
  return S_OK;
}

// A host built against the first header passes the first report's size, and gets that part.
int32_t ReadPath::GetReadReport(CdarReadReport* report) const {
  if (report == nullptr || report->size < CDAR_READ_REPORT_V1_SIZE) return E_INVALIDARG;
  const uint32_t size = std::min<uint32_t>(report->size, sizeof(CdarReadReport));
  std::memcpy(report, &report_, size);
  report->size = size;
  return S_OK;
}

int32_t ReadPath::GetC2Map(uint8_t* map, uint32_t bytes, uint32_t* sectors) const {
  if (sectors == nullptr) return E_INVALIDARG;
  *sectors = c2MapSectors_;
  const uint64_t need = uint64_t{c2MapSectors_} * kC2BytesPerSector;
  if (need > 0 && (map == nullptr || bytes < need)) return CDAR_E_INSUFFICIENT_BUFFER;
  if (need > 0) std::memcpy(map, c2Map_, static_cast<size_t>(need));
  return S_OK;
}

// Keeps the C2 bits of sectors delivered by the current ReadAudio (append) or starts over. The
// map describes the whole of what one ReadAudio delivered or nothing: sectors delivered without
// bits (a drive that stopped giving them), or bits that could not be kept, drop it.
void ReadPath::KeepC2(const uint8_t* c2, uint32_t sectors, bool append) {
  if (!append) {
    c2MapSectors_ = 0;
    c2MapWhole_ = true;
    return;
  }
  if (sectors == 0 || !c2MapWhole_) return;
  if (c2 == nullptr) {
    c2MapSectors_ = 0;
    c2MapWhole_ = false;
    return;
  }
  const uint32_t need = c2MapSectors_ + sectors;
  if (need > c2MapRoom_) {
    const uint32_t room = std::max(need, 2 * c2MapRoom_);
    auto* larger = static_cast<uint8_t*>(platform_.Allocate(size_t{room} * kC2BytesPerSector));
    if (larger == nullptr) {
      c2MapSectors_ = 0;
      c2MapWhole_ = false;
      return;
    }
    if (c2Map_ != nullptr) std::memcpy(larger, c2Map_, size_t{c2MapSectors_} * kC2BytesPerSector);
    platform_.Free(c2Map_);
    c2Map_ = larger;
    c2MapRoom_ = room;
  }
  std::memcpy(c2Map_ + size_t{c2MapSectors_} * kC2BytesPerSector, c2,
              size_t{sectors} * kC2BytesPerSector);
  c2MapSectors_ = need;
}

int32_t ReadPath::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  if (!disc_.IsOpen()) return E_FAIL;
  if (bytesRead == nullptr) return E_INVALIDARG;  // nowhere to report what was delivered
  // A full request: the smaller of sectorsPerRead and the whole sectors that fit.
  uint32_t chunk = std::min(sectorsPerRead_, byteCount / kSectorBytes);
  *bytesRead = 0;
  if (buffer == nullptr) return E_FAIL;
  KeepC2(nullptr, 0, false);

  uint32_t done = 0;
  while (done < byteCount) {
    uint32_t request = std::min(chunk, (byteCount - done) / kSectorBytes);
    // The most its commands hold: with commands larger than the usual ones each reads as much
    // as it holds, however little the host asked for.
    const uint32_t command =
        commandCeiling_ > kCommandCeiling ? commandCeiling_ : request + 2 * overlap_.overlapSectors;
    const int32_t status = ReadCorrected(buffer + done, request);
    const uint32_t smaller = std::max(kCommandCeiling, commandCeiling_ / 2);
    // A disc that failed a read (MEDIUM ERROR) says nothing of the size: the size in force
    // stays.
    if (status == E_FAIL && command > kCommandCeiling && smaller < commandCeiling_ &&
        smaller > 2 * overlap_.overlapSectors && !reads_.mediumFailure()) {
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
  // The C2 bits of what is delivered, for GetC2Map: secure mode reads them where it can.
  const bool secure = (mode_ & CDAR_READ_SECURE) != 0;
  uint8_t* c2 = nullptr;
  if (secure && reads_.C2Available() && !(mode_ & CDAR_READ_NO_C2)) {
    c2 = static_cast<uint8_t*>(platform_.Allocate(std::max<size_t>(1, n) * kC2BytesPerSector));
    if (c2 == nullptr) {
      LeaveRead();
      return E_FAIL;
    }
  }
  uint32_t handed = 0;
  bool read;
  if (secure) {
    read = secure_.Deliver(destination, disc_.NextSector(), n, c2, handed);
  } else {
    streamAt_ = disc_.NextSector();
    read = ReadStream(destination, n, nullptr, handed);
  }
  if (read) {
    count = handed;
    disc_.Advance(handed);
    KeepC2(c2, handed, true);
  }
  platform_.Free(c2);
  LeaveRead();
  return read ? S_OK : E_FAIL;
}

uint32_t ReadPath::DeliverAhead(uint8_t* destination, uint32_t n, uint8_t* c2) {
  const uint32_t handed = std::min(n, aheadSectors_);
  report_.zeroFilledBytes +=
      CopyPlaced(destination, work_, aheadSpan_, aheadAt_, 0, int64_t{handed} * kSector);
  if (c2 != nullptr)
    for (uint32_t s = 0; s < handed; ++s)
      CopyBits(c2 + size_t{s} * kC2BytesPerSector, workC2_, int64_t{aheadSpan_.count} * kSector,
               aheadAt_ + int64_t{s} * kSector, kSector);
  aheadAt_ += int64_t{handed} * kSector;
  aheadSectors_ -= handed;
  return handed;
}

// Every sector left in the range is already held in the overlap: delivered without a command.
// The rest of what is held stays, for a range that continues the stream.
uint32_t ReadPath::DeliverRetained(uint8_t* destination, uint32_t n) {
  const int64_t bytes = int64_t{n} * kSector;
  const int64_t held = int64_t{overlap_.retainedSectors} * kSector;
  std::memcpy(destination, overlap_.overlapBuffer, static_cast<size_t>(bytes));
  const int64_t headFill = std::min<int64_t>(retainedFill_.head, bytes);
  const int64_t tailFrom = held - retainedFill_.tail;
  report_.zeroFilledBytes +=
      static_cast<uint32_t>(headFill + std::max<int64_t>(0, bytes - std::max(tailFrom, headFill)));
  std::memmove(overlap_.overlapBuffer, overlap_.overlapBuffer + bytes,
               static_cast<size_t>(held - bytes));
  overlap_.retainedSectors -= n;
  retainedFill_.head = static_cast<uint32_t>(std::max<int64_t>(0, retainedFill_.head - bytes));
  retainedFill_.tail = static_cast<uint32_t>(std::min<int64_t>(retainedFill_.tail, held - bytes));
  return n;
}

// The steps of one request: deliver what is read already; else plan the read, read it and
// place it (a stream's first read by arithmetic and a vote, later ones on the retained tail),
// deliver, retain the tail, and keep what a large command read beyond the request.
bool ReadPath::ReadStream(uint8_t* destination, uint32_t n, uint8_t* c2, uint32_t& handed) {
  handed = 0;
  const uint32_t end = disc_.rangeEnd();
  const uint32_t left = streamAt_ < end ? end - streamAt_ : 0;
  n = std::min(n, left);
  auto delivered = [&](uint32_t sectors) {
    handed = sectors;
    NoteDelivered(destination, size_t{sectors} * kSectorBytes);
    streamAt_ += sectors;
    firstReadPending_ = false;
    position_.Delivered(streamAt_);
    // A stretch of the range not proven by its end is counted in this range's report.
    if (streamAt_ == end) CountRestart(proof_.RangeEnds(end));
    return true;
  };
  if (aheadSectors_ > 0) return delivered(DeliverAhead(destination, n, c2));

  const uint32_t ov = overlap_.overlapSectors;
  // A stream whose retained tail was lost (an overlap raised without memory) starts again.
  const bool first = firstReadPending_ || (ov > 0 && overlap_.retainedSectors == 0);
  if (first && !firstReadPending_) CountRestart(streamAt_);
  if (!first && ov > 0 && c2 == nullptr && n == left && overlap_.retainedSectors >= n &&
      (overlap_.retainedSectors > n || end == run_.end)) {
    // A range that ends inside the audio keeps a retained sector for the range that may go on
    // with the stream; it is read, not drained.
    return delivered(DeliverRetained(destination, n));
  }

  // With commands larger than the usual ones (SetTransferSize), each reads all the new
  // sectors it holds, and those the host did not ask for wait in the work buffer for its next
  // requests. No command holds more than the size in force (SetReadSize's, or what
  // SetTransferSize granted), C2 bits taking their room. A stream's first read holds the
  // usual size, which every transport carries, whatever the size in force: it is voted on by
  // reads of that size that share its sectors, needs room for them even at LBA 0, and may
  // be read again in their place.
  uint32_t fresh = n;
  Span span;
  int64_t at = 0;
  bool direct = false;
  uint8_t* work = destination;
  uint8_t* readC2 = nullptr;
  for (;;) {
    uint32_t command = std::max(commandCeiling_, sectorsPerRead_ + 2 * ov);
    if (c2 != nullptr) command = std::max(2 * ov + 1, command * kSectorBytes / kSectorWithC2);
    const uint32_t usual = c2 != nullptr ? std::min(command, kCommandCeiling) : kCommandCeiling;
    uint32_t limit = std::max(first ? usual : command, 2 * ov + 1);
    if (shortCommand_ > 0) limit = std::max(std::min(limit, shortCommand_), 2 * ov + 1);
    fresh = n;
    if (first)
      fresh = std::min(left, std::max(n, limit - 2 * ov));
    else if (commandCeiling_ > kCommandCeiling || c2 != nullptr)
      fresh = std::min({sectorsPerRead_, left, limit - 2 * ov});
    if (n > 0) fresh = std::max(fresh, 1u);
    // Every read reaches past the tail it retains, so that a drive that began early still
    // returns the whole tail.
    span = position_.Plan(streamAt_, fresh, ov, true);
    if (span.count > limit && fresh > 1) {
      fresh -= std::min(fresh - 1, span.count - limit);
      span = position_.Plan(streamAt_, fresh, ov, true);
    }
    const int64_t expected = position_.Expected(span, streamAt_);
    // Without overlap or offset the drive reads straight into the host's buffer.
    direct = ov == 0 && expected == 0 && fresh <= n && c2 == nullptr;
    work = destination;
    if (!direct) {
      // Of the size of a later full request, whichever this one is, so that the buffer serves
      // every request of the stream.
      const size_t sectors =
          std::max<size_t>(span.count, std::max(fresh, sectorsPerRead_) + 2 * ov + 1);
      work = WorkBuffer(sectors, c2 != nullptr);
      if (work == nullptr) return false;
    }
    readC2 = c2 != nullptr ? workC2_ : nullptr;
    at = expected;
    bool read;
    if (first) {
      read = ReadFirst(work, span, expected, at, readC2, int64_t{fresh + ov} * kSector);
    } else if (ov == 0) {
      // Nothing to align on: delivered as read, which verifies nothing.
      read = reads_.Read(work, span, run_, kReadAttempts, ReadPurpose::Stream, readC2);
      if (read && report_.unverifiedJoins++ == 0) report_.firstUnverifiedLba = streamAt_;
    } else {
      read = ReadJoined(work, span, expected, at, readC2, int64_t{fresh + ov} * kSector);
    }
    if (read) {
      // Past the stretch that failed, commands grow back to the size in force.
      if (shortCommand_ > 0) shortCommand_ = shortCommand_ >= limit ? 0 : 2 * shortCommand_;
      break;
    }
    // The disc failed at a sector the drive named (MEDIUM ERROR): the read again up to that
    // sector, where that leaves a read, else in halves, down to one new sector. A failure
    // that names none goes back to the host, whose retries are its own.
    if (reads_.failingLba() < 0 || span.count <= 2 * ov + 1) return false;
    const int64_t before = reads_.failingLba() - span.lba;
    shortCommand_ = before > int64_t{2 * ov} && before < span.count
                        ? static_cast<uint32_t>(before)
                        : std::max(2 * ov + 1, span.count / 2);
  }
  // A tail that begins before the read (a late start, few new sectors) is put together in the
  // shift buffer: without it the request fails with nothing changed.
  if (ov > 0 && at + int64_t{fresh} * kSector < 0 && overlap_.shiftBuffer == nullptr) {
    overlap_.shiftBuffer = static_cast<uint8_t*>(platform_.Allocate(size_t{ov} * kSectorBytes));
    if (overlap_.shiftBuffer == nullptr) return false;
  }

  const uint32_t give = std::min(n, fresh);
  if (direct) {
    report_.zeroFilledBytes += static_cast<uint32_t>(
        std::min<int64_t>(span.head, int64_t{give} * kSector) +
        std::max<int64_t>(0,
                          int64_t{give} * kSector - (int64_t{span.count} * kSector - span.tail)));
  } else {
    report_.zeroFilledBytes += CopyPlaced(destination, work, span, at, 0, int64_t{give} * kSector);
  }
  if (c2 != nullptr)
    for (uint32_t s = 0; s < give; ++s)
      CopyBits(c2 + size_t{s} * kC2BytesPerSector, readC2, int64_t{span.count} * kSector,
               at + int64_t{s} * kSector, kSector);
  RetainAfter(work, span, at, fresh);
  if (fresh > give) {
    aheadSpan_ = span;
    aheadAt_ = at + int64_t{give} * kSector;
    aheadSectors_ = fresh - give;
  }
  return delivered(give);
}

// A stream's first read is placed by arithmetic. Its place is proven by a vote of reads from
// the disc, unless the drive is known on this disc to begin its reads where asked. The drive's
// cache is probed first, once per disc, so that the vote's reads come from the disc.
bool ReadPath::ReadFirst(uint8_t* work, Span& span, int64_t expected, int64_t& at, uint8_t* c2,
                         int64_t deliverBytes) {
  // A fresh stream over sectors read lately (the second pass of Test & Copy, a stretch read
  // again) reads them from the disc: the drive's cache is emptied of the range first. Secure
  // mode needs none of it: what the stream reads from the cache came from the disc earlier,
  // and its second reading comes from the disc now.
  if ((mode_ & CDAR_READ_SECURE) == 0 && drive_.probed && streamAt_ == streamStart_ &&
      disc_.rangeEnd() > streamAt_)
    DefeatCache(reads_, drive_.cache, run_, streamAt_, disc_.rangeEnd() - streamAt_,
                ScratchSpace());
  if (!reads_.Read(work, span, run_, kReadAttempts, ReadPurpose::Stream, c2)) return false;
  at = expected;
  ProbeOnce();
  if (streamAt_ != streamStart_) proof_.Lost(streamAt_, false);  // a restart, counted
  ProvePlace(work, span, at, false);
  // A first read that the vote found begun late at the start of the audio (or early at its
  // end) lacks audio the disc holds: it is read again and placed on itself, until a read
  // returns all of it.
  for (int reRead = 0; reRead < kVerifyReReads && MissedAudio(span, at, deliverBytes, 0) > 0;
       ++reRead)
    if (!ReadAgainPlaced(work, span, at, c2, deliverBytes)) break;
  return true;
}

// A stream byte j of a read placed at at is missed when it lies in the audio of the run but in
// the part of the read that is silence (outside what the drive returned for the span).
int64_t ReadPath::MissedAudio(const Span& span, int64_t at, int64_t bytes, int64_t before) const {
  const int64_t length = int64_t{span.count} * kSector;
  const int64_t first = position_.ByteOf(streamAt_);  // the drive's byte of stream byte 0
  const int64_t lo = std::max<int64_t>(0, run_.first * kSector - first);
  const int64_t hi = std::min(bytes, run_.end * kSector - first);
  auto part = [](int64_t a, int64_t b) { return std::max<int64_t>(0, b - a); };
  // Stream bytes before the read (those the retained tail holds are not missed), in the read's
  // fill before what it returned, and past what it returned.
  return part(std::max(lo, before), std::min(hi, -at)) +
         part(std::max(lo, -at), std::min<int64_t>(hi, int64_t{span.head} - at)) +
         part(std::max(lo, length - int64_t{span.tail} - at), hi);
}

// Reads the span again into the scratch, places it on the audio of the read in work (at one
// place only), and takes it when it returns more of the audio.
bool ReadPath::ReadAgainPlaced(uint8_t* work, Span& span, int64_t& at, uint8_t* c2,
                               int64_t deliverBytes) {
  const Scratch scratch = ScratchSpace();
  if (scratch.sectors < span.count) return false;
  DefeatCache(reads_, drive_.cache, run_, span.lba, span.count, scratch);
  Span again{span.lba, span.count, 0, 0};
  if (!reads_.Read(scratch.bytes, again, run_, kReadAttempts, ReadPurpose::ReRead, nullptr))
    return false;
  const int64_t length = int64_t{span.count} * kSector;
  const int64_t from = std::max<int64_t>(span.head, 0);
  const int64_t to = length - span.tail;
  if (to - from < kMinimumPlacementBytes) return false;
  // The old read's bytes [from, to) are stream bytes [from - at, to - at).
  const int64_t expected = from;
  const Placement placed =
      PlaceInRead(work + from, to - from, scratch.bytes, again, expected, kAnchorWindowBytes);
  if (placed.kind != PlaceKind::Unique) return false;
  const int64_t newAt = at + (placed.at - from);
  if (MissedAudio(again, newAt, deliverBytes, 0) >= MissedAudio(span, at, deliverBytes, 0))
    return true;
  std::memcpy(work, scratch.bytes, static_cast<size_t>(length));
  if (c2 != nullptr) std::memset(c2, 0, size_t{span.count} * kC2BytesPerSector);
  span = again;
  at = newAt;
  return true;
}

// A later read is placed where the retained tail of the read before is found, at one place
// only. Found nowhere, it is read again from the disc; still nowhere, it is placed by
// arithmetic and counted. Found at several places (silence, a periodic signal), the
// arithmetic place stands: on a drive known to begin where asked it is as good as proven,
// elsewhere the stream's place is to be proven again.
bool ReadPath::ReadJoined(uint8_t* work, Span& span, int64_t expected, int64_t& at, uint8_t* c2,
                          int64_t deliverBytes) {
  const int64_t held = int64_t{overlap_.retainedSectors} * kSector;
  for (int reRead = 0;; ++reRead) {
    const ReadPurpose purpose = reRead == 0 ? ReadPurpose::Stream : ReadPurpose::ReRead;
    if (!reads_.Read(work, span, run_, kReadAttempts, purpose, c2)) return false;
    // The retained bytes that were read: fill at their ends would differ at its edge.
    const int64_t knownFrom = retainedFill_.head;
    const int64_t known = held - retainedFill_.head - retainedFill_.tail;
    Placement placed = PlaceInRead(overlap_.overlapBuffer + knownFrom, known, work, span,
                                   expected + knownFrom, held);
    placed.at -= knownFrom;
    switch (placed.kind) {
      case PlaceKind::Unique:
        at = placed.at;
        if (at != expected) {
          SeenToJitter();
          // A drive that began early at the end of the audio, or late at its start, returned
          // less of it than the disc holds: another read may begin where asked.
          if (MissedAudio(span, at, deliverBytes, held) > 0 && reRead < kVerifyReReads) break;
        }
        if (!proof_.proven()) ProvePlace(work, span, at, true);
        return true;
      case PlaceKind::Ambiguous:
        ++report_.silentJoins;
        at = expected;
        CountRestart(proof_.Ambiguous(streamAt_, drive_.jitter == JitterRecord::Accurate));
        if (!proof_.proven() && drive_.jitter == JitterRecord::Accurate) {
          CountRestart(proof_.ProvenByRecord());
          report_.anchored = proof_.anchored();
        }
        return true;
      case PlaceKind::None:
        break;
    }
    if (reRead < kVerifyReReads) {
      DefeatCache(reads_, drive_.cache, run_, span.lba, span.count, ScratchSpace());
      continue;
    }
    at = expected;
    if (report_.unverifiedJoins++ == 0) report_.firstUnverifiedLba = streamAt_;
    CountRestart(streamAt_);
    // Counted already: a vote later corrects the place but counts nothing more.
    proof_.Lost(streamAt_, drive_.jitter == JitterRecord::Accurate);
    return true;
  }
}

// The vote that proves a place. A group that agrees on the place the stream has keeps it; one
// that agrees on another moves the stream there from this read on, and the stretch placed by
// arithmetic alone since unprovenFrom is counted as a restart; one that cannot agree leaves the
// place as it is, counted the same way. Audio that tells no places apart is voted on again
// further on.
// A stream's first read is voted on whatever the drive's record (a drive that seldom jitters
// may have passed a vote); a join of a stream whose place was left unproven by silence trusts
// the record of a drive known to begin its reads where asked.
void ReadPath::ProvePlace(uint8_t* work, const Span& span, int64_t& at, bool joined) {
  // A first read in silence, or in a periodic signal, is not voted on: the first join found at
  // one place is, or the record.
  const bool tells = joined || TellsPlacesApart(work, span);
  if (drive_.jitter == JitterRecord::Accurate && (joined || !tells)) {
    CountRestart(proof_.ProvenByRecord());
    report_.anchored = proof_.anchored();
    return;
  }
  if (!proof_.MayVote(streamAt_) || !tells) return;
  const Scratch scratch = ScratchSpace();
  const Scratch group{scratch.bytes, std::min(scratch.sectors, kCommandCeiling)};
  const int64_t window =
      std::max<int64_t>(kAnchorWindowBytes, int64_t{overlap_.overlapSectors} * kSector);
  const AnchorResult vote = AnchorByVote(reads_, drive_.cache, run_, work, span, group, window);
  const JitterRecord before = drive_.jitter;
  drive_.jitter = AfterVote(drive_.jitter, vote);
  report_.jitter = drive_.jitter == JitterRecord::Accurate  ? CDAR_JITTER_ACCURATE
                   : drive_.jitter == JitterRecord::Jitters ? CDAR_JITTER_SEEN
                                                            : CDAR_JITTER_UNKNOWN;
  if (vote.kind == AnchorResult::Kind::Uninformative) {
    // At a join found at one place the audio tells places apart: one that still told the vote
    // nothing is not voted on again soon. A first read in silence is, at the first such join.
    if (joined) proof_.TellsNothing(streamAt_, kVoteAgainSectors);
    return;
  }
  const int64_t arithmetic = position_.Expected(span, streamAt_);
  const bool agrees =
      vote.kind == AnchorResult::Kind::Anchored && arithmetic + vote.correction == at;
  if (vote.kind == AnchorResult::Kind::Anchored) at = arithmetic + vote.correction;
  CountRestart(proof_.Voted(streamAt_, vote.kind, agrees));
  if (before == JitterRecord::Accurate && drive_.jitter == JitterRecord::Jitters)
    CountRestart(proof_.Distrusted());
  report_.anchored = proof_.anchored();
}

// A drive known to begin its reads where asked that was seen to begin one elsewhere jitters:
// the joins in silence trusted for it are proof no more.
void ReadPath::SeenToJitter() {
  if (drive_.jitter == JitterRecord::Accurate) CountRestart(proof_.Distrusted());
  drive_.jitter = JitterRecord::Jitters;
  report_.jitter = CDAR_JITTER_SEEN;
}

void ReadPath::NoteDelivered(const uint8_t* bytes, size_t count) {
  if (proof_.proven() || count == 0) return;
  bool sound = false;
  for (size_t i = 0; i < count && !sound; ++i) sound = bytes[i] != 0;
  proof_.Delivered(sound);
}

// Once per disc, before the first stream: the drive's cache, then where it begins its reads,
// by a vote on a read in the middle of the audio (or further out, where the audio tells
// places apart), so that a stream that begins in silence, or runs through a
// periodic signal, stands on a drive known to begin its reads where asked.
void ReadPath::ProbeOnce() {
  if (drive_.probed || !HaveScratch()) return;
  drive_.cache = ProbeCache(reads_, run_, ScratchSpace());
  drive_.probed = true;
  report_.cacheKind =
      drive_.cache.timed ? static_cast<uint32_t>(drive_.cache.kind) : CDAR_CACHE_UNKNOWN;
  report_.cacheSectors = drive_.cache.sectors;
  report_.readAheadSectors = drive_.cache.readAhead;
  if (drive_.jitter != JitterRecord::Unknown) return;
  const int64_t sectors = kCommandCeiling;
  uint8_t* reference = static_cast<uint8_t*>(platform_.Allocate(size_t{sectors} * kSectorBytes));
  if (reference == nullptr) return;
  const Scratch scratch = ScratchSpace();
  const Scratch group{scratch.bytes, std::min(scratch.sectors, kCommandCeiling)};
  // Places from the middle outwards, a sixteenth of the audio apart, until one's audio tells
  // places apart: there the vote.
  for (const int64_t sixteenth : {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}) {
    const int64_t at = run_.first + run_.sectors() * sixteenth / 16;
    if (at + 2 * sectors > run_.end || at - 2 * sectors < run_.first) continue;
    Span span{at, static_cast<uint32_t>(sectors), 0, 0};
    if (!reads_.Read(reference, span, run_, kReadAttempts, ReadPurpose::Anchor)) continue;
    if (!TellsPlacesApart(reference, span)) continue;
    const AnchorResult vote =
        AnchorByVote(reads_, drive_.cache, run_, reference, span, group, kAnchorWindowBytes);
    drive_.jitter = AfterVote(drive_.jitter, vote);
    if (vote.kind != AnchorResult::Kind::Uninformative) break;
  }
  platform_.Free(reference);
  report_.jitter = drive_.jitter == JitterRecord::Accurate  ? CDAR_JITTER_ACCURATE
                   : drive_.jitter == JitterRecord::Jitters ? CDAR_JITTER_SEEN
                                                            : CDAR_JITTER_UNKNOWN;
}

void ReadPath::CountRestart(uint32_t lba) {
  if (lba == CDAR_NO_LBA) return;
  // A stretch that began before this range is a restart of the range from its start.
  lba = std::max(lba, disc_.rangeStart());
  if (report_.restarts < CDAR_REPORT_POSITIONS) report_.restartLbas[report_.restarts] = lba;
  ++report_.restarts;
}

uint32_t ReadPath::CopyPlaced(uint8_t* out, const uint8_t* work, const Span& span, int64_t at,
                              int64_t from, int64_t bytes) const {
  const int64_t length = int64_t{span.count} * kSector;
  const int64_t held = int64_t{overlap_.retainedSectors} * kSector;
  const int64_t readFrom = span.head;
  const int64_t readTo = length - span.tail;
  uint32_t silence = 0;
  int64_t j = from;
  const int64_t end = from + bytes;
  // Before work: the retained tail of the read before holds them (a late start).
  if (j < end && at + j < 0) {
    const int64_t to = std::min(end, -at);
    const int64_t fromHeld = std::max<int64_t>(0, std::min(to, held) - j);
    if (fromHeld > 0) std::memcpy(out, overlap_.overlapBuffer + j, static_cast<size_t>(fromHeld));
    std::memset(out + fromHeld, 0, static_cast<size_t>(to - j - fromHeld));
    silence += static_cast<uint32_t>(to - j - fromHeld);
    out += to - j;
    j = to;
  }
  if (j < end && at + j < length) {
    const int64_t to = std::min(end, length - at);
    std::memcpy(out, work + at + j, static_cast<size_t>(to - j));
    // The part of it that is the read's fill.
    const int64_t w0 = at + j;
    const int64_t w1 = at + to;
    silence += static_cast<uint32_t>(std::max<int64_t>(0, std::min(w1, readFrom) - w0) +
                                     std::max<int64_t>(0, w1 - std::max(w0, readTo)));
    out += to - j;
    j = to;
  }
  if (j < end) {
    // Past the end of the read.
    std::memset(out, 0, static_cast<size_t>(end - j));
    silence += static_cast<uint32_t>(end - j);
  }
  return silence;
}

// The tail retained for the next read's join: the ov sectors that follow the fresh ones, or as
// many whole sectors of them as the read returned.
void ReadPath::RetainAfter(const uint8_t* work, const Span& span, int64_t at, uint32_t fresh) {
  const uint32_t ov = overlap_.overlapSectors;
  if (ov == 0) {
    overlap_.retainedSectors = 0;
    retainedFill_ = {};
    return;
  }
  const int64_t length = int64_t{span.count} * kSector;
  const int64_t from = int64_t{fresh} * kSector;
  const int64_t returned = length - at - from;
  const uint32_t keep =
      static_cast<uint32_t>(std::clamp<int64_t>(returned / kSector, 0, int64_t{ov}));
  const int64_t bytes = int64_t{keep} * kSector;
  if (keep > 0 && at + from >= 0) {
    CopyPlaced(overlap_.overlapBuffer, work, span, at, from, bytes);
  } else if (keep > 0) {
    // Part of it is the tail retained before: put together apart (ReadStream has the buffer).
    CopyPlaced(overlap_.shiftBuffer, work, span, at, from, bytes);
    std::memcpy(overlap_.overlapBuffer, overlap_.shiftBuffer, static_cast<size_t>(bytes));
  }
  // Which of the retained bytes are the read's fill, at their start and at their end.
  const int64_t w0 = at + from;
  const int64_t w1 = w0 + bytes;
  // Bytes before work came from the tail retained before (a late start), which was read.
  retainedFill_.head = static_cast<uint32_t>(
      std::max<int64_t>(0, std::min<int64_t>(w1, span.head) - std::max<int64_t>(w0, 0)));
  retainedFill_.tail =
      static_cast<uint32_t>(std::clamp<int64_t>(w1 - (length - span.tail), 0, bytes));
  overlap_.retainedSectors = keep;
}

}  // namespace cdareader
