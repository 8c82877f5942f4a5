// Read sizing and calibration: the sizes of each read command, and the trial reads that
// raise the overlap until they succeed.
#include <algorithm>

#include "base/sector.h"
#include "extract/read_path.h"

namespace cdareader {
namespace {

constexpr int16_t kOverlapLimit = 13;  // sectors
constexpr int kTrialRequests = 4;      // one priming request and three measuring ones
constexpr int kTrialRequestsNeeded = 3;
// A range given to the trials of a track too short for them holds this many trials' room.
constexpr uint32_t kTrialRooms = 8;

}  // namespace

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
  reads_.history.Add(position, request.count);
  const bool endsRange = position + request.count == disc_.rangeEnd();
  return AlignAndRetain(overlap_, platform_, work, request.n, request.count, first, endsRange);
}

int32_t ReadPath::SetOverlap(int16_t value) {
  if (value < 0 || value > kOverlapLimit) return E_INVALIDARG;
  const auto ov = static_cast<uint32_t>(value);
  if (overlap_.overlapBuffer != nullptr && ov > overlap_.overlapSectors) ReleaseOverlapBuffers();
  overlap_.overlapSectors = ov;
  if (sectorsPerRead_ + 2 * ov > commandCeiling_) sectorsPerRead_ = commandCeiling_ - 2 * ov;
  return S_OK;
}

// total is the size of one read command, both overlaps included. At least one new sector is
// left per command whenever total is at least 1. Neither limit of SetOverlap applies. A larger
// overlap keeps what is retained, so that the stream goes on aligned; only when memory runs
// out are the buffers released and the next read finds nothing to align on.
int32_t ReadPath::SetReadSize(uint32_t total, uint32_t overlapArgument) {
  const int32_t t = static_cast<int32_t>(total & 0xFFFF);
  const uint32_t asked = overlapArgument & 0xFFFF;
  const auto half = static_cast<uint32_t>((t - 1) / 2);  // truncated toward zero: 0 for 0 and 1
  const uint32_t v = asked <= half ? asked : half;
  if (overlap_.overlapBuffer != nullptr && v > overlap_.overlapSectors && !GrowOverlapBuffer(v))
    ReleaseOverlapBuffers();
  if (v < overlap_.retainedSectors) {
    // The silence noted at the end of the retained bytes goes with the sectors dropped.
    const uint32_t dropped = (overlap_.retainedSectors - v) * kSectorBytes;
    retainedFill_.tail = retainedFill_.tail > dropped ? retainedFill_.tail - dropped : 0;
    retainedFill_.head = std::min(retainedFill_.head, v * kSectorBytes);
    overlap_.retainedSectors = v;
  }
  overlap_.overlapSectors = v;
  sectorsPerRead_ = static_cast<uint32_t>(t) - 2 * v;
  commandCeiling_ = kCommandCeiling;
  return S_OK;
}

// The largest command the transport carries, and at least the overlap at both ends and one
// new sector; 0 asks for the largest. The overlap stays, and what is retained with it.
int32_t ReadPath::SetTransferSize(uint32_t sectors, uint32_t* granted) {
  if (granted == nullptr) return E_INVALIDARG;
  const uint32_t most = commands_.drives().transport == TransportKind::Aspi
                            ? kMaxAspiTransferSectors
                            : kMaxPassThroughTransferSectors;
  const uint32_t least = 2 * overlap_.overlapSectors + 1;
  const uint32_t size = std::max(least, sectors == 0 ? most : std::min(sectors, most));
  commandCeiling_ = size;
  sectorsPerRead_ = size - 2 * overlap_.overlapSectors;
  *granted = size;
  return S_OK;
}

// A trial of n new sectors needs three requests before the range ends: more than 2n sectors.
// A track shorter than that gives way to a range of the audio run that holds it, reaching
// from the track into its neighbours (back from its end for the last track, on from its start
// for the first), set through the object's own interface as SeekTrack would be.
bool ReadPath::TrialRange(ICdAudioReader& self, uint32_t track, uint32_t n) {
  const uint32_t need = 2 * n + 1;
  self.SeekTrack(track, 0);
  if (disc_.rangeEnd() - disc_.rangeStart() >= need) return true;
  const uint32_t start = disc_.TrackStart(track);
  const uint32_t end = start + disc_.TrackLength(track);
  if (!disc_.IsAudioTrack(track)) return false;
  const uint32_t runFirst = disc_.AudioRunFirst(start);
  const uint32_t runEnd = disc_.AudioRunAfter(start);
  if (runEnd - runFirst < need) return false;
  // Room for every trial the loop may run, as far as the run has it.
  const uint32_t room = std::min(runEnd - runFirst, need * kTrialRooms);
  const uint32_t from = track == disc_.lastAudioTrack()
                            ? std::max(runFirst, end > room ? end - room : 0)
                            : std::min(start, runEnd - room);
  void* second = nullptr;
  if (self.QueryInterface(&IID_ICdAudioReader2, &second) != S_OK || second == nullptr) return false;
  auto* reader = static_cast<ICdAudioReader2*>(second);
  const bool selected = reader->SelectRange(from, room) == S_OK;
  reader->Release();
  return selected;
}

int32_t ReadPath::Calibrate(ICdAudioReader& self, uint32_t total) {
  uint32_t ov = overlap_.overlapSectors & 0xFFFF;
  // The trials read commands of the usual size at most, whatever SetTransferSize granted:
  // they find the overlap, and the size granted serves the host's reads after them.
  const uint32_t granted = commandCeiling_;
  if (granted > kCommandCeiling && 2 * ov < kCommandCeiling) {
    commandCeiling_ = kCommandCeiling;
    total = std::min(total, kCommandCeiling);
  }
  uint32_t n = total - 2 * ov;
  // Each trial that fails raises the overlap by one sector; the new-sector count is fitted
  // to the command ceiling after each trial, before the raise. A busy object ends it.
  auto calibrate = [&]() {
    bool busy = false;
    bool succeeded = false;
    while (!succeeded && !busy) {
      SetOverlap(static_cast<int16_t>(ov));
      succeeded = TrialRead(n, busy);
      if (n + 2 * ov > commandCeiling_) {
        if (2 * ov >= commandCeiling_) break;
        n = commandCeiling_ - 2 * ov;
      }
      if (!succeeded && !busy) ++ov;
    }
    return succeeded;
  };
  // Phase 1 on the last audio track, phase 2 on the first track, positioned through the
  // object's own interface. A disc whose audio has room for no trial opens without them: it
  // can be read all the same.
  bool succeeded = true;
  if (TrialRange(self, disc_.lastAudioTrack(), n)) succeeded = calibrate();
  if (succeeded && TrialRange(self, disc_.firstTrack(), n)) succeeded = calibrate();
  if (commandCeiling_ != granted) {
    commandCeiling_ = granted;
    sectorsPerRead_ = granted - 2 * overlap_.overlapSectors;
  }
  return succeeded ? S_OK : STATUS_CALIBRATION_FAILED;
}

// The request logic of the host's reads with the data thrown away: one priming request and
// up to three measuring ones. Fails when the range ends before the third request. Always
// sends a command, even for sectors already retained.
bool ReadPath::TrialRead(uint32_t newSectors, bool& busy) {
  busy = !EnterRead();
  if (busy) return false;
  position_.Drop();  // the overlap holds the trial's reads from here on
  uint32_t n = newSectors;
  const uint32_t ov = overlap_.overlapSectors;
  if (!HaveOverlapBuffer()) {
    LeaveRead();
    return false;
  }
  auto* work = static_cast<uint8_t*>(platform_.Allocate(size_t{n + 2 * ov} * kSectorBytes));
  if (work == nullptr) {
    LeaveRead();
    return false;
  }
  auto finish = [&](bool result) {
    platform_.Free(work);
    LeaveRead();
    return result;
  };

  bool first = true;
  for (int request = 1; request <= kTrialRequests; ++request) {
    if (disc_.NextSector() >= disc_.rangeEnd()) {
      if (request <= kTrialRequestsNeeded) return finish(false);
      break;
    }
    const Request planned = Plan(n, first);
    n = planned.n;  // cut at the range's end, and stays so for the following requests
    if (!Run(work, planned, first)) return finish(false);
    first = false;
    disc_.Advance(n);
  }
  return finish(true);
}

}  // namespace cdareader
