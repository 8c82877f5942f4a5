// The host's reads: the buffer is cut into requests of at most sectorsPerRead sectors, each
// read with overlap, aligned on the retained tail of the previous read and delivered.
#include <cstring>

#include "commands/read_command.h"
#include "engine/cd_audio_reader.h"

namespace cdareader {
namespace {

constexpr int kReadAttempts = 3;

}  // namespace

int32_t CdAudioReader::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  if (driveLetter == 0) return E_FAIL;
  if (bytesRead == nullptr) return E_INVALIDARG;  // nowhere to report what was delivered
  PackedMsf request = sectorsPerRead;
  const PackedMsf fits = FramesToMsf(byteCount / kSectorBytes);
  if (fits < request) request = fits;
  const uint32_t chunk = MsfToFrames(request);
  *bytesRead = 0;
  if (buffer == nullptr) return E_FAIL;

  uint32_t done = 0;
  while (done < byteCount) {
    if (byteCount - done < chunk * kSectorBytes)
      request = FramesToMsf((byteCount - done) / kSectorBytes);
    const int32_t status = ReadCorrected(buffer + done, request);
    if (status != S_OK) {
      *bytesRead = done;
      return status;
    }
    done += MsfToFrames(request) * kSectorBytes;
    // End of range, or a request for 0 new sectors when less than a sector of room is left.
    if (request.value == 0) break;
  }
  *bytesRead = done;
  return S_OK;
}

// Reads count new sectors plus overlap at the range position, aligns them and copies them to
// destination. count comes back as the sectors delivered: 0 at the end of the range and
// after a failure; unchanged when the object is busy.
int32_t CdAudioReader::ReadCorrected(uint8_t* destination, PackedMsf& count) {
  if (!EnterRead()) return STATUS_BUSY;
  const uint32_t ov = overlap.overlapSectors;
  uint32_t n = MsfToFrames(count);
  uint32_t c = firstReadPending != 0 ? n + ov : n + 2 * ov;
  count = PackedMsf();

  if (overlap.overlapBuffer == nullptr && ov > 0) {
    overlap.overlapBuffer = static_cast<uint8_t*>(platform.Allocate(size_t{ov} * kSectorBytes));
    if (overlap.overlapBuffer == nullptr) {
      LeaveRead();
      return E_FAIL;
    }
  }
  // With overlap the drive reads into a work buffer; without, straight into the host's.
  uint8_t* work = destination;
  if (ov > 0) {
    work = static_cast<uint8_t*>(platform.Allocate(size_t{n + 2 * ov} * kSectorBytes));
    if (work == nullptr) {
      LeaveRead();
      return E_FAIL;
    }
  }
  auto finish = [&](int32_t status) {
    if (ov > 0) platform.Free(work);
    LeaveRead();
    return status;
  };

  const uint32_t position = rangeStart + rangePosition;
  if (position >= rangeEnd) return finish(S_OK);
  const uint32_t remain = rangeEnd - position;
  bool fromOverlap = false;
  if (c > remain) {
    c = remain;
    if (n >= remain) {
      n = remain;
      // Every sector left in the range is already held in the overlap.
      if (firstReadPending != 1 && ov > 0 && overlap.retainedSectors >= n) {
        std::memcpy(work, overlap.overlapBuffer, size_t{n} * kSectorBytes);
        overlap.retainedSectors = 0;
        fromOverlap = true;
      }
    }
  }
  if (!fromOverlap) {
    bool read = false;
    for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
      read = ReadSectors(drives, driveLetter, work, position, c);
    if (!read) return finish(E_FAIL);
    const bool first = firstReadPending == 1;
    if (first) firstReadPending = 0;
    const bool endsRange = position + c == rangeEnd;
    if (!AlignAndRetain(overlap, platform, work, n, c, first, endsRange)) return finish(E_FAIL);
  }

  count = FramesToMsf(n);
  if (ov > 0) std::memcpy(destination, work, size_t{n} * kSectorBytes);
  rangePosition += n;
  return finish(S_OK);
}

}  // namespace cdareader
