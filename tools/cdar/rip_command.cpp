// cdar rip: the chosen tracks in disc order through the second interface, as one stream where
// they follow each other, each checked (and with --verify read twice, with --verify auto only
// when the AccurateRip database does not confirm the first pass) and written with its
// checksums, held against the database's; then the CUE sheet and the rip log beside them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "accuraterip_compare.h"
#include "accuraterip_source.h"
#include "commands.h"
#include "cue_writer.h"
#include "disc_text.h"
#include "disc_toc.h"
#include "drive_offsets.h"
#include "earlier_rip.h"
#include "extraction_timer.h"
#include "rip_json.h"
#include "rip_log.h"
#include "sha256.h"
#include "source.h"
#include "system.h"
#include "toc_text.h"
#include "track_file.h"
#include "track_reader.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

constexpr char kCueName[] = "disc.cue";
constexpr char kLogName[] = "rip.log";
constexpr char kJsonName[] = "rip.json";

const char* FormatName(OutputFormat format) {
  return format == OutputFormat::Wav ? "wav" : format == OutputFormat::Flac ? "flac" : "raw";
}

// The tracks of a --tracks list, each checked against the disc; or every audio track. Track 0
// is the audio before track 1, when it is not silence.
bool ChooseTracks(const Options& options, ICdAudioReader2* reader, DiscToc& disc,
                  uint32_t bufferSectors, std::vector<TocTrack>& chosen, std::string& error) {
  chosen.clear();
  if (!options.tracks) {
    for (const TocTrack& t : disc.tracks)
      if (t.audio) chosen.push_back(t);
    if (chosen.empty()) error = "the disc has no audio tracks";
    return !chosen.empty();
  }
  for (uint32_t number : *options.tracks) {
    if (number == 0) {
      ProbeLeadingAudio(reader, disc, bufferSectors);
      const uint32_t before = disc.tracks.front().startLba;
      switch (disc.leading) {
        case LeadingAudio::Hidden:
          chosen.push_back(disc.HiddenTrack());
          continue;
        case LeadingAudio::None:
          error = "track 0 does not exist: the disc has no audio before track " +
                  std::to_string(disc.tracks.front().number);
          return false;
        case LeadingAudio::Silence:
          error = "track 0 does not exist: the " + std::to_string(before) +
                  " sectors before track 1 are digital silence";
          return false;
        default:
          error = "track 0: the " + std::to_string(before) +
                  " sectors before track 1 could not be read: " + disc.leadingFailure;
          return false;
      }
    }
    const TocTrack* t = disc.Find(number);
    if (t == nullptr) {
      error = "track " + std::to_string(number) + " does not exist: the disc has tracks " +
              std::to_string(disc.tracks.front().number) + " to " +
              std::to_string(disc.tracks.back().number);
      return false;
    }
    if (!t->audio) {
      error = "track " + std::to_string(number) + " is a data track; only audio tracks are ripped";
      return false;
    }
    chosen.push_back(*t);
  }
  return true;
}

// The FLAC file of a track: the level asked for, its number, the disc's audio track count,
// its ISRC, the disc IDs and its texts as tags, its length for the seek table.
FlacSettings FlacSettingsFor(const Options& options, const TocTrack& track, const DiscToc& disc,
                             const DiscIds* ids, const DiscText& text) {
  FlacSettings flac;
  flac.compressionLevel = options.compressionLevel.value_or(kDefaultFlacLevel);
  TrackTags tags;
  tags.trackNumber = track.number;
  tags.trackTotal = disc.AudioTrackCount();
  tags.isrc = track.isrc;
  tags.preEmphasis = track.PreEmphasis();
  if (ids != nullptr) {
    tags.cddbDiscId = ids->cddb;
    tags.musicBrainzDiscId = ids->musicBrainz;
    tags.accurateRipDiscId = ids->accurateRip;
  }
  tags.more = TextComments(text, track.number);
  flac.comments = TrackComments(tags);
  flac.expectedSamples = uint64_t{track.sectors} * kSamplesPerSector;
  return flac;
}

// The database's entries for the disc (null when there are none to compare with), and the
// outcome of the lookup.
struct AccurateRipCheck {
  const AccurateRipResponse* response = nullptr;
  AccurateRipOutcome outcome = AccurateRipOutcome::Off;
};

// A pass's checksums against the database: the track's place among the disc's audio tracks
// is its place in every entry.
TrackAccuracy AccuracyOf(const AccurateRipCheck& check, const DiscToc& disc, const RipTrack& track,
                         uint32_t v1, uint32_t v2) {
  TrackAccuracy accuracy;
  if (!track.accurateRip) return accuracy;
  if (check.outcome == AccurateRipOutcome::NotInDatabase) {
    accuracy.result = Accuracy::NotInDatabase;
    return accuracy;
  }
  if (check.response == nullptr) return accuracy;
  size_t audioIndex = 0;
  for (const TocTrack& t : disc.tracks)
    if (t.audio && t.number < track.number) ++audioIndex;
  return CompareWithAccurateRip(*check.response, audioIndex, v1, v2);
}

// The FLAC file of a whole disc (--single-file): the disc IDs and its texts as tags, its
// tracks and indexes as a CUESHEET block, laid out as the CUE sheet lays them: the tracks one
// after the other, a pregap at the end of the track before it where that was ripped.
FlacSettings DiscFlacSettings(const Options& options, const std::vector<TocTrack>& tracks,
                              const DiscToc& disc, const DiscIds* ids, const DiscText& text) {
  FlacSettings flac;
  flac.compressionLevel = options.compressionLevel.value_or(kDefaultFlacLevel);
  TrackTags tags;
  tags.trackTotal = disc.AudioTrackCount();
  tags.preEmphasis =
      std::all_of(tracks.begin(), tracks.end(), [](const TocTrack& t) { return t.PreEmphasis(); });
  if (ids != nullptr) {
    tags.cddbDiscId = ids->cddb;
    tags.musicBrainzDiscId = ids->musicBrainz;
    tags.accurateRipDiscId = ids->accurateRip;
  }
  for (const VorbisComment& c : TextComments(text, 0))
    if (c.name != "TITLE" && c.name != "COMMENT") tags.more.push_back(c);
  flac.comments = TrackComments(tags);
  FlacCueSheet& cue = flac.cueSheet;
  cue.mcn = disc.mcn;
  cue.leadIn = uint64_t{150 + (tracks.empty() ? 0 : tracks.front().startLba)} * kSamplesPerSector;
  uint64_t base = 0;  // sectors
  const TocTrack* previous = nullptr;
  for (const TocTrack& t : tracks) {
    FlacCueTrack track;
    track.number = t.number;
    track.isrc = t.isrc;
    track.preEmphasis = t.PreEmphasis();
    const uint32_t gap = t.PregapSectors();
    const bool gapInFile = previous != nullptr && gap > 0 && t.number == previous->number + 1 &&
                           t.indexes[0] >= previous->startLba;
    track.offset = (base - (gapInFile ? gap : 0)) * kSamplesPerSector;
    if (gapInFile) track.indexes.push_back({0, 0});
    const uint64_t one = gapInFile ? gap : 0;
    track.indexes.push_back({1, one * kSamplesPerSector});
    for (size_t n = 2; n < t.indexes.size(); ++n)
      track.indexes.push_back(
          {static_cast<uint32_t>(n), (one + t.indexes[n] - t.startLba) * kSamplesPerSector});
    cue.tracks.push_back(track);
    base += t.sectors;
    previous = &t;
  }
  cue.leadOut = base * kSamplesPerSector;
  flac.expectedSamples = cue.leadOut;
  return flac;
}

// Joins the tracks' raw files into the disc's one file in order; the pieces are removed
// whatever happens.
bool JoinTracks(const fs::path& target, const Options& options, const FlacSettings& flac,
                const std::vector<fs::path>& pieces, std::string& error) {
  bool ok = true;
  {
    TrackFile file(target, options.format, flac, options.force);
    ok = file.Open(error);
    std::vector<char> buffer(size_t{1} << 20);
    for (const fs::path& piece : pieces) {
      std::ifstream in(piece, std::ios::binary);
      if (!in) {
        error = "cannot read " + piece.string();
        ok = false;
      }
      while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got > 0) ok = file.Write(reinterpret_cast<const uint8_t*>(buffer.data()), got, error);
      }
      if (!ok) break;
    }
    ok = ok && file.Commit(error);
  }
  for (const fs::path& piece : pieces) {
    std::error_code ignored;
    fs::remove(piece, ignored);
  }
  return ok;
}

// One track: a pass written to its file, or with Test & Copy a pass that is only checked, the
// drive's cache defeated, then passes written until one agrees with a pass before it. With
// --verify auto the first pass is written, and the passes after it are read only when the
// database does not hold its checksums.
struct TrackOutcome {
  bool failed = false;  // no audio worth a file: nothing written
  bool ok = false;
  TrackLogEntry entry;
};

TrackOutcome RipOne(TrackReader& reader, const RipTrack& track, const Options& options,
                    const fs::path& target, const FlacSettings& flac, const DiscToc& disc,
                    const AccurateRipCheck& check) {
  TrackOutcome outcome;
  TrackLogEntry& entry = outcome.entry;
  entry.number = track.number;
  entry.startLba = track.startLba;
  entry.sectors = track.sectors;
  ReadTally reads;
  std::unique_ptr<TrackFile> file;
  PassResult copy;
  auto fail = [&](const std::string& why) {
    outcome.failed = true;
    entry.tally = reads;
    entry.result = "failed: " + why;
    // The cause goes to standard error as well, where scripts look for it.
    PrintError("track " + std::to_string(track.number) + " failed: " + why);
    return outcome;
  };
  auto copyPass = [&]() {
    file = std::make_unique<TrackFile>(target, options.format, flac, options.force);
    std::string error;
    if (!file->Open(error)) {
      copy = PassResult{};
      copy.failure = error;
      return false;
    }
    copy = reader.Read(track, [&file](const uint8_t* data, size_t count, std::string& failure) {
      return file->Write(data, count, failure);
    });
    ++entry.passes;
    reads.AddReads(copy.tally);
    return copy.complete;
  };

  bool agreed = true;
  bool firstPassAccurate = false;
  if (options.verifyAuto) {
    if (!copyPass()) return fail(copy.failure);
    firstPassAccurate =
        AccuracyOf(check, disc, track, copy.arv1, copy.arv2).result == Accuracy::Accurate;
  }
  if (!options.verify) {
    if (!copyPass()) return fail(copy.failure);
  } else if (!firstPassAccurate) {
    // The first pass is the test: read here, or with auto the one written above.
    PassResult test = copy;
    if (!options.verifyAuto) {
      test = reader.Read(track, {});
      ++entry.passes;
      reads.AddReads(test.tally);
      if (!test.complete) return fail(test.failure);
    }
    entry.testCrc = test.crc;
    std::vector<uint32_t> crcs = {test.crc};
    agreed = false;
    // The library reads each pass as a stream of its own, from the disc: it empties the
    // drive's cache of the track first.
    for (uint32_t extra = 0; !agreed && extra <= options.retries; ++extra) {
      if (!copyPass()) return fail(copy.failure);
      agreed = std::find(crcs.begin(), crcs.end(), copy.crc) != crcs.end();
      crcs.push_back(copy.crc);
    }
  }
  std::string error;
  if (!file->Commit(error)) return fail(error);
  entry.file = PathText(target.filename());
  entry.copyCrc = copy.crc;
  entry.accurateRip = track.accurateRip;
  entry.arv1 = copy.arv1;
  entry.arv2 = copy.arv2;
  entry.peak = copy.peak;
  entry.accuracy = AccuracyOf(check, disc, track, copy.arv1, copy.arv2);
  entry.tally = copy.tally;
  entry.tally.readCommands = reads.readCommands;
  entry.tally.reReads = reads.reReads;
  entry.tally.failedCommands = reads.failedCommands;
  entry.tally.retriedReads = reads.retriedReads;
  entry.tally.retriedStretches = reads.retriedStretches;
  entry.tally.verifyCommands = reads.verifyCommands;
  entry.tally.cacheDefeatCommands = reads.cacheDefeatCommands;

  // What could not be verified, each with where it happened.
  std::vector<std::string> problems;
  const ReadTally& found = copy.tally;
  if (found.unverifiedJoins > 0)
    problems.push_back(
        std::to_string(found.unverifiedJoins) +
        (found.unverifiedJoins == 1 ? " unverified join at " : " unverified joins, the first at ") +
        FormatPlace(found.firstUnverifiedLba, track.startLba));
  if (found.unanchoredLba != CDAR_NO_LBA)
    problems.push_back("start not verified: the stream from " +
                       FormatPlace(found.unanchoredLba, track.startLba) +
                       " was not anchored (its first reads did not agree)");
  if (!found.restarts.empty() || found.restartsUnlisted) {
    const size_t n = found.restarts.size();
    std::string p = n == 1 && !found.restartsUnlisted
                        ? "place lost once, at "
                        : "place lost " + std::to_string(n) + (found.restartsUnlisted ? "+" : "") +
                              " times, the first at ";
    problems.push_back(p +
                       (n > 0 ? FormatPlace(found.restarts.front(), track.startLba)
                              : std::string("an address not listed")) +
                       " (a drive that jitters, after silence or a join not verified)");
  }
  if (!found.suspicious.empty() || found.suspiciousUnlisted)
    problems.push_back(SuspiciousText(found, track.startLba));
  // Why checks failed on a short disc in a drive with a large cache.
  if (!problems.empty() && found.cacheNotEmptied > 0)
    problems.push_back("the drive's cache holds more than the audio beside the track, so " +
                       std::to_string(found.cacheNotEmptied) +
                       (found.cacheNotEmptied == 1 ? " check" : " checks") +
                       " may have read the cache and proved nothing");
  // Silence the read offset places outside the disc's audio (before its first sample, after
  // its last) is no fault: no drive is asked for it, and AccurateRip leaves it out. The log
  // names it as the drive's reach.
  if (!agreed)
    problems.push_back("passes differ: " + std::to_string(entry.passes) + " passes, no two agree");
  outcome.ok = problems.empty();
  if (outcome.ok) {
    entry.result = "ok";
  } else {
    for (const std::string& p : problems) {
      if (!entry.result.empty()) entry.result += "; ";
      entry.result += p;
    }
  }
  return outcome;
}

// The accuracy column: as wide as "accurate (confidence 255, v2)"; a track not accurate in
// many entries pushes its result on.
constexpr int kAccuracyWidth = 29;

std::string Column(const std::optional<uint32_t>& value) {
  return value ? FormatCrc(*value) : std::string("-");
}

void PrintTrackLine(const TrackLogEntry& e, bool verify) {
  const bool sums = e.accurateRip && e.copyCrc;
  std::vector<std::string> cells;
  if (verify) cells.push_back(Column(e.testCrc));
  cells.push_back(Column(e.copyCrc));
  cells.push_back(sums ? FormatCrc(e.arv1) : "-");
  cells.push_back(sums ? FormatCrc(e.arv2) : "-");
  std::printf("%5u  %-9s %7u", e.number, FormatMsf(e.sectors).c_str(), e.sectors);
  for (const std::string& cell : cells) std::printf("  %-8s", cell.c_str());
  std::printf("  %-*s  %s\n", kAccuracyWidth, AccuracyText(e.accuracy).c_str(), e.result.c_str());
  std::fflush(stdout);
}

// The disc's line: "accurately ripped: 11 of 12 tracks" with the others counted by what they
// are, or why nothing was compared.
std::string AccuracySummary(const std::vector<TrackLogEntry>& tracks,
                            const AccurateRipLookup& lookup) {
  if (lookup.outcome != AccurateRipOutcome::Found &&
      lookup.outcome != AccurateRipOutcome::NotInDatabase)
    return "AccurateRip: not checked: " + lookup.note;
  size_t compared = 0, accurate = 0, notAccurate = 0, absent = 0;
  for (const TrackLogEntry& t : tracks) {
    if (t.number == 0) continue;  // the hidden track: the database does not know it
    ++compared;
    accurate += t.accuracy.result == Accuracy::Accurate;
    notAccurate += t.accuracy.result == Accuracy::NotAccurate;
    absent += t.accuracy.result == Accuracy::NotInDatabase;
  }
  std::string text = "accurately ripped: " + std::to_string(accurate) + " of " +
                     std::to_string(compared) + (compared == 1 ? " track" : " tracks");
  std::vector<std::string> others;
  if (notAccurate > 0) others.push_back(std::to_string(notAccurate) + " not accurate");
  if (absent > 0) others.push_back(std::to_string(absent) + " not in the database");
  const size_t unread = compared - accurate - notAccurate - absent;
  if (unread > 0) others.push_back(std::to_string(unread) + " not read");
  for (size_t i = 0; i < others.size(); ++i) text += (i == 0 ? " (" : ", ") + others[i];
  return text + (others.empty() ? "" : ")");
}

// A text file of the rip, written as a track file is: complete or not at all.
bool WriteTextFile(const fs::path& path, const std::string& text, bool replace,
                   std::string& error) {
  TrackFile file(path, OutputFormat::Raw, {}, replace);
  return file.Open(error) &&
         file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error) &&
         file.Commit(error);
}

}  // namespace

int RunRip(const Options& options) {
  std::string error;
  std::unique_ptr<Source> source = OpenSource(options, error);
  if (source == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  ICdAudioReader2* reader = source->reader2();
  const int32_t sized = reader->SetReadSize(options.readSize, options.overlap);
  if (sized != S_OK) {
    PrintError("SetReadSize failed: " + DescribeStatus(sized));
    return kExitFailure;
  }
  // Secure unless --burst: every sector confirmed by two reads, or by C2 pointers proven on
  // the disc; the library re-reads sectors whose reads differ up to the retries.
  const uint32_t mode = options.burst ? CDAR_READ_BURST : CDAR_READ_SECURE;
  const int32_t modeSet = reader->SetReadMode(mode, options.retries);
  if (modeSet != S_OK) {
    PrintError("SetReadMode failed: " + DescribeStatus(modeSet));
    return kExitFailure;
  }
  const ReadOffsetChoice readOffset = ChooseReadOffset(options.readOffset, *source);
  const int32_t offset = reader->SetReadOffset(readOffset.samples);
  if (offset != S_OK) {
    PrintError("SetReadOffset(" + std::to_string(readOffset.samples) +
               ") failed: " + DescribeStatus(offset));
    return kExitFailure;
  }
  // Without --read-size the commands are as large as the transport carries, up to
  // kDefaultTransferSectors: a drive re-reads the overlap of every command, and fewer commands
  // lose less time to it. The pieces handed to cdar stay of the usual size.
  uint32_t commandSectors = options.readSize;
  if (!options.readSizeGiven) {
    const int32_t transfer = reader->SetTransferSize(kDefaultTransferSectors, &commandSectors);
    if (transfer != S_OK) {
      PrintError("SetTransferSize failed: " + DescribeStatus(transfer));
      return kExitFailure;
    }
  }
  const uint32_t bufferSectors = BufferSectors(options.readSize - 2 * options.overlap);
  DiscToc disc;
  std::vector<TocTrack> chosen;
  if (!ReadDiscToc(reader, disc, error) ||
      !ChooseTracks(options, reader, disc, bufferSectors, chosen, error)) {
    PrintError(error);
    return kExitFailure;
  }
  // What lies before track 1 decides what the CUE sheet says of it.
  ProbeLeadingAudio(reader, disc, bufferSectors);
  DiscIds ids;
  std::string idError;
  const bool haveIds = ComputeDiscIds(disc, ids, idError);
  const DiscText text = ReadDiscText(reader, disc);

  // The database's entries for the disc, before anything is read: what cannot be had is one
  // line, and the rip goes on without the comparison.
  AccurateRipLookup lookup;
  if (!haveIds) {
    lookup.note = "no disc ID (" + idError + ")";
  } else {
    AccurateRipSettings arSettings;
    arSettings.source = options.accurateRip;
    arSettings.cacheDir = DefaultAccurateRipCacheDir();
    arSettings.timeout = std::chrono::seconds(options.accurateRipTimeoutSeconds);
    lookup = LookUpAccurateRip(arSettings, ComputeAccurateRipDiscId(disc.Layout()));
  }
  if (!lookup.cacheNote.empty()) PrintError(lookup.cacheNote);
  AccurateRipCheck check;
  check.outcome = lookup.outcome;
  if (lookup.outcome == AccurateRipOutcome::Found) check.response = &lookup.response;

  const fs::path dir = options.outDir.empty() ? fs::path(".") : Utf8Path(options.outDir);
  // --single-file: each track goes to a raw file of its own first, the pieces of the disc's
  // file, which are joined once every track is read.
  Options trackOptions = options;
  if (options.singleFile) trackOptions.format = OutputFormat::Raw;
  std::vector<fs::path> targets;
  for (const TocTrack& t : chosen) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "disc-track%02u.raw", t.number);
    targets.push_back(options.singleFile
                          ? dir / piece
                          : TrackFilePath(dir, t.number, options.format,
                                          options.nameTracks ? text.Track(t.number).title : ""));
  }
  const fs::path singleFile = dir / SingleFileName(options.format);
  if (!MakeFolder(dir, error)) {
    PrintError(error);
    return kExitFailure;
  }
  const std::unique_ptr<FolderLock> lock = FolderLock::Take(dir, error);
  if (lock == nullptr) {
    PrintError(error);
    return kExitFailure;
  }
  // An earlier rip of this disc in the folder: its log is added to, and with --resume the
  // tracks it finished (its log says ok, their files hold what it wrote) are kept.
  const std::string tocText =
      TocText(disc, haveIds ? &ids : nullptr, idError) + DiscTextLines(text);
  const EarlierRip earlier = ReadEarlierRip(dir / kLogName, tocText);
  if (options.resume && !earlier.found && PathTaken(dir / kLogName)) {
    PrintError("--resume: " + PathText(dir / kLogName) +
               " is not the log of a rip of this disc; nothing to resume");
    return kExitFailure;
  }
  std::vector<bool> kept(chosen.size(), false);
  std::vector<fs::path> all;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const auto found = earlier.tracks.find(chosen[i].number);
    std::string why;
    if (options.resume && found != earlier.tracks.end() &&
        found->second.file == PathText(targets[i].filename()) &&
        FinishedTrackFile(targets[i], options.format, chosen[i].sectors, found->second, why))
      kept[i] = true;
    else
      all.push_back(targets[i]);
  }
  // A resumed rip replaces the sheet, the files of the tracks it reads again (an unfinished or
  // damaged file of the earlier rip among them) and adds to the log it resumes.
  const bool resuming = options.resume && earlier.found;
  trackOptions.force = options.force || resuming;
  if (options.singleFile) all.push_back(singleFile);
  if (!resuming) {
    all.push_back(dir / kCueName);
    all.push_back(dir / kLogName);
    all.push_back(dir / kJsonName);
  }
  if (!resuming && !CheckTargets(all, options.force, error)) {
    PrintError(error);
    return kExitFailure;
  }

  Progress progress(ProgressMode(options.quiet));
  // The passes the time left counts on: two with Test & Copy, and with --verify auto where no
  // response can confirm the first.
  const uint32_t plannedPasses =
      options.verify && (!options.verifyAuto || check.response == nullptr) ? 2 : 1;
  std::vector<Progress::PlannedTrack> plan;
  for (const TocTrack& t : chosen) plan.push_back({t.number, t.sectors, plannedPasses});
  progress.Plan(plan);
  TrackReader::Settings settings;
  settings.bufferSectors = bufferSectors;
  settings.retries = options.retries;
  settings.overlapVerifies = options.overlap > 0;
  TrackReader trackReader(reader, disc, settings, progress);

  RipLog log;
  log.generator = VersionText();
  log.date = LogDate();
  log.drive = source->DriveDescription();
  log.readOffset = readOffset.samples;
  log.readOffsetNote = readOffset.logNote;
  log.readSize = commandSectors;
  log.overlap = options.overlap;
  log.verify = options.verify;
  log.verifyAuto = options.verifyAuto;
  log.accurateRipSource = options.accurateRip;
  log.accurateRipLookup = lookup.note;
  log.accurateRipFound = check.response != nullptr;
  log.secure = !options.burst;
  log.retries = options.retries;
  log.format = FormatName(options.format);
  log.toc = tocText;
  log.text = &text;
  log.disc = &disc;
  log.ids = haveIds ? &ids : nullptr;
  log.idError = idError;
  if (CdarDriveInfo info; source->DriveInfo(info)) log.driveInfo = info;

  // Where the read offset came from, on every rip that did not give it.
  if (!readOffset.warning.empty()) PrintError("warning: " + readOffset.warning);
  if (!readOffset.notice.empty()) std::printf("%s\n", readOffset.notice.c_str());
  std::printf("AccurateRip: %s\n", lookup.outcome == AccurateRipOutcome::Found ||
                                           lookup.outcome == AccurateRipOutcome::NotInDatabase
                                       ? lookup.note.c_str()
                                       : ("not checked: " + lookup.note).c_str());
  std::printf("track  length    sectors  %s  arv1      arv2      %-*s  result\n",
              options.verify ? "test      copy    " : "crc32   ", kAccuracyWidth, "accuraterip");
  size_t ripped = 0, ok = 0;
  bool hiddenRipped = false;
  uint32_t stoppedAfter = 0;
  bool stopped = false;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const TocTrack& t = chosen[i];
    TrackOutcome outcome;
    if (kept[i]) {
      const EarlierTrack& before = earlier.tracks.at(t.number);
      outcome.entry.number = t.number;
      outcome.entry.startLba = t.startLba;
      outcome.entry.sectors = t.sectors;
      outcome.entry.file = before.file;
      outcome.entry.copyCrc = before.copyCrc;
      outcome.entry.result =
          "ok (kept from the earlier rip: its log says ok, its file holds "
          "that audio)";
      outcome.ok = true;
      ++ripped;
      ++ok;
      if (t.number == 0) hiddenRipped = true;
    } else if (Interrupted() || stopped) {
      outcome.entry.number = t.number;
      outcome.entry.startLba = t.startLba;
      outcome.entry.sectors = t.sectors;
      outcome.entry.result = Interrupted()
                                 ? "not read: interrupted"
                                 : "not read: stopped after track " + std::to_string(stoppedAfter) +
                                       " failed (--keep-going reads on)";
    } else {
      const RipTrack track = RipTrackOf(disc, t);
      const ExtractionTimer timer(*source);
      outcome =
          RipOne(trackReader, track, trackOptions, targets[i],
                 FlacSettingsFor(options, t, disc, haveIds ? &ids : nullptr, text), disc, check);
      outcome.entry.time = timer.Stop(t.sectors);
      if (!outcome.failed) {
        ++ripped;
        if (t.number == 0) hiddenRipped = true;
      }
      if (outcome.ok) ++ok;
      // Pre-emphasis is kept as the disc has it, and said where a player or user looks.
      if (t.PreEmphasis() && !outcome.failed)
        outcome.entry.result +=
            " (pre-emphasis: the audio is as the disc has it, not de-emphasized)";
      if (outcome.failed && !options.keepGoing) {
        stopped = true;
        stoppedAfter = t.number;
      }
    }
    PrintTrackLine(outcome.entry, options.verify);
    log.tracks.push_back(outcome.entry);
  }
  log.driveFindings = DriveFindings(trackReader.lastReport()) + QChannelFindings(disc);
  bool joined = true;
  if (options.singleFile) {
    std::vector<fs::path> pieces;
    for (size_t i = 0; i < log.tracks.size(); ++i)
      if (!log.tracks[i].file.empty()) pieces.push_back(targets[i]);
    if (ripped == chosen.size()) {
      joined = JoinTracks(singleFile, options,
                          DiscFlacSettings(options, chosen, disc, haveIds ? &ids : nullptr, text),
                          pieces, error);
      if (!joined) PrintError(PathText(singleFile) + ": " + error);
    } else {
      for (const fs::path& piece : pieces) {
        std::error_code ignored;
        fs::remove(piece, ignored);
      }
      joined = false;
      PrintError(singleFile.string() + " was not written: not every track could be read");
    }
    for (TrackLogEntry& e : log.tracks)
      e.file = joined ? PathText(singleFile.filename()) : std::string();
  }
  const size_t notOk = ripped - ok;
  log.summary =
      "ripped " + std::to_string(ripped) + " of " + std::to_string(chosen.size()) +
      " tracks: " + std::to_string(ok) + " ok" +
      (notOk > 0 ? ", " + std::to_string(notOk) + " not verified" : std::string()) +
      (ripped < chosen.size() ? ", " + std::to_string(chosen.size() - ripped) + " not ripped"
                              : std::string());
  log.accurateRipSummary = AccuracySummary(log.tracks, lookup);
  std::printf("%s; the files are in %s\n", log.summary.c_str(), PathText(dir).c_str());
  std::printf("%s\n", log.accurateRipSummary.c_str());
  // Each track's suspicious stretches, as times in the track.
  for (const TrackLogEntry& e : log.tracks)
    if (!e.tally.suspicious.empty() || e.tally.suspiciousUnlisted)
      std::printf("track %u: %s\n", e.number, SuspiciousText(e.tally, e.startLba).c_str());

  CueSheetSource cue;
  cue.disc = &disc;
  cue.text = &text;
  cue.ids = haveIds ? &ids : nullptr;
  cue.format = options.format;
  cue.hiddenTrackFile = hiddenRipped;
  cue.nameTracks = options.nameTracks;
  cue.generator = VersionText();
  // The sheet names the tracks whose files are in the folder: this rip's and an earlier
  // one's; the rest are named as left out.
  for (const TocTrack& t : disc.tracks) {
    if (!t.audio || options.singleFile) continue;
    const fs::path file = TrackFilePath(dir, t.number, options.format,
                                        options.nameTracks ? text.Track(t.number).title : "");
    if (!PathTaken(file)) cue.leftOut.insert(t.number);
  }
  const bool replace = trackOptions.force;
  std::string logText = RipLogText(log);
  if (earlier.found) {
    // The earlier log, then this rip's; the seal at the end covers the whole text.
    logText = earlier.text + "\n\nlater rip of the same disc, " + log.date + "\n\n" +
              logText.substr(0, logText.rfind(kLogSealPrefix));
    logText += kLogSealPrefix + Sha256Hex(logText) + "\n";
  }
  if (options.singleFile) cue.singleFile = PathText(singleFile.filename());
  bool written = !joined || WriteTextFile(dir / kCueName, CueSheetText(cue), replace, error);
  if (written) written = WriteTextFile(dir / kLogName, logText, replace, error);
  written = written && joined;
  if (written)
    written =
        WriteTextFile(dir / kJsonName, RipJsonText(log, LogSealDigest(logText)), replace, error);
  if (written)
    std::printf("wrote %s, %s and %s\n", PathText(dir / kCueName).c_str(),
                PathText(dir / kLogName).c_str(), PathText(dir / kJsonName).c_str());
  else
    PrintError(error);
  uint64_t audioSectors = 0;
  for (const TocTrack& t : chosen) audioSectors += t.sectors;
  const std::string report = source->DriveReport(audioSectors);
  if (!report.empty()) std::printf("%s\n", report.c_str());
  return written && ok == chosen.size() ? kExitSuccess : kExitFailure;
}

}  // namespace cdar
