// Read sizing and calibration: the sizes of each read command, and the trial reads that
// raise the overlap until they succeed.
#include "base/sector.h"
#include "extract/read_path.h"

namespace cdareader {
namespace {

constexpr int16_t kOverlapLimit = 13;     // sectors
constexpr uint32_t kCommandCeiling = 27;  // sectors per read command, both overlaps included
constexpr int kTrialRequests = 4;         // one priming request and three measuring ones
constexpr int kTrialRequestsNeeded = 3;

}  // namespace

int32_t ReadPath::SetOverlap(int16_t value) {
  if (value < 0 || value > kOverlapLimit) return E_INVALIDARG;
  const auto ov = static_cast<uint32_t>(value);
  if (overlap_.overlapBuffer != nullptr && ov > overlap_.overlapSectors) ReleaseOverlapBuffers();
  overlap_.overlapSectors = ov;
  if (sectorsPerRead_ + 2 * ov > kCommandCeiling) sectorsPerRead_ = kCommandCeiling - 2 * ov;
  return S_OK;
}

// total is the size of one read command, both overlaps included. At least one new sector is
// left per command whenever total is at least 1. Neither limit of SetOverlap applies.
int32_t ReadPath::SetReadSize(uint32_t total, uint32_t overlapArgument) {
  const int32_t t = static_cast<int32_t>(total & 0xFFFF);
  const uint32_t asked = overlapArgument & 0xFFFF;
  const auto half = static_cast<uint32_t>((t - 1) / 2);  // truncated toward zero: 0 for 0 and 1
  const uint32_t v = asked <= half ? asked : half;
  if (overlap_.overlapBuffer != nullptr && v > overlap_.overlapSectors) ReleaseOverlapBuffers();
  if (v < overlap_.retainedSectors) overlap_.retainedSectors = v;
  overlap_.overlapSectors = v;
  sectorsPerRead_ = static_cast<uint32_t>(t) - 2 * v;
  return S_OK;
}

int32_t ReadPath::Calibrate(ICdAudioReader& self, uint32_t total) {
  uint32_t ov = overlap_.overlapSectors & 0xFFFF;
  uint32_t n = total - 2 * ov;
  // Each trial that fails raises the overlap by one sector; the new-sector count is fitted
  // to the command ceiling after each trial, before the raise. A busy object ends it.
  auto calibrate = [&]() {
    bool busy = false;
    bool succeeded = false;
    while (!succeeded && !busy) {
      SetOverlap(static_cast<int16_t>(ov));
      succeeded = TrialRead(n, busy);
      if (n + 2 * ov > kCommandCeiling) {
        if (2 * ov >= kCommandCeiling) break;
        n = kCommandCeiling - 2 * ov;
      }
      if (!succeeded && !busy) ++ov;
    }
    return succeeded;
  };
  // Phase 1 on the last audio track, phase 2 on the first track, positioned through the
  // object's own interface.
  self.SeekTrack(disc_.lastAudioTrack(), 0);
  if (!calibrate()) return STATUS_CALIBRATION_FAILED;
  self.SeekTrack(disc_.firstTrack(), 0);
  return calibrate() ? S_OK : STATUS_CALIBRATION_FAILED;
}

// The request logic of the host's reads with the data thrown away: one priming request and
// up to three measuring ones. Fails when the range ends before the third request. Always
// sends a command, even for sectors already retained.
bool ReadPath::TrialRead(uint32_t newSectors, bool& busy) {
  busy = !EnterRead();
  if (busy) return false;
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
