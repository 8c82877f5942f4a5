// cdar demo: a generated disc in a simulated drive whose reads start off by up to 500 bytes,
// ripped as the library's one stream with an overlap of 2 sectors and checked bit for bit
// against the disc, every track at the stream's one offset.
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

// Three tracks, 60.5 seconds in all.
const std::vector<uint32_t> kDemoTrackSectors = {1537, 1801, 1200};
constexpr uint64_t kDemoDiscSeed = 0xCDA0D15C;
constexpr uint32_t kDemoJitterBytes = 500;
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
  const std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::Generate(spec);
  const uint32_t jitter = options.sim.jitterBytes.value_or(kDemoJitterBytes);
  // The first read's start error lies within the jitter around the constant offset.
  const uint32_t searchBytes = jitter + static_cast<uint32_t>(std::abs(options.sim.offsetBytes));

  std::string error;
  std::unique_ptr<Source> source =
      Source::OpenSimulated(disc, options.sim, kDemoJitterBytes, error);
  if (source == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  ICdAudioReader2* reader = source->reader2();
  const int32_t sized = reader->SetReadSize(kDemoReadSize, kDemoOverlap);
  DiscToc toc;
  if (sized != S_OK) error = "SetReadSize failed: " + DescribeStatus(sized);
  if (sized != S_OK || !ReadDiscToc(reader, toc, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const std::vector<TocTrack>& tracks = toc.tracks;
  std::vector<std::filesystem::path> targets;
  if (!options.outDir.empty()) {
    for (const TocTrack& t : tracks)
      targets.push_back(TrackFilePath(options.outDir, t.number, OutputFormat::Wav));
    if (!MakeFolder(options.outDir, error) || !CheckTargets(targets, options.force, error)) {
      PrintError(error);
      return kExitFailure;
    }
  }

  uint64_t discSectors = 0;
  for (uint32_t s : kDemoTrackSectors) discSectors += s;
  std::printf(
      "cdar demo: a generated disc of %zu tracks (%s) in a simulated drive whose reads start\n"
      "up to %u bytes early or late at random (seed %llu), ripped with reads of %u sectors,\n"
      "%u of them overlap at each end, as one stream, and checked bit for bit against the\n"
      "disc. The offset is where the stream's first read began: bytes before the disc's\n"
      "audio (+) or after it (-); every track must lie at that one offset.\n\n",
      tracks.size(), FormatMsf(discSectors).c_str(), jitter,
      static_cast<unsigned long long>(options.sim.seed.value_or(1)), kDemoReadSize, kDemoOverlap);
  std::printf("track  length    sectors  crc32      offset  result\n");

  Progress progress(ProgressMode(options.quiet));
  TrackReader::Settings settings;
  settings.bufferSectors = BufferSectors(kDemoReadSize - 2 * kDemoOverlap);
  TrackReader trackReader(reader, toc, settings, progress);
  size_t exact = 0;
  uint64_t totalSectors = 0;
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
    } else if (check.offset != *streamOffset) {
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
      outcome = good ? "exact, " + targets[i].string() : "exact, but " + failure;
    }
    if (good) ++exact;
    PrintDemoLine(number, audio.size() / kSectorBytes, FormatCrc(rip.crc),
                  check.offsetFound ? SignedBytes(check.offset) : "-", outcome);
  }
  PrintDemoLine("total", totalSectors, "", "",
                std::to_string(exact) + " of " + std::to_string(tracks.size()) + " tracks exact");
  std::printf("%s\n", source->DriveReport(totalSectors).c_str());
  return exact == tracks.size() ? kExitSuccess : kExitFailure;
}

}  // namespace cdar
