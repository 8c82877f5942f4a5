// The host's reads: the buffer is cut into requests of at most sectorsPerRead sectors, each
// read with overlap, aligned on the retained tail of the previous read and delivered.
#include "extract/read_path.h"

#include <algorithm>
#include <cstring>

#include "base/sector.h"

namespace cdareader {

void ReadPath::ReleaseBuffers() {
  platform_.Free(overlap_.overlapBuffer);
  overlap_.overlapBuffer = nullptr;
  platform_.Free(overlap_.shiftBuffer);
  overlap_.shiftBuffer = nullptr;
}

// Both buffers go when the overlap grows: the read paths allocate them again at the new size.
void ReadPath::ReleaseOverlapBuffers() {
  ReleaseBuffers();
  overlap_.retainedSectors = 0;
}

bool ReadPath::HaveOverlapBuffer() {
  if (overlap_.overlapBuffer == nullptr && overlap_.overlapSectors > 0)
    overlap_.overlapBuffer =
        static_cast<uint8_t*>(platform_.Allocate(size_t{overlap_.overlapSectors} * kSectorBytes));
  return overlap_.overlapBuffer != nullptr || overlap_.overlapSectors == 0;
}

ReadPath::Request ReadPath::Plan(uint32_t n, bool first) const {
  const uint32_t ov = overlap_.overlapSectors;
  Request request{n, first ? n + ov : n + 2 * ov};
  const uint32_t remain = disc_.SectorsLeft();
  if (request.count > remain) {
    request.count = remain;
    if (request.n >= remain) request.n = remain;
  }
  return request;
}

bool ReadPath::Run(uint8_t* work, const Request& request, bool first) {
  const uint32_t position = disc_.NextSector();
  bool read = false;
  for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
    read = commands_.ReadSectors(disc_.driveLetter(), work, position, request.count);
  if (!read) return false;
  const bool endsRange = position + request.count == disc_.rangeEnd();
  return AlignAndRetain(overlap_, platform_, work, request.n, request.count, first, endsRange);
}

int32_t ReadPath::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  if (!disc_.IsOpen()) return E_FAIL;
  if (bytesRead == nullptr) return E_INVALIDARG;  // nowhere to report what was delivered
  // A full request: the smaller of sectorsPerRead and the whole sectors that fit.
  const uint32_t chunk = std::min(sectorsPerRead_, byteCount / kSectorBytes);
  uint32_t request = chunk;
  *bytesRead = 0;
  if (buffer == nullptr) return E_FAIL;

  uint32_t done = 0;
  while (done < byteCount) {
    if (byteCount - done < chunk * kSectorBytes) request = (byteCount - done) / kSectorBytes;
    const int32_t status = ReadCorrected(buffer + done, request);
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
  // With overlap the drive reads into a work buffer; without, straight into the host's.
  uint8_t* work = destination;
  if (ov > 0) {
    work = static_cast<uint8_t*>(platform_.Allocate(size_t{wanted + 2 * ov} * kSectorBytes));
    if (work == nullptr) {
      LeaveRead();
      return E_FAIL;
    }
  }
  auto finish = [&](int32_t status) {
    if (ov > 0) platform_.Free(work);
    LeaveRead();
    return status;
  };

  if (disc_.NextSector() >= disc_.rangeEnd()) return finish(S_OK);
  const Request request = Plan(wanted, firstReadPending_);
  if (!firstReadPending_ && ov > 0 && request.n == disc_.SectorsLeft() &&
      overlap_.retainedSectors >= request.n) {
    // Every sector left in the range is already held in the overlap.
    std::memcpy(work, overlap_.overlapBuffer, size_t{request.n} * kSectorBytes);
    overlap_.retainedSectors = 0;
  } else {
    const bool first = firstReadPending_;
    if (!Run(work, request, first)) return finish(E_FAIL);
    firstReadPending_ = false;
  }
  count = request.n;
  if (ov > 0) std::memcpy(destination, work, size_t{request.n} * kSectorBytes);
  disc_.Advance(request.n);
  return finish(S_OK);
}

}  // namespace cdareader
