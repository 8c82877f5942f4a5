#include "extract/drive_reads.h"

#include <algorithm>
#include <cstring>

#include "base/sector.h"

namespace cdareader {
namespace {

constexpr int64_t kSector = kSectorBytes;
// Sense of a drive that refuses the error field of READ CD: ILLEGAL REQUEST, invalid field.
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kInvalidField = 0x24;
// Sense of a read the disc failed.
constexpr uint8_t kMediumError = 0x03;
// Reads of at most this many sectors that the disc fails are tried again whole: smaller ones
// would gain little.
constexpr int64_t kWholeAttempts = 4;

}  // namespace

void ReadHistory::Add(int64_t lba, uint32_t count) {
  total += count;
  entries[next] = Entry{lba, count, total};
  next = (next + 1) % kEntries;
  size = std::min(size + 1, kEntries);
}

// With C2 the drive sends each sector's 2352 bytes followed by its 294 error bytes; they are
// taken apart into the span's place in work and in c2. A drive that refuses the error field
// keeps reading without it for the rest of the disc.
bool DriveReads::Send(uint8_t* work, int64_t lba, uint32_t count, uint8_t* c2) {
  const uint64_t start = platform_.MonotonicMicroseconds();
  bool read = false;
  if (c2 != nullptr && C2Available()) {
    auto* both = static_cast<uint8_t*>(platform_.Allocate(size_t{count} * kSectorWithC2));
    if (both == nullptr) return false;
    read = commands_.ReadSectorsWithC2(letter(), both, static_cast<uint32_t>(lba), count);
    if (read) {
      for (uint32_t s = 0; s < count; ++s) {
        std::memcpy(work + size_t{s} * kSectorBytes, both + size_t{s} * kSectorWithC2,
                    kSectorBytes);
        std::memcpy(c2 + size_t{s} * kC2BytesPerSector,
                    both + size_t{s} * kSectorWithC2 + kSectorBytes, kC2BytesPerSector);
      }
    } else {
      const SenseInfo& sense = commands_.drives().sense;
      if (sense.senseKey == kIllegalRequest && sense.asc == kInvalidField) c2Refused_ = true;
    }
    platform_.Free(both);
    if (!read && c2Refused_) return Send(work, lba, count, c2);
  } else {
    read = commands_.ReadSectors(letter(), work, static_cast<uint32_t>(lba), count);
    if (c2 != nullptr) std::memset(c2, 0, size_t{count} * kC2BytesPerSector);
  }
  lastMicroseconds_ = platform_.MonotonicMicroseconds() - start;
  return read;
}

bool DriveReads::Read(uint8_t* work, Span& span, const AudioRun& run, int attempts,
                      ReadPurpose purpose, uint8_t* c2) {
  const int64_t end = span.lba + span.count;
  // The part of the span inside the audio: [from, to), empty (at the span's end, or its start)
  // for a span wholly before the audio (or after it).
  const int64_t from = std::min(end, std::max(span.lba, run.first));
  const int64_t to = std::max(from, std::min(end, run.end));
  // A request for 0 sectors is sent as it is, as the host's reads always have; one that lies
  // wholly outside the audio is not sent at all.
  const bool send = to > from || span.count == 0;
  mediumFailure_ = false;
  failingLba_ = -1;
  for (int attempt = 0; send && attempt < attempts; ++attempt) {
    ++report_.readCommands;
    switch (purpose) {
      case ReadPurpose::ReRead:
      case ReadPurpose::Anchor:
        ++report_.reReads;
        break;
      case ReadPurpose::Verify:
        ++report_.verifyCommands;
        break;
      case ReadPurpose::CacheDefeat:
        ++report_.cacheDefeatCommands;
        break;
      case ReadPurpose::Probe:
        ++report_.probeCommands;
        break;
      case ReadPurpose::Stream:
        break;
    }
    const size_t into = static_cast<size_t>((from - span.lba) * kSector);
    if (Send(work + into, from, static_cast<uint32_t>(to - from),
             c2 != nullptr ? c2 + static_cast<size_t>(from - span.lba) * kC2BytesPerSector
                           : nullptr)) {
      history.Add(from, static_cast<uint32_t>(to - from));
      mediumFailure_ = false;
      failingLba_ = -1;
      break;
    }
    ++report_.failedCommands;
    const SenseInfo& sense = commands_.drives().sense;
    mediumFailure_ = sense.senseKey == kMediumError;
    failingLba_ = mediumFailure_ && sense.informationValid && sense.information >= from &&
                          sense.information < to
                      ? int64_t{sense.information}
                      : -1;
    // The disc failed a stream's or a check's read of several sectors at a sector the drive
    // named: the caller reads it again in smaller pieces rather than whole.
    const bool pieces = purpose == ReadPurpose::Stream || purpose == ReadPurpose::Verify;
    if (attempt + 1 == attempts || (failingLba_ >= 0 && pieces && to - from > kWholeAttempts))
      return false;
  }
  span.head = static_cast<uint32_t>((from - span.lba) * kSector);
  span.tail = static_cast<uint32_t>((end - to) * kSector);
  std::memset(work, 0, span.head);
  std::memset(work + (to - span.lba) * kSector, 0, span.tail);
  if (c2 != nullptr) {
    std::memset(c2, 0, static_cast<size_t>(from - span.lba) * kC2BytesPerSector);
    std::memset(c2 + (to - span.lba) * kC2BytesPerSector, 0,
                static_cast<size_t>(end - to) * kC2BytesPerSector);
  }
  return true;
}

}  // namespace cdareader
