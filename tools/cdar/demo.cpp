// cdar demo: a generated disc in a simulated drive whose reads start off by up to 500 bytes,
// ripped with an overlap of 2 sectors and checked bit for bit against the disc.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio_check.h"
#include "commands.h"
#include "ripping.h"
#include "source.h"
#include "system.h"
#include "track_file.h"

namespace cdar {
namespace {

// Three tracks, 60.5 seconds in all; the last one's length is whole seconds, as the
// library measures the last audio track in whole seconds.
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
  ICdAudioReader* reader = source->reader();
  const int32_t sized = reader->SetReadSize(kDemoReadSize, kDemoOverlap);
  std::vector<TrackInfo> tracks;
  if (sized != S_OK) error = "SetReadSize failed: " + DescribeStatus(sized);
  if (sized != S_OK || !GetTracks(reader, tracks, error)) {
    PrintError(error);
    return kExitFailure;
  }
  std::vector<std::filesystem::path> targets;
  if (!options.outDir.empty()) {
    for (const TrackInfo& t : tracks)
      targets.push_back(TrackFilePath(options.outDir, t.trackNumber, OutputFormat::Wav));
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
      "%u of them overlap at each end, and checked bit for bit against the disc. The offset\n"
      "is where a track's first read began: bytes before the track's start (+) or after it "
      "(-).\n\n",
      tracks.size(), FormatMsf(discSectors).c_str(), jitter,
      static_cast<unsigned long long>(options.sim.seed.value_or(1)), kDemoReadSize, kDemoOverlap);
  std::printf("track  length    sectors  crc32      offset  result\n");

  Progress progress(!options.quiet && StandardErrorIsTerminal());
  const uint32_t bufferSectors = BufferSectors(kDemoReadSize - 2 * kDemoOverlap);
  size_t exact = 0;
  uint64_t totalSectors = 0;
  for (size_t i = 0; i < tracks.size() && !Interrupted(); ++i) {
    const TrackInfo& track = tracks[i];
    std::vector<uint8_t> audio;
    audio.reserve(size_t{track.lengthSectors} * kSectorBytes);
    const TrackRip rip = RipTrack(reader, track, bufferSectors, progress,
                                  [&audio](const uint8_t* data, size_t count, std::string&) {
                                    audio.insert(audio.end(), data, data + count);
                                    return true;
                                  });
    const std::string number = std::to_string(track.trackNumber);
    if (!rip.ok) {
      PrintDemoLine(number, track.lengthSectors, "-", "-", "failed: " + rip.failure);
      continue;
    }
    totalSectors += audio.size() / kSectorBytes;
    const cdareader::sim::VirtualTrack* onDisc = disc->Track(track.trackNumber);
    const AudioCheck check =
        onDisc == nullptr
            ? AudioCheck{}
            : CheckAgainstDisc(*disc, onDisc->start, audio.data(), audio.size(), searchBytes);
    bool good = false;
    std::string outcome;
    if (audio.size() != size_t{track.lengthSectors} * kSectorBytes) {
      outcome = "short: " + std::to_string(audio.size() / kSectorBytes) + " of " +
                std::to_string(track.lengthSectors) + " sectors";
    } else if (!check.offsetFound) {
      outcome =
          "differs: no match within " + std::to_string(searchBytes) + " bytes of the track's start";
    } else if (!check.exact) {
      outcome = "differs from byte " + std::to_string(check.firstDifference);
    } else {
      good = true;
      outcome = "exact";
    }
    if (good && !targets.empty()) {
      TrackFile file(targets[i], OutputFormat::Wav);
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
  std::printf("%s\n", source->DriveReport().c_str());
  return exact == tracks.size() ? kExitSuccess : kExitFailure;
}

}  // namespace cdar
