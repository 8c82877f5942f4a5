// cdar demo: a generated disc like a pressed one (silence between the tracks, a pregap) in a
// simulated drive like a real one (a constant read offset, reads that start up to 500 bytes
// off now and then, a cache with read-ahead, an occasional wrong byte), ripped securely as
// the library's one stream with the drive's read offset corrected, and checked bit for bit
// against the disc: every track at offset 0.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio_check.h"
#include "commands.h"
#include "disc_toc.h"
#include "ripping.h"
#include "source.h"
#include "system.h"
#include "track_file.h"
#include "track_reader.h"

namespace cdar {
namespace {

// Three tracks, 60.5 seconds in all, each beginning and ending in digital silence, the second
// with a silent pregap.
const std::vector<uint32_t> kDemoTrackSectors = {1537, 1801, 1200};
constexpr uint64_t kDemoDiscSeed = 0xCDA0D15C;
constexpr uint32_t kDemoSilenceSamples = 44100;  // a second
constexpr uint32_t kDemoPregapSectors = 150;
// The drive: it reads 667 samples early (a common drive's offset, not a whole number of
// sectors), a third of its reads start up to 500 bytes off besides, it keeps one run of 2 MB
// with 64 sectors of read-ahead, and one sector in 5,000 comes back with a wrong byte.
constexpr int32_t kDemoDriveOffsetSamples = 667;
constexpr uint32_t kDemoJitterBytes = 500;
constexpr double kDemoJitterRate = 0.3;
constexpr uint32_t kDemoCacheSectors = 892;
constexpr uint32_t kDemoReadAhead = 64;
constexpr double kDemoCorruptionRate = 2e-4;
constexpr uint32_t kDemoReadSize = 27;  // sectors per read command, both overlaps included
constexpr uint32_t kDemoOverlap = 2;

std::string SignedBytes(int32_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%+d", static_cast<int>(offset));
  return text;
}

void PrintDemoLine(const std::string& number, uint64_t sectors, const std::string& crc,
                   const std::string& offset, const std::string& outcome) {
  std::printf("%5s  %-9s %7llu  %-8s  %7s  %s\n", number.c_str(), FormatMsf(sectors).c_str(),
              static_cast<unsigned long long>(sectors), crc.c_str(), offset.c_str(),
              outcome.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunDemo(const Options& options) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = kDemoTrackSectors;
  spec.seed = kDemoDiscSeed;
  spec.audio.leadingSilence = kDemoSilenceSamples;
  spec.audio.trailingSilence = kDemoSilenceSamples;
  spec.pregapSectors = {0, kDemoPregapSectors};
  spec.silentPregaps = {true, true};
  const std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::Generate(spec);
  // The drive as above, unless --sim-* options describe another.
  SimulatedDriveOptions sim = options.sim;
  if (!sim.anyGiven) {
    sim.offsetBytes = 4 * kDemoDriveOffsetSamples;
    sim.jitterBytes = kDemoJitterBytes;
    sim.jitterRate = kDemoJitterRate;
    sim.cache = {cdareader::sim::CacheKind::Segment, kDemoCacheSectors, kDemoReadAhead};
    sim.corruptionRate = kDemoCorruptionRate;
  }
  const int32_t readOffset =
      options.readOffset ? *options.readOffset : (sim.anyGiven ? 0 : kDemoDriveOffsetSamples);
  const uint32_t jitter = sim.jitterBytes.value_or(0);
  // The first read's start error lies within the jitter around what the offset leaves.
  const uint32_t searchBytes =
      jitter + static_cast<uint32_t>(std::abs(sim.offsetBytes - 4 * readOffset)) + kSectorBytes;

  std::string error;
  std::unique_ptr<Source> source = Source::OpenSimulated(disc, sim, 0, error);
  if (source == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  ICdAudioReader2* reader = source->reader2();
  const int32_t sized = reader->SetReadSize(kDemoReadSize, kDemoOverlap);
  const int32_t offsetSet = reader->SetReadOffset(readOffset);
  const int32_t secure = reader->SetReadMode(CDAR_READ_SECURE, kDefaultRetries);
  DiscToc toc;
  if (sized != S_OK) error = "SetReadSize failed: " + DescribeStatus(sized);
  if (offsetSet != S_OK) error = "SetReadOffset failed: " + DescribeStatus(offsetSet);
  if (secure != S_OK) error = "SetReadMode failed: " + DescribeStatus(secure);
  if (sized != S_OK || offsetSet != S_OK || secure != S_OK || !ReadDiscToc(reader, toc, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const std::vector<TocTrack>& tracks = toc.tracks;
  std::vector<std::filesystem::path> targets;
  if (!options.outDir.empty()) {
    for (const TocTrack& t : tracks)
      targets.push_back(TrackFilePath(Utf8Path(options.outDir), t.number, OutputFormat::Wav));
    if (!MakeFolder(Utf8Path(options.outDir), error) ||
        !CheckTargets(targets, options.force, error)) {
      PrintError(error);
      return kExitFailure;
    }
  }

  uint64_t discSectors = 0;
  for (uint32_t s : kDemoTrackSectors) discSectors += s;
  if (sim.anyGiven)
    std::printf(
        "cdar demo: a generated disc of %zu tracks (%s) with silence between them, in a\n"
        "simulated drive as the --sim-* options describe it, read offset %+d samples,\n",
        tracks.size(), FormatMsf(discSectors).c_str(), static_cast<int>(readOffset));
  else
    std::printf(
        "cdar demo: a generated disc of %zu tracks (%s) with silence between them and a\n"
        "pregap, in a simulated drive like a real one: it reads %d samples early\n"
        "(corrected by a read offset of %+d), %.0f %% of its reads start up to %u bytes\n"
        "further off, it keeps 2 MB of what it read and reads %u sectors ahead, and one\n"
        "sector in %.0f comes back with a wrong byte (seed %llu);\n",
        tracks.size(), FormatMsf(discSectors).c_str(), kDemoDriveOffsetSamples,
        static_cast<int>(readOffset), 100 * kDemoJitterRate, kDemoJitterBytes, kDemoReadAhead,
        1 / kDemoCorruptionRate, static_cast<unsigned long long>(sim.seed.value_or(1)));
  std::printf(
      "ripped securely (every sector confirmed by two reads from the disc, or by the\n"
      "drive's C2 pointers once they proved right) with reads of %u sectors, %u of them\n"
      "overlap at each end, as one stream, and checked bit for bit against the disc. The\n"
      "offset is where the stream's first sample lies against the disc's: 0 is the disc's\n"
      "bytes; every track must lie at it.\n\n",
      kDemoReadSize, kDemoOverlap);
  std::printf("track  length    sectors  crc32      offset  result\n");

  Progress progress(!options.quiet && StandardErrorIsTerminal());
  TrackReader::Settings settings;
  settings.bufferSectors = BufferSectors(kDemoReadSize - 2 * kDemoOverlap);
  TrackReader trackReader(reader, toc, settings, progress);
  size_t exact = 0;
  uint64_t totalSectors = 0;
  ReadTally reads;
  std::optional<int32_t> streamOffset;  // the first track's
  for (size_t i = 0; i < tracks.size() && !Interrupted(); ++i) {
    const TocTrack& track = tracks[i];
    std::vector<uint8_t> audio;
    audio.reserve(size_t{track.sectors} * kSectorBytes);
    const PassResult rip = trackReader.Read(
        RipTrackOf(toc, track), [&audio](const uint8_t* data, size_t count, std::string&) {
          audio.insert(audio.end(), data, data + count);
          return true;
        });
    reads.AddReads(rip.tally);
    reads.reReadSectors += rip.tally.reReadSectors;
    const std::string number = std::to_string(track.number);
    if (!rip.complete) {
      PrintDemoLine(number, track.sectors, "-", "-", "failed: " + rip.failure);
      continue;
    }
    totalSectors += audio.size() / kSectorBytes;
    const AudioCheck check =
        CheckAgainstDisc(*disc, track.startLba, audio.data(), audio.size(), searchBytes);
    if (check.offsetFound && !streamOffset) streamOffset = check.offset;
    bool good = false;
    std::string outcome;
    if (audio.size() != size_t{track.sectors} * kSectorBytes) {
      outcome = "short: " + std::to_string(audio.size() / kSectorBytes) + " of " +
                std::to_string(track.sectors) + " sectors";
    } else if (!check.offsetFound) {
      outcome =
          "differs: no match within " + std::to_string(searchBytes) + " bytes of the track's start";
    } else if (check.offset != *streamOffset || check.offset != 0) {
      outcome = "differs: at offset " + SignedBytes(check.offset) + ", not the stream's " +
                SignedBytes(*streamOffset);
    } else if (!check.exact) {
      outcome = "differs from byte " + std::to_string(check.firstDifference);
    } else {
      good = true;
      outcome = "exact";
    }
    if (good && !targets.empty()) {
      TrackFile file(targets[i], OutputFormat::Wav, {}, options.force);
      std::string failure;
      good = file.Open(failure) && file.Write(audio.data(), audio.size(), failure) &&
             file.Commit(failure);
      outcome = good ? "exact, " + PathText(targets[i]) : "exact, but " + failure;
    }
    if (good) ++exact;
    PrintDemoLine(number, audio.size() / kSectorBytes, FormatCrc(rip.crc),
                  check.offsetFound ? SignedBytes(check.offset) : "-", outcome);
  }
  PrintDemoLine("total", totalSectors, "", "",
                std::to_string(exact) + " of " + std::to_string(tracks.size()) + " tracks exact");
  // What it took: the checks of secure reading, the re-reads where reads differed, the reads
  // that emptied the drive's cache before a check.
  std::printf(
      "it took %llu read commands: %llu of them checked sectors read before, %llu emptied the\n"
      "drive's cache first, %llu sectors were read again where two reads differed\n",
      static_cast<unsigned long long>(reads.readCommands),
      static_cast<unsigned long long>(reads.verifyCommands),
      static_cast<unsigned long long>(reads.cacheDefeatCommands),
      static_cast<unsigned long long>(reads.reReadSectors));
  std::printf("%s\n", source->DriveReport(totalSectors).c_str());
  return exact == tracks.size() ? kExitSuccess : kExitFailure;
}

}  // namespace cdar
