// Read sizing and calibration: the sizes of each read command, and the disc open that raises
// the overlap by trial reads until they succeed.
#include <cstring>

#include "commands/read_command.h"
#include "engine/cd_audio_reader.h"

namespace cdareader {
namespace {

constexpr int16_t kOverlapLimit = 13;       // sectors
constexpr uint32_t kCommandCeiling = 27;    // sectors per read command, both overlaps included
constexpr int kReadAttempts = 3;
constexpr int kTrialRequests = 4;           // one priming request and three measuring ones
constexpr int kTrialRequestsNeeded = 3;

// Both buffers go when the overlap grows: the read paths allocate them again at the new size.
void ReleaseOverlapBuffers(OverlapState& overlap, Platform& platform) {
  platform.Free(overlap.overlapBuffer);
  platform.Free(overlap.shiftBuffer);
  overlap.overlapBuffer = nullptr;
  overlap.shiftBuffer = nullptr;
  overlap.retainedSectors = 0;
}

}  // namespace

int32_t CdAudioReader::SetOverlap(int16_t value) {
  if (value < 0 || value > kOverlapLimit) return E_INVALIDARG;
  const auto ov = static_cast<uint32_t>(value);
  if (overlap.overlapBuffer != nullptr && ov > overlap.overlapSectors)
    ReleaseOverlapBuffers(overlap, platform);
  overlap.overlapSectors = ov;
  if (MsfToFrames(sectorsPerRead) + 2 * ov > kCommandCeiling)
    sectorsPerRead = FramesToMsf(kCommandCeiling - 2 * ov);
  return S_OK;
}

// total is the size of one read command, both overlaps included. At least one new sector is
// left per command whenever total is at least 1. Neither limit of SetOverlap applies.
int32_t CdAudioReader::SetReadSize(uint32_t total, uint32_t overlapArgument) {
  const int32_t t = static_cast<int32_t>(total & 0xFFFF);
  const uint32_t asked = overlapArgument & 0xFFFF;
  const auto half = static_cast<uint32_t>((t - 1) / 2);  // truncated toward zero: 0 for 0 and 1
  const uint32_t v = asked <= half ? asked : half;
  if (overlap.overlapBuffer != nullptr && v > overlap.overlapSectors)
    ReleaseOverlapBuffers(overlap, platform);
  if (v < overlap.retainedSectors) overlap.retainedSectors = v;
  overlap.overlapSectors = v;
  sectorsPerRead = FramesToMsf(static_cast<uint32_t>(t) - 2 * v);
  return S_OK;
}

int32_t CdAudioReader::OpenDisc(char letter) {
  if (letter == 0) return STATUS_BAD_ARGUMENT;
  const int32_t status =
      OpenDiscAndCalibrate(letter, MsfToFrames(sectorsPerRead) + 2 * overlap.overlapSectors);
  return status == S_OK ? S_OK : E_FAIL;
}

int32_t CdAudioReader::OpenDiscAndCalibrate(char letter, uint32_t total) {
  const char c = UpperCaseLetter(letter);
  if (c < 'A' || c > 'Z') return STATUS_BAD_ARGUMENT;
  if (drives.SlotOf(c).letter != c) return STATUS_BAD_ARGUMENT;
  if (!SelectReadCommand(drives, c)) return E_FAIL;
  if (OpenDiscInDrive(c) != S_OK || toc == nullptr) return STATUS_DISC_NOT_READY;
  if (toc->FirstTrack() == toc->LastTrack() && toc->Control(0) > 3) return STATUS_DISC_NOT_READY;

  uint32_t ov = overlap.overlapSectors & 0xFFFF;
  uint32_t n = total - 2 * ov;
  // Each trial that fails raises the overlap by one sector; the new-sector count is fitted
  // to the command ceiling after each trial, before the raise.
  auto calibrate = [&]() {
    int32_t g = 0;
    while (g == 0) {
      SetOverlap(static_cast<int16_t>(ov));
      g = TrialRead(n);
      if (n + 2 * ov > kCommandCeiling) {
        if (2 * ov >= kCommandCeiling) break;
        n = kCommandCeiling - 2 * ov;
      }
      if (g == 0) ++ov;
    }
    return g;
  };
  // Phase 1 on the last audio track, phase 2 on the first track, positioned through the
  // object's own interface.
  Interface()->SeekTrack(lastAudioTrack, 0);
  if (calibrate() != 1) return STATUS_CALIBRATION_FAILED;
  Interface()->SeekTrack(firstTrack, 0);
  return calibrate() == 1 ? S_OK : STATUS_CALIBRATION_FAILED;
}

// The request logic of the host's reads with the data thrown away: one priming request and
// up to three measuring ones. Fails when the range ends before the third request. Always
// sends a command, even for sectors already retained.
int32_t CdAudioReader::TrialRead(uint32_t newSectors) {
  if (!EnterRead()) return E_ACCESSDENIED;
  uint32_t n = newSectors;
  const uint32_t ov = overlap.overlapSectors;
  if (overlap.overlapBuffer == nullptr && ov > 0) {
    overlap.overlapBuffer = static_cast<uint8_t*>(platform.Allocate(size_t{ov} * kSectorBytes));
    if (overlap.overlapBuffer == nullptr) {
      LeaveRead();
      return 0;
    }
  }
  auto* work = static_cast<uint8_t*>(platform.Allocate(size_t{n + 2 * ov} * kSectorBytes));
  if (work == nullptr) {
    LeaveRead();
    return 0;
  }
  auto finish = [&](int32_t result) {
    platform.Free(work);
    LeaveRead();
    return result;
  };

  bool first = true;
  for (int request = 1; request <= kTrialRequests; ++request) {
    uint32_t c = first ? n + ov : n + 2 * ov;
    const uint32_t position = rangeStart + rangePosition;
    if (position >= rangeEnd) {
      if (request <= kTrialRequestsNeeded) return finish(0);
      break;
    }
    const uint32_t remain = rangeEnd - position;
    if (c > remain) {
      c = remain;
      if (n >= remain) n = remain;  // and stays so for the following requests
    }
    bool read = false;
    for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
      read = ReadSectors(drives, driveLetter, work, position, c);
    if (!read) return finish(0);
    if (!AlignAndRetain(overlap, platform, work, n, c, first, position + c == rangeEnd))
      return finish(0);
    first = false;
    rangePosition += n;
  }
  return finish(1);
}

}  // namespace cdareader
