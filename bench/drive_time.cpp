// The simulated drive's own time for whole-disc rips through the second interface, as cdar's
// one-stream rip reads: SelectRange over the disc's audio, then ReadAudio in a loop. For
// overlaps 0 to 3, with the calibration's 27 sectors per command and with larger commands
// that SetTransferSize grants, once (a rip) and twice (a rip and its verification, as Test &
// Copy reads: the second pass starts with the seek back over the whole disc and the engine's
// cache-defeating reads of a fresh stream). Sizes other than 27 are SetTransferSize's. Prints one
// Markdown table: the drive's time against the ideal, the disc's audio read once at the
// drive's maximum speed (so a rip and its verification take 2x the ideal at best).
//
// The drive has the default time model (48x, see src/sim/drive_timing.h) and reads that start
// up to 500 bytes early or late whenever there is an overlap to correct them.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_image.h"
#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"

namespace cdareader {
namespace {

constexpr uint32_t kSector = 2352;
constexpr uint32_t kDiscSectors = 74 * 60 * 75;
constexpr uint32_t kTracks = 18;
constexpr uint32_t kJitterBytes = 500;

struct Result {
  uint32_t granted = 0;
  uint32_t newSectors = 0;
  uint64_t commands = 0;
  uint64_t reReads = 0;
  uint64_t unverified = 0;
  sim::DriveTimeSpent spent;
  double idealSeconds = 0;  // the disc's audio read once at the drive's maximum speed
  bool exact = true;
};

sim::DriveTimeSpent Difference(const sim::DriveTimeSpent& a, const sim::DriveTimeSpent& b) {
  sim::DriveTimeSpent d;
  d.commands = a.commands - b.commands;
  d.seeks = a.seeks - b.seeks;
  d.media = a.media - b.media;
  d.spinUps = a.spinUps - b.spinUps;
  d.idle = a.idle - b.idle;
  d.seekCount = a.seekCount - b.seekCount;
  d.spinUpCount = a.spinUpCount - b.spinUpCount;
  return d;
}

// Where the stream lies on the disc: the byte offset of its first byte, found from bytes
// past the reach of any start error (a read that starts early at LBA 0 begins with silence);
// INT64_MIN when they are not found.
int64_t StreamStart(const sim::VirtualDisc& disc, const uint8_t* audio) {
  constexpr int64_t kProbe = 4 * kSector;
  std::vector<uint8_t> expected(64);
  for (int64_t at = -1000; at <= 1000; ++at) {
    disc.ReadBytes(at + kProbe, expected.data(), expected.size());
    if (std::memcmp(expected.data(), audio + kProbe, expected.size()) == 0) return at;
  }
  return INT64_MIN;
}

// Rips the disc's audio in passes; transfer 0 keeps the 27 sectors per command.
Result Rip(const std::shared_ptr<sim::VirtualDisc>& disc, uint32_t overlap, uint32_t transfer,
           int passes) {
  sim::SimulatedPlatform platform;
  platform.SetRecordLimit(16);
  sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
  drive.faults.jitterBytes = overlap > 0 ? kJitterBytes : 0;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ICdAudioReader2* r = reader->Interface2();
  Result result;
  result.granted = 27;
  if (r->Initialize(0, 'D') != S_OK || r->SetReadSize(27, overlap) != S_OK ||
      (transfer > 0 && r->SetTransferSize(transfer, &result.granted) != S_OK)) {
    std::fprintf(stderr, "drive_time: the engine refused its settings\n");
    std::exit(1);
  }
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  r->GetDiscToc(&toc);
  result.newSectors = result.granted - 2 * overlap;
  const uint32_t n = result.newSectors;
  const uint32_t bufferSectors = n >= 75 ? n : n * (75 / n);  // as cdar sizes its buffer
  std::vector<uint8_t> buffer(size_t{bufferSectors} * kSector), expected(buffer.size());
  const sim::DriveTimeSpent before = drive.timeSpent();
  for (int pass = 0; pass < passes; ++pass) {
    if (r->SelectRange(0, toc.audioEnd) != S_OK) std::exit(1);
    int64_t at = INT64_MIN;
    uint64_t delivered = 0;
    for (;;) {
      uint32_t got = 0;
      if (r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) != S_OK) {
        std::fprintf(stderr, "drive_time: a read failed\n");
        std::exit(1);
      }
      if (got == 0) break;
      if (at == INT64_MIN) at = StreamStart(*disc, buffer.data());
      disc->ReadBytes(at, expected.data(), got);
      result.exact = result.exact && std::memcmp(expected.data(), buffer.data(), got) == 0;
      at += got;
      delivered += got;
    }
    result.exact = result.exact && delivered == uint64_t{toc.audioEnd} * kSector;
    CdarReadReport report = {};
    report.size = sizeof report;
    r->GetReadReport(&report);
    result.commands += report.readCommands;
    result.reReads += report.reReads;
    result.unverified += report.unverifiedJoins;
  }
  result.spent = Difference(drive.timeSpent(), before);
  result.idealSeconds = double(sim::TransferNanoseconds(toc.audioEnd, drive.maxReadSpeed)) * 1e-9;
  r->Release();
  return result;
}

}  // namespace
}  // namespace cdareader

int main() {
  using namespace cdareader;
  std::vector<uint32_t> tracks(kTracks, kDiscSectors / kTracks);
  tracks.back() += kDiscSectors - kDiscSectors / kTracks * kTracks;
  const bench::BenchImage image(tracks, 74);
  std::printf(
      "Simulated drive time of a whole 74-minute disc (%u tracks) through ICdAudioReader2, "
      "48x drive, reads jittering by up to %u bytes wherever there is an overlap. The ideal: "
      "the disc's audio read once at the drive's maximum speed, %.1f s; a rip and its "
      "verification (2 passes) take twice that at best.\n\n",
      kTracks, kJitterBytes,
      double(sim::TransferNanoseconds(kDiscSectors, sim::SimulatedDrive().maxReadSpeed)) * 1e-9);
  std::printf(
      "| overlap | sectors per command | new sectors | passes | read commands | re-reads | "
      "seeks | drive s | seeks s | drive / ideal | bit-exact |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  // A rip at the calibration's 27 sectors and at sizes SetTransferSize grants; a rip and its
  // verification at 27 and the two largest.
  const std::vector<uint32_t> ripSizes = {27, 55, 111, 222, CDAR_MAX_TRANSFER_SECTORS};
  const std::vector<uint32_t> verifySizes = {27, 222, CDAR_MAX_TRANSFER_SECTORS};
  for (int passes = 1; passes <= 2; ++passes) {
    for (uint32_t overlap = 0; overlap <= 3; ++overlap) {
      for (uint32_t size : passes == 1 ? ripSizes : verifySizes) {
        const Result r = Rip(image.disc, overlap, size == 27 ? 0 : size, passes);
        const double drive = double(r.spent.Total()) * 1e-9;
        std::printf("| %u | %u | %u | %d | %" PRIu64 " | %" PRIu64
                    " | %u | %.1f | %.1f | %.3f | %s |\n",
                    overlap, r.granted, r.newSectors, passes, r.commands, r.reReads,
                    r.spent.seekCount, drive, double(r.spent.seeks) * 1e-9, drive / r.idealSeconds,
                    r.exact ? (r.unverified ? "yes (joins unverified)" : "yes") : "no");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
