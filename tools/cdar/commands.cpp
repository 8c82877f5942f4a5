/*
 * Turns the parsed command-line options into the description of a synthetic disc, has the
 * simulator build that disc, and writes it as a CUE sheet with a BINARY file beside it. The paths
 * are settled first, so a bad name or a refused target ends the command before a disc is built.
 * Ranges given in samples or LBAs are compared with the finished disc, whose lead-out gives its
 * real length. Each failure prints one error and returns kExitFailure.
 */
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "base/sector.h"
#include "ripping.h"
#include "source.h"
#include "system.h"
#include "track_file.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

std::string Tracks(size_t count) {
  return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

}  // namespace

cdareader::sim::GeneratedDiscSpec GeneratedSpec(const Options& options) {
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = options.trackSectors;
  const size_t tracks = spec.trackSectors.size();
  spec.dataTracks.assign(tracks, false);
  // Track numbers in the options count from 1 and the vector from 0, so each must lie in 1 to the
  // number of tracks.
  for (uint32_t t : options.dataTracks) spec.dataTracks[t - 1] = true;
  spec.seed = options.generateSeed;
  spec.dataInSecondSession = options.secondSession;
  cdareader::sim::TrackAudio& audio = spec.audio;
  audio.content = options.content;
  if (options.toneHz) audio.toneHz = *options.toneHz;
  if (options.squarePeriod) audio.squarePeriod = *options.squarePeriod;
  if (options.amplitude) audio.amplitude = *options.amplitude;
  audio.fadeIn = options.fadeIn;
  audio.fadeOut = options.fadeOut;
  // One length is every track's; a list gives each track its own.
  using Field = uint32_t cdareader::sim::TrackAudio::*;
  const std::pair<const std::vector<uint32_t>*, Field> perTrack[] = {
      {&options.leadingSilence, &cdareader::sim::TrackAudio::leadingSilence},
      {&options.trailingSilence, &cdareader::sim::TrackAudio::trailingSilence}};
  // Single lengths go into the shared audio before the next loop copies it to the tracks. With
  // leading {100, 200} and trailing {50}, both tracks get trailing 50 and then their own leading
  // 100 or 200; in one merged loop the copies would miss the 50.
  for (const auto& [lengths, field] : perTrack)
    if (lengths->size() == 1) audio.*field = lengths->front();
  for (const auto& [lengths, field] : perTrack) {
    if (lengths->size() < 2) continue;
    // The first list makes one copy of the shared audio per track; for a second list the size
    // already fits, so the values set by the first stay. A list must have an entry for every
    // track.
    spec.trackAudio.resize(tracks, audio);
    for (size_t t = 0; t < tracks; ++t) spec.trackAudio[t].*field = (*lengths)[t];
  }
  spec.discLeadingSilence = options.discLeadingSilence;
  spec.discTrailingSilence = options.discTrailingSilence;
  spec.silence = options.silence;
  // Pregaps as a ripper writes them: INDEX 00 in the file, silence unless asked for audio.
  spec.pregapSectors = options.pregapSectors;
  spec.silentPregaps.assign(spec.pregapSectors.size(), !options.pregapAudio);
  spec.indexOffsets = options.indexOffsets;
  spec.silentPregapsInFile = true;
  spec.damage = options.damage;
  // A hidden track: track 1's pregap, of its sound, before its INDEX 01.
  if (options.hiddenTrackSectors > 0) {
    if (spec.pregapSectors.empty()) spec.pregapSectors.push_back(0);
    spec.pregapSectors[0] = options.hiddenTrackSectors;
    // Without pregaps in the options this vector is still empty, and it needs an element before
    // the first one can be marked as sounding.
    spec.silentPregaps.resize(spec.pregapSectors.size(), !options.pregapAudio);
    spec.silentPregaps[0] = false;
  }
  if (!options.discTitle.empty()) spec.discCdText[CDAR_CDTEXT_TITLE] = options.discTitle;
  if (!options.discPerformer.empty())
    spec.discCdText[CDAR_CDTEXT_PERFORMER] = options.discPerformer;
  const std::pair<const std::vector<std::string>*, uint8_t> texts[] = {
      {&options.trackTitles, CDAR_CDTEXT_TITLE}, {&options.trackPerformers, CDAR_CDTEXT_PERFORMER}};
  for (const auto& [fields, pack] : texts) {
    if (fields->empty()) continue;
    // Only ever grows, so a short list of performers does not cut off titles already stored.
    spec.trackCdText.resize(std::max(spec.trackCdText.size(), fields->size()));
    for (size_t t = 0; t < fields->size(); ++t)
      if (!(*fields)[t].empty()) spec.trackCdText[t][pack] = (*fields)[t];
  }
  spec.isrcs = options.isrcs;
  spec.mcn = options.catalog;
  for (uint32_t t : options.preEmphasis) {
    // Grows to reach track t, with 0 for the tracks between: t = 3 on an empty vector gives {0, 0,
    // flag}.
    spec.controlFlags.resize(std::max<size_t>(spec.controlFlags.size(), t), 0);
    spec.controlFlags[t - 1] |= CDAR_CONTROL_PRE_EMPHASIS;
  }
  return spec;
}

void PrintError(const std::string& message) {
  // Standard output is buffered, so results already printed are pushed out first and appear before
  // the error.
  std::fflush(stdout);
  std::fprintf(stderr, "cdar: %s\n", message.c_str());
}

int RunGenerate(const Options& options) {
  const fs::path cue = Utf8Path(options.cuePath);
  fs::path bin = cue;
  bin.replace_extension(".bin");
  // Happens when the given path already ends in .bin, as with "disc.bin"; both outputs would then
  // go to one file.
  if (bin == cue) {
    PrintError("the CUE sheet " + PathText(cue) + " would be its own BINARY file; name it .cue");
    return kExitFailure;
  }
  std::string error;
  if (!CheckTargets({cue, bin}, options.force, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const cdareader::sim::GeneratedDiscSpec spec = GeneratedSpec(options);
  const std::shared_ptr<cdareader::sim::VirtualDisc> disc =
      cdareader::sim::VirtualDisc::Generate(spec);
  // Stretches beyond the disc are a mistake in the command line, not something to write.
  const uint64_t discSamples = uint64_t{disc->leadOut()} * cdareader::kSamplesPerSector;
  for (const cdareader::sim::SilentStretch& s : spec.silence) {
    // endSample is exclusive: on a disc of 588000 samples an end of 588000 passes, while 588001 is
    // refused and reported as sample 588000.
    if (s.endSample <= discSamples) continue;
    PrintError("--silence reaches sample " + std::to_string(s.endSample - 1) +
               ", past the disc's last sample, " + std::to_string(discSamples - 1) + " (LBA " +
               std::to_string(disc->leadOut() - 1) + ")");
    return kExitFailure;
  }
  for (const cdareader::sim::DiscDamage& d : spec.damage) {
    // lastLba is inclusive, unlike endSample above, so a value equal to the lead-out is already
    // one sector too far.
    if (d.lastLba < disc->leadOut()) continue;
    PrintError("--damage reaches LBA " + std::to_string(d.lastLba) +
               ", past the disc's last sector, LBA " + std::to_string(disc->leadOut() - 1));
    return kExitFailure;
  }
  if (!disc->WriteImage(PathText(cue), PathText(bin), error)) {
    // A half-written image would parse as a shorter disc.
    std::error_code ec;
    // The error_code overloads do not throw on a failed removal, and error keeps the message from
    // WriteImage.
    fs::remove(bin, ec);
    fs::remove(cue, ec);
    PrintError(error);
    return kExitFailure;
  }
  uint64_t sectors = 0;
  for (uint32_t s : spec.trackSectors) sectors += s;
  // Pregaps are added to the track lengths, and a hidden track is counted here too, as the first
  // pregap.
  for (uint32_t s : spec.pregapSectors) sectors += s;
  std::printf("wrote %s and %s: %s (%zu data), %llu sectors, %s\n", PathText(cue).c_str(),
              PathText(bin).c_str(), Tracks(spec.trackSectors.size()).c_str(),
              options.dataTracks.size(), static_cast<unsigned long long>(sectors),
              FormatMsf(sectors).c_str());
  return kExitSuccess;
}

}  // namespace cdar
