#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "ripping.h"
#include "source.h"
#include "system.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<Source> OpenSource(const Options& options, std::string& error) {
  if (!options.imagePath.empty()) return Source::OpenImage(options.imagePath, options.sim, error);
  return Source::OpenDrive(options.driveLetter, error);
}

// The tracks of a --tracks list, each checked against the disc; or every audio track.
bool ChooseTracks(const Options& options, const std::vector<TrackInfo>& disc,
                  std::vector<TrackInfo>& chosen, std::string& error) {
  chosen.clear();
  if (!options.tracks) {
    for (const TrackInfo& t : disc)
      if (t.kind == kAudioKind) chosen.push_back(t);
    if (chosen.empty()) error = "the disc has no audio tracks";
    return !chosen.empty();
  }
  for (uint32_t number : *options.tracks) {
    const auto it = std::find_if(disc.begin(), disc.end(),
                                 [number](const TrackInfo& t) { return t.trackNumber == number; });
    if (it == disc.end()) {
      error = "track " + std::to_string(number) + " does not exist: the disc has tracks " +
              (disc.empty() ? std::string("none")
                            : std::to_string(disc.front().trackNumber) + " to " +
                                  std::to_string(disc.back().trackNumber));
      return false;
    }
    if (it->kind != kAudioKind) {
      error = "track " + std::to_string(number) + " is a data track; only audio tracks are ripped";
      return false;
    }
    chosen.push_back(*it);
  }
  return true;
}

// The FLAC file of a track: the level asked for, its number and the disc's audio tracks as
// tags, its length from the track table for the seek table.
FlacSettings FlacSettingsFor(const Options& options, const TrackInfo& track,
                             const std::vector<TrackInfo>& disc) {
  FlacSettings flac;
  flac.compressionLevel = options.compressionLevel.value_or(kDefaultFlacLevel);
  TrackTags tags;
  tags.trackNumber = track.trackNumber;
  for (const TrackInfo& t : disc) tags.trackTotal += t.kind == kAudioKind;
  flac.comments = TrackComments(tags);
  flac.expectedSamples = uint64_t{track.lengthSectors} * kSectorBytes / 4;
  return flac;
}

std::string Tracks(size_t count) {
  return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

void PrintTrackLine(uint32_t number, uint64_t sectors, const std::string& crc,
                    const std::string& outcome) {
  std::printf("%5u  %-9s %7llu  %-8s  %s\n", number, FormatMsf(sectors).c_str(),
              static_cast<unsigned long long>(sectors), crc.c_str(), outcome.c_str());
  std::fflush(stdout);
}

}  // namespace

void PrintError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "cdar: %s\n", message.c_str());
}

int RunToc(const Options& options) {
  std::string error;
  std::unique_ptr<Source> source = OpenSource(options, error);
  std::vector<TrackInfo> tracks;
  if (source == nullptr || !GetTracks(source->reader(), tracks, error)) {
    PrintError(error);
    return kExitFailure;
  }
  // Starts are sums of lengths, exact up to the last audio track only.
  size_t lastAudio = tracks.size();
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].kind == kAudioKind) lastAudio = i;

  std::printf("track  kind     start  start     sectors  length\n");
  uint64_t start = 0;
  uint64_t audioSectors = 0;
  size_t audioTracks = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TrackInfo& t = tracks[i];
    const bool known = lastAudio == tracks.size() || i <= lastAudio;
    const std::string startSectors = known ? std::to_string(start) : "-";
    const std::string startMsf = known ? FormatMsf(start) : "-";
    std::printf("%5u  %-5s %8s  %-9s %7u  %s\n", t.trackNumber,
                t.kind == kAudioKind ? "audio" : "data", startSectors.c_str(), startMsf.c_str(),
                t.lengthSectors, FormatMsf(t.lengthSectors).c_str());
    start += t.lengthSectors;
    if (t.kind == kAudioKind) {
      audioSectors += t.lengthSectors;
      ++audioTracks;
    }
  }
  std::printf("%s, %zu audio: %llu sectors, %s of audio\n", Tracks(tracks.size()).c_str(),
              audioTracks, static_cast<unsigned long long>(audioSectors),
              FormatMsf(audioSectors).c_str());
  return kExitSuccess;
}

int RunRip(const Options& options) {
  std::string error;
  std::unique_ptr<Source> source = OpenSource(options, error);
  if (source == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  ICdAudioReader* reader = source->reader();
  const int32_t sized = reader->SetReadSize(options.readSize, options.overlap);
  if (sized != S_OK) {
    PrintError("SetReadSize failed: " + DescribeStatus(sized));
    return kExitFailure;
  }
  std::vector<TrackInfo> disc;
  std::vector<TrackInfo> chosen;
  if (!GetTracks(reader, disc, error) || !ChooseTracks(options, disc, chosen, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const std::string dir = options.outDir.empty() ? "." : options.outDir;
  std::vector<fs::path> targets;
  for (const TrackInfo& t : chosen)
    targets.push_back(TrackFilePath(dir, t.trackNumber, options.format));
  if (!MakeFolder(dir, error) || !CheckTargets(targets, options.force, error)) {
    PrintError(error);
    return kExitFailure;
  }

  Progress progress(!options.quiet && StandardErrorIsTerminal());
  const uint32_t bufferSectors = BufferSectors(options.readSize - 2 * options.overlap);
  std::printf("track  length    sectors  crc32     result\n");
  size_t ripped = 0;
  for (size_t i = 0; i < chosen.size() && !Interrupted(); ++i) {
    const TrackInfo& track = chosen[i];
    TrackFile file(targets[i], options.format, FlacSettingsFor(options, track, disc));
    TrackRip rip;
    if (!file.Open(rip.failure)) {
      PrintTrackLine(track.trackNumber, track.lengthSectors, "-", "failed: " + rip.failure);
      continue;
    }
    rip = RipTrack(reader, track, bufferSectors, progress,
                   [&file](const uint8_t* data, size_t count, std::string& failure) {
                     return file.Write(data, count, failure);
                   });
    if (rip.ok && !file.Commit(rip.failure)) rip.ok = false;
    if (rip.ok) {
      ++ripped;
      PrintTrackLine(track.trackNumber, rip.bytes / kSectorBytes, FormatCrc(rip.crc), "ok");
    } else {
      PrintTrackLine(track.trackNumber, track.lengthSectors, "-", "failed: " + rip.failure);
    }
  }
  std::printf("ripped %zu of %zu tracks to %s\n", ripped, chosen.size(), dir.c_str());
  const std::string report = source->DriveReport();
  if (!report.empty()) std::printf("%s\n", report.c_str());
  return ripped == chosen.size() ? kExitSuccess : kExitFailure;
}

int RunGenerate(const Options& options) {
  const fs::path cue(options.cuePath);
  fs::path bin = cue;
  bin.replace_extension(".bin");
  if (bin == cue) {
    PrintError("the CUE sheet " + cue.string() + " would be its own BINARY file; name it .cue");
    return kExitFailure;
  }
  std::string error;
  if (!CheckTargets({cue, bin}, options.force, error)) {
    PrintError(error);
    return kExitFailure;
  }
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = options.trackSectors;
  spec.dataTracks.assign(spec.trackSectors.size(), false);
  for (uint32_t t : options.dataTracks) spec.dataTracks[t - 1] = true;
  spec.seed = options.generateSeed;
  spec.dataInSecondSession = options.secondSession;
  const std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::Generate(spec);
  if (!disc->WriteImage(cue.string(), bin.string(), error)) {
    // A half-written image would parse as a shorter disc.
    std::error_code ec;
    fs::remove(bin, ec);
    fs::remove(cue, ec);
    PrintError(error);
    return kExitFailure;
  }
  uint64_t sectors = 0;
  for (uint32_t s : spec.trackSectors) sectors += s;
  std::printf("wrote %s and %s: %s (%zu data), %llu sectors, %s\n", cue.string().c_str(),
              bin.string().c_str(), Tracks(spec.trackSectors.size()).c_str(),
              options.dataTracks.size(), static_cast<unsigned long long>(sectors),
              FormatMsf(sectors).c_str());
  return kExitSuccess;
}

}  // namespace cdar
