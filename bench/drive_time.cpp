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
//
// A second table: secure mode track by track as cdar reads, against burst mode, on a healthy
// disc and on one with 1 % of its sectors damaged, without and with C2 pointers, on a drive
// without a cache and on one that keeps the run it read last and reads ahead; each track held
// against the disc (a sector neither right nor reported suspicious is counted).
// `drive_time secure` prints that table alone; CDAR_BENCH_DETAIL=1 adds where the time went.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
  uint64_t restarts = 0;  // places the stream's position was lost, as the report counts them
  bool anchored = true;   // every pass's stream start proven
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
    result.restarts += report.restarts;
    result.anchored = result.anchored && report.anchored != 0;
  }
  result.spent = Difference(drive.timeSpent(), before);
  result.idealSeconds = double(sim::TransferNanoseconds(toc.audioEnd, drive.maxReadSpeed)) * 1e-9;
  r->Release();
  return result;
}

// How a secure-mode rip reads, and the disc's and drive's faults.
struct SecureCase {
  const char* name;
  uint32_t mode;
  sim::C2Mode c2;
  double damage;  // 0, or 1 % of the sectors in 30 stretches, each read of one wrong at this rate
  bool cached = false;  // the drive keeps the run it read last (2 MB) and reads 64 sectors ahead
  uint32_t transfer = 222;  // sectors per command (SetTransferSize)
};

struct SecureResult {
  CdarReadReport total = {};  // the counts summed over the tracks
  sim::DriveTimeSpent spent;
  double idealSeconds = 0;
  uint64_t discSectors = 0;      // the drive's reads from the disc
  uint64_t wrongUnreported = 0;  // sectors neither the disc's nor reported suspicious
};

void Add(CdarReadReport& to, const CdarReadReport& r) {
  to.readCommands += r.readCommands;
  to.failedCommands += r.failedCommands;
  to.verifyCommands += r.verifyCommands;
  to.cacheDefeatCommands += r.cacheDefeatCommands;
  to.probeCommands += r.probeCommands;
  to.confirmedSectors += r.confirmedSectors;
  to.c2ConfirmedSectors += r.c2ConfirmedSectors;
  to.reReadSectors += r.reReadSectors;
  to.suspiciousSectors += r.suspiciousSectors;
  to.c2 = r.c2;
}

// Rips the disc track by track, each its own range, as cdar does, with commands of 222
// sectors at overlap 1, on a drive that begins its reads where asked.
SecureResult RipSecure(const std::shared_ptr<sim::VirtualDisc>& disc, const SecureCase& c) {
  sim::SimulatedPlatform platform;
  platform.SetRecordLimit(16);
  sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
  drive.faults.c2 = c.c2;
  if (c.cached) drive.faults.cache = {sim::CacheKind::Segment, 892, 64};
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  if (c.damage > 0) {
    const uint32_t stretches = 30, length = kDiscSectors / 100 / stretches;
    for (uint32_t i = 0; i < stretches; ++i) {
      const uint32_t first = (2 * i + 1) * (kDiscSectors / (2 * stretches));
      drive.faults.damage.push_back({first, first + length - 1, c.damage});
    }
  }
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ICdAudioReader2* r = reader->Interface2();
  uint32_t granted = 0;
  if (r->Initialize(0, 'D') != S_OK || r->SetReadSize(27, 1) != S_OK ||
      r->SetTransferSize(c.transfer, &granted) != S_OK ||
      r->SetReadMode(c.mode, CDAR_DEFAULT_RETRIES) != S_OK || r->GetDiscToc(&toc) != S_OK) {
    std::fprintf(stderr, "drive_time: the engine refused its settings\n");
    std::exit(1);
  }
  SecureResult result;
  std::vector<uint8_t> buffer(75 * kSector), expected(buffer.size());
  const sim::DriveTimeSpent before = drive.timeSpent();
  const uint64_t sectorsBefore = drive.discSectors;
  for (uint32_t t = 0; t < toc.trackCount; ++t) {
    const CdarTocTrack& track = toc.tracks[t];
    if (r->SelectRange(track.startLba, track.lengthSectors) != S_OK) std::exit(1);
    std::vector<uint8_t> audio;
    for (;;) {
      uint32_t got = 0;
      if (r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) != S_OK) {
        std::fprintf(stderr, "drive_time: a read failed\n");
        std::exit(1);
      }
      if (got == 0) break;
      audio.insert(audio.end(), buffer.begin(), buffer.begin() + got);
    }
    CdarReadReport report = {};
    report.size = sizeof report;
    r->GetReadReport(&report);
    Add(result.total, report);
    std::vector<bool> suspicious(track.lengthSectors, false);
    for (uint32_t i = 0; i < std::min(report.suspiciousStretches, CDAR_REPORT_POSITIONS); ++i)
      for (uint32_t k = 0; k < report.suspicious[i].sectors; ++k)
        suspicious[report.suspicious[i].startLba + k - track.startLba] = true;
    const bool allListed = report.suspiciousStretches <= CDAR_REPORT_POSITIONS;
    for (uint32_t s = 0; s < track.lengthSectors; ++s) {
      disc->ReadBytes((int64_t{track.startLba} + s) * kSector, expected.data(), kSector);
      const bool same =
          s * size_t{kSector} + kSector <= audio.size() &&
          std::memcmp(expected.data(), audio.data() + size_t{s} * kSector, kSector) == 0;
      if (!same && !suspicious[s] && allListed) {
        ++result.wrongUnreported;
        if (std::getenv("CDAR_BENCH_DETAIL"))
          std::printf("  wrong and not reported: LBA %u (track %u from %u)\n", track.startLba + s,
                      t + 1, track.startLba);
      }
    }
  }
  result.spent = Difference(drive.timeSpent(), before);
  result.discSectors = drive.discSectors - sectorsBefore;
  result.idealSeconds = double(sim::TransferNanoseconds(toc.audioEnd, drive.maxReadSpeed)) * 1e-9;
  r->Release();
  return result;
}

void SecureTable(const bench::BenchImage& image) {
  std::printf(
      "\nSecure mode, track by track as cdar reads, overlap 1, a "
      "drive that begins its reads where asked, default retries (%u). Damaged: 1 %% of the "
      "sectors in 30 stretches, each read of one of them wrong at the rate given (a quarter of "
      "the rate never read right, a tenth failing the read with MEDIUM ERROR).\n\n",
      CDAR_DEFAULT_RETRIES);
  std::printf(
      "| reading | sectors per command | drive cache | C2 pointers | damaged | read commands | "
      "verify | cache defeat | "
      "probe | "
      "sectors from the disc per sector | re-read sectors | suspicious | C2 state | drive s | "
      "drive / ideal | wrong and not reported |\n");
  std::printf("|---|---:|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|\n");
  const SecureCase cases[] = {
      {"burst", CDAR_READ_BURST, sim::C2Mode::Absent, 0},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0},
      {"burst", CDAR_READ_BURST, sim::C2Mode::Absent, 0, false, 445},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0, false, 445},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0, false, 445},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0.1},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0.1},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0.3},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0.3},
      {"burst", CDAR_READ_BURST, sim::C2Mode::Absent, 0, true},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0, true},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0, true},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Absent, 0.1, true},
      {"secure", CDAR_READ_SECURE, sim::C2Mode::Honest, 0.1, true},
  };
  const char* states[] = {"absent", "untrusted", "trusted", "distrusted"};
  for (const SecureCase& c : cases) {
    const SecureResult r = RipSecure(image.disc, c);
    const double drive = double(r.spent.Total()) * 1e-9;
    std::printf(
        "| %s | %u | %s | %s | %s | %u | %u | %u | %u | %.3f | %u | %u | %s | %.1f | %.3f | "
        "%" PRIu64 " |\n",
        c.name, c.transfer, c.cached ? "one run, 64 ahead" : "none",
        c.c2 == sim::C2Mode::Honest ? "honest" : "none",
        c.damage > 0 ? (c.damage < 0.2 ? "1 %, rate 0.1" : "1 %, rate 0.3") : "no",
        r.total.readCommands, r.total.verifyCommands, r.total.cacheDefeatCommands,
        r.total.probeCommands, double(r.discSectors) / double(kDiscSectors), r.total.reReadSectors,
        r.total.suspiciousSectors, c.mode == CDAR_READ_BURST ? "-" : states[r.total.c2 & 3], drive,
        drive / r.idealSeconds, r.wrongUnreported);
    if (std::getenv("CDAR_BENCH_DETAIL"))
      std::printf(
          "  failed %u, commands %.1f s, seeks %.1f s (%u), media %.1f s, spin-ups %.1f s\n",
          r.total.failedCommands, r.spent.commands * 1e-9, r.spent.seeks * 1e-9, r.spent.seekCount,
          r.spent.media * 1e-9, r.spent.spinUps * 1e-9);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace cdareader

int main(int argc, char** argv) {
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
  if (argc > 1 && std::strcmp(argv[1], "secure") == 0) {
    SecureTable(image);
    return 0;
  }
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
        // Exact or not, and what the report said: joins not verified, places lost, a start
        // not anchored (which leaves the whole stream where its first read began).
        std::string said;
        for (const auto& [told, what] : {std::pair{r.unverified > 0, "joins unverified"},
                                         {r.restarts > 0, "places lost"},
                                         {!r.anchored, "start not anchored"}})
          if (told) said += (said.empty() ? " (" : ", ") + std::string(what);
        const std::string exact = (r.exact ? "yes" : "no") + said + (said.empty() ? "" : ")");
        std::printf(
            "| %u | %u | %u | %d | %" PRIu64 " | %" PRIu64 " | %u | %.1f | %.1f | %.3f | %s |\n",
            overlap, r.granted, r.newSectors, passes, r.commands, r.reReads, r.spent.seekCount,
            drive, double(r.spent.seeks) * 1e-9, drive / r.idealSeconds, exact.c_str());
        std::fflush(stdout);
      }
    }
  }
  SecureTable(image);
  return 0;
}
