/*
 * Turns a CUE sheet or a generated-disc spec into a map of disc sectors, then serves any byte
 * range of the disc from that map. Generate and FromCueText both describe the disc as segments of
 * stored sectors and tracks placed by stream position, and Layout merges them with the unstored
 * gaps into extents and final addresses. Only after Layout has run can audio be planned, damage be
 * checked against the lead-out and CD-Text be built, since these need the tracks or their
 * addresses. ReadBytes finds the extent of each piece of a request and ReadExtent fills it with
 * zeros, file bytes or generated bytes. Reads change none of this state but the position of the
 * file readers, which a mutex guards.
 */
#include "sim/virtual_disc.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/sector.h"

namespace cdareader::sim {
namespace {

namespace fs = std::filesystem;

// The last address of a CD, 99:59:74 as MSF; a lead-out past it has no address.
constexpr uint64_t kLastLeadOut = 100 * kFramesPerMinute - 1 - 150;

// A generated disc's setting for track i, or the default where the list is short.
template <typename T>
T Entry(const std::vector<T>& list, size_t i, T fallback = T{}) {
  // T is deduced from both the list and the fallback, so their types must match exactly; that is
  // why callers write uint8_t{0} or 0u and not a plain 0.
  return i < list.size() ? list[i] : fallback;
}

// Reads a whole small file; false when it holds more than limit bytes or cannot be read.
bool ReadSmallFile(const fs::path& path, size_t limit, std::vector<uint8_t>& bytes,
                   std::string& error) {
  // The error_code overload keeps a missing file from throwing; the failure is reported together
  // with that of the open.
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    error = "cannot open " + Printable(PathText(path));
    return false;
  }
  // The limit is inclusive and is tested before the buffer is resized, so it also bounds the
  // memory taken.
  if (size > limit) {
    error = Printable(PathText(path)) + " holds " + std::to_string(size) + " bytes, more than " +
            std::to_string(limit);
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may shrink between measuring and reading, so a short read counts as a failure. An
  // empty file passes: zero bytes are wanted and zero are read.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    error = "cannot read " + Printable(PathText(path));
    return false;
  }
  return true;
}

}  // namespace

// Places the stored segments on the disc in order and inserts each gap where it belongs:
// before a track's first stored sector the previous track's POSTGAP, the gap before a new
// session (with the part of its pregap the image does not give) and the track's PREGAP.
bool VirtualDisc::Layout(const std::vector<Segment>& segments,
                         const std::vector<PlannedTrack>& planned, std::string& error) {
  extents_.clear();
  tracks_.clear();
  // The LBA of a stored sector is its stream position plus shift, the gaps placed before it. With
  // 1000 sectors stored and then a PREGAP of 150, the sector at stream position 1000 gets LBA
  // 1150.
  uint64_t cursor = 0;  // stream position: stored sectors placed so far
  uint64_t shift = 0;   // gap sectors placed so far
  size_t segment = 0;
  uint64_t segmentUsed = 0;
  // Places the stored sectors up to stream position end, which belong to owner.
  auto place = [&](uint64_t end, const PlannedTrack* owner) {
    while (cursor < end && segment < segments.size()) {
      const Segment& s = segments[segment];
      // Moving on only when more sectors are wanted also skips segments of no sectors, so no empty
      // extent is made.
      if (segmentUsed == s.sectors) {
        ++segment;
        segmentUsed = 0;
        continue;
      }
      // A piece ends at the segment's end or at the wanted position, whichever comes first. One
      // file holding several tracks is thus cut into several extents, and a stretch across two
      // files likewise.
      const uint64_t take = std::min(s.sectors - segmentUsed, end - cursor);
      // Ownership matters here: stored sectors of a data track must come from a BINARY file, while
      // an audio track may use any file type. The message starts with the line number, and
      // FromCueText puts the sheet's name before it.
      if (owner != nullptr && !owner->track.audio && s.source == Extent::Source::File &&
          files_[s.file].type != ImageFileType::Binary) {
        error = std::to_string(owner->line) + ": track " + std::to_string(owner->track.number) +
                " is a data track in " + FileTypeName(files_[s.file].type) + " file " +
                Printable(PathText(files_[s.file].path)) + "; data tracks need a BINARY file";
        return false;
      }
      Extent extent;
      extent.firstLba = static_cast<uint32_t>(cursor + shift);
      extent.sectors = static_cast<uint32_t>(take);
      extent.source = s.source;
      extent.dataTrack = s.dataTrack;
      extent.file = s.file;
      // An extent that starts inside a segment keeps its offset there, so a later read begins at
      // the right sector of the file.
      extent.fileSector = segmentUsed;
      extents_.push_back(extent);
      cursor += take;
      segmentUsed += take;
    }
    return true;
  };
  // Advances shift but not cursor, because the gap takes up disc addresses and no stored sectors.
  // The extent keeps its default Zero source and so reads as silence.
  auto gap = [&](Extent::Gap kind, uint64_t sectors) {
    if (sectors == 0) return;
    Extent extent;
    extent.firstLba = static_cast<uint32_t>(cursor + shift);
    extent.sectors = static_cast<uint32_t>(sectors);
    extent.gap = kind;
    extents_.push_back(extent);
    shift += sectors;
  };
  // The order of the steps fixes the addresses: the previous track's remaining sectors, its
  // POSTGAP, the session gap, the missing session pregap, this track's PREGAP, its stored pregap
  // and then INDEX 01.
  for (size_t i = 0; i < planned.size(); ++i) {
    const PlannedTrack& p = planned[i];
    // Whatever the image holds before the first track's INDEX 01 is that track's pregap.
    if (i > 0) {
      if (!place(p.firstPosition, &planned[i - 1])) return false;
      gap(Extent::Gap::Postgap, planned[i - 1].postgapSilence);
    }
    uint64_t sessionPregap = 0;
    if (i > 0 && p.track.session != planned[i - 1].track.session) {
      // Silent and stored pregap both count toward the 150 sectors. A track with 100 stored pregap
      // sectors and no PREGAP gets 50 more; one with 150 or more gets none, and the test avoids an
      // unsigned underflow.
      const uint64_t given = p.pregapSilence + (p.startPosition - p.firstPosition);
      sessionPregap = given < kSessionPregapSectors ? kSessionPregapSectors - given : 0;
      // The first 11250 of the 11400 sectors are placed here; the last 150 are the pregap, whether
      // added on the next line or given by the image.
      gap(Extent::Gap::Session, kSessionGapSectors - kSessionPregapSectors);
      gap(Extent::Gap::SessionPregap, sessionPregap);
    }
    VirtualTrack track = p.track;
    // The added session pregap already lies behind the current address, so it is subtracted to
    // make it part of the track's pregap. For the first track both counters are still zero, which
    // puts its pregap at LBA 0.
    track.pregapStart = static_cast<uint32_t>(cursor + shift - sessionPregap);
    gap(Extent::Gap::Pregap, p.pregapSilence);
    if (!place(p.startPosition, &p)) return false;
    // From here until the next track no gap is added, so the same shift holds for INDEX 01 and all
    // later indexes of this track.
    track.start = static_cast<uint32_t>(p.startPosition + shift);
    track.indexes.clear();
    for (uint64_t position : p.indexPositions)
      track.indexes.push_back(static_cast<uint32_t>(position + shift));
    tracks_.push_back(std::move(track));
  }
  uint64_t total = 0;
  for (const Segment& s : segments) total += s.sectors;
  // Whatever is stored after the last INDEX 01 belongs to the last track, so it must pass the same
  // data track check.
  if (!planned.empty() && !place(total, &planned.back())) return false;
  if (!planned.empty()) gap(Extent::Gap::Postgap, planned.back().postgapSilence);
  leadOut_ = static_cast<uint32_t>(total + shift);
  // A lead-out at LBA 449849 is still accepted, since 449849 + 150 frames is 99:59:74. The sum is
  // compared in 64 bits, before any narrowing could hide an overlong disc.
  if (total + shift > kLastLeadOut) {
    error = std::to_string(planned.empty() ? 0 : planned.back().line) + ": the disc would end at " +
            FormatMsf(static_cast<uint32_t>(std::min<uint64_t>(total + shift + 150, 0xFFFFFFFF))) +
            ", past 99:59:74, the last address of a CD";
    return false;
  }
  return true;
}

// Builds the same segments and planned tracks as a sheet would give, so both kinds of disc share
// Layout. Only the list of track lengths decides how many tracks there are; the other per-track
// lists may be shorter.
std::shared_ptr<VirtualDisc> VirtualDisc::Generate(const GeneratedDiscSpec& spec) {
  auto disc = std::shared_ptr<VirtualDisc>(new VirtualDisc());
  disc->seed_ = spec.seed;
  disc->mcn_ = spec.mcn;
  disc->cdText_ = spec.discCdText;
  // A code already given in discCdText wins over the catalogue number, so the texts are copied
  // first.
  if (!spec.mcn.empty() && disc->cdText_.count(kCdTextCode) == 0)
    disc->cdText_[kCdTextCode] = spec.mcn;
  disc->cdTextFile_ = spec.cdTextFile;
  std::vector<Segment> segments;
  std::vector<PlannedTrack> planned;
  uint64_t position = 0;
  bool sessionTwo = false;
  auto store = [&](uint64_t sectors, Extent::Source source, bool data) {
    if (sectors == 0) return;
    segments.push_back(Segment{sectors, source, data, 0});
    position += sectors;
  };
  for (size_t i = 0; i < spec.trackSectors.size(); ++i) {
    const bool data = Entry(spec.dataTracks, i, false);
    // Once set, this stays set, so every later track, audio or data, is in session 2. A data track
    // in first place does not set it: with data, audio, data it is the third track that opens the
    // session.
    if (data && spec.dataInSecondSession && !sessionTwo && i > 0) sessionTwo = true;
    PlannedTrack p;
    VirtualTrack& track = p.track;
    track.number = static_cast<uint8_t>(spec.firstTrackNumber + i);
    track.audio = !data;
    const uint8_t flags = Entry(spec.controlFlags, i, uint8_t{0});
    // Flags that do not apply to the kind of track are dropped. Flags of 0x3 give 0x3 on an audio
    // track but 0x6 on a data track, which keeps the copy bit and gains the data bit.
    track.control =
        data ? kControlData | (flags & kControlCopyPermitted)
             : flags & (kControlPreEmphasis | kControlCopyPermitted | kControlFourChannels);
    track.session = sessionTwo ? 2 : 1;
    const int qFlags = Entry(spec.qControlFlags, i, -1);
    // The mask 0x0B removes the data bit, which follows the track's kind alone. A setting of 1
    // gives 0x5 on a data track and 0x1 on an audio track.
    if (qFlags >= 0) track.qControl = (data ? kControlData : 0) | (qFlags & 0x0B);
    track.isrc = Entry(spec.isrcs, i);
    track.cdText = Entry(spec.trackCdText, i);
    // Unlike the disc's code above, a track's ISRC replaces a code field given in trackCdText.
    if (!track.isrc.empty()) track.cdText[kCdTextCode] = track.isrc;
    // Taken before the pregap is stored, and startPosition after it, so their difference is the
    // stored pregap. A pregap kept only as pregapSilence leaves the two equal, and Layout inserts
    // it as a gap.
    p.firstPosition = position;
    const uint32_t pregap = Entry(spec.pregapSectors, i, 0u);
    if (!Entry(spec.silentPregaps, i, false))
      store(pregap, Extent::Source::Generated, data);
    else if (spec.silentPregapsInFile)
      store(pregap, Extent::Source::Zero, false);
    else
      p.pregapSilence = pregap;
    p.startPosition = position;
    // Offsets that are zero, past the track or not rising are left out. For a track of 1000
    // sectors, 300, 200 and 1000 leave only 300.
    for (uint32_t offset : Entry(spec.indexOffsets, i))
      if (offset > 0 && offset < spec.trackSectors[i] &&
          (p.indexPositions.empty() || position + offset > p.indexPositions.back()))
        p.indexPositions.push_back(position + offset);
    store(spec.trackSectors[i], Extent::Source::Generated, data);
    planned.push_back(std::move(p));
  }
  std::string unused;
  disc->Layout(segments, planned, unused);

  // The audio tracks' sound, placed in disc samples: a track's audio ends with its stored
  // sectors, before any gap.
  std::vector<AudioPlan::Track> audioTracks;
  // Layout keeps the planned order and makes one track per entry, so i indexes both the placed
  // tracks and the spec's lists.
  for (size_t i = 0; i < disc->tracks_.size(); ++i) {
    const VirtualTrack& track = disc->tracks_[i];
    if (!track.audio) continue;
    AudioPlan::Track placed;
    placed.number = track.number;
    placed.origin = uint64_t{track.pregapStart} * kSamplesPerSector;
    placed.start = uint64_t{track.start} * kSamplesPerSector;
    placed.end = (uint64_t{track.start} + spec.trackSectors[i]) * kSamplesPerSector;
    placed.audio = Entry(spec.trackAudio, i, spec.audio);
    // Capped at the track's length, so 75 sectors of silence asked of a 50-sector track become 50.
    // The longer of this and the track's own leading silence is then used.
    const uint64_t sectorSilence =
        uint64_t{std::min(spec.trackSectors[i], spec.leadingSilenceSectors)} * kSamplesPerSector;
    placed.audio.leadingSilence =
        static_cast<uint32_t>(std::max<uint64_t>(placed.audio.leadingSilence, sectorSilence));
    audioTracks.push_back(placed);
  }
  disc->audio_ = AudioPlan(spec.seed, std::move(audioTracks), spec.silence, spec.discLeadingSilence,
                           spec.discTrailingSilence);
  disc->damage_ = spec.damage;
  disc->BuildCdText();
  return disc;
}

std::shared_ptr<VirtualDisc> VirtualDisc::FromCue(const std::string& cuePath, std::string& error) {
  // Never open what could block or is no sheet: a directory, FIFO or device.
  const fs::path path = Utf8Path(cuePath);
  std::error_code ec;
  // The kind of file is judged before anything is opened, because opening a FIFO can itself block.
  // The status follows symbolic links, so a link is judged by its target.
  const fs::file_status status = fs::status(path, ec);
  const std::string name = Printable(cuePath);
  if (!fs::exists(status)) {
    error = name + ": cannot open the CUE sheet";
    return nullptr;
  }
  if (const std::string notAFile = NotAFile(status); !notAFile.empty()) {
    error = name + ": is " + notAFile + ", not a CUE sheet";
    return nullptr;
  }
  const uintmax_t size = fs::file_size(path, ec);
  // A failed size query is not reported here; ReadSmallFile repeats it and gives the reason.
  if (!ec && size > kMaxCueSheetBytes) {
    error = name + ": " + std::to_string(size) + " bytes, more than a CUE sheet holds (1 MB)";
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadSmallFile(path, kMaxCueSheetBytes, bytes, why)) {
    error = name + ": cannot read the CUE sheet (" + why + ")";
    return nullptr;
  }
  return FromCueText(std::string(bytes.begin(), bytes.end()), cuePath, error);
}

// All files are joined into one stream of sectors, and each index becomes a position in that
// stream. Any failure returns null and drops the half-built disc with the readers it has opened.
std::shared_ptr<VirtualDisc> VirtualDisc::FromCueText(const std::string& text,
                                                      const std::string& cuePath,
                                                      std::string& error) {
  auto disc = std::shared_ptr<VirtualDisc>(new VirtualDisc());
  CueSheet sheet;
  if (!ParseCueSheet(text, cuePath, sheet, disc->notes_, error)) return nullptr;
  const std::string where = Printable(cuePath) + ":";
  auto fail = [&](int line, const std::string& message) {
    error = where + std::to_string(line) + ": " + message;
    return nullptr;
  };

  std::vector<Segment> segments;
  std::vector<uint64_t> fileStart;  // stream position of each file's first sector
  uint64_t position = 0;
  // files_, readers_, fileStart and segments each gain one entry per pass, so a file's index in
  // the sheet is valid in all four. Files of 1000 and 500 sectors start at 0 and 1000.
  for (size_t f = 0; f < sheet.files.size(); ++f) {
    const CueFile& cueFile = sheet.files[f];
    fs::path path;
    std::string note, message;
    if (!FindSheetFile(cuePath, cueFile.name, std::string(FileTypeName(cueFile.type)) + " file",
                       path, note, message))
      return fail(cueFile.line, message);
    if (!note.empty()) disc->notes_.push_back(where + std::to_string(cueFile.line) + ": " + note);
    ImageFile file;
    if (!MeasureImageFile(path, cueFile.type, file, message)) return fail(cueFile.line, message);
    auto reader = std::make_unique<ImageFileReader>(file);
    if (!reader->IsOpen()) return fail(cueFile.line, "cannot open " + Printable(PathText(path)));
    disc->files_.push_back(file);
    disc->readers_.push_back(std::move(reader));
    fileStart.push_back(position);
    segments.push_back(
        Segment{file.sectors, Extent::Source::File, false, static_cast<uint32_t>(f)});
    position += file.sectors;
  }

  std::vector<PlannedTrack> planned;
  for (const CueTrack& cueTrack : sheet.tracks) {
    PlannedTrack p;
    p.track.number = cueTrack.number;
    p.track.audio = cueTrack.audio;
    p.track.control = cueTrack.control;
    p.track.session = cueTrack.session;
    p.track.isrc = cueTrack.isrc;
    p.track.cdText = cueTrack.cdText;
    p.pregapSilence = cueTrack.pregap;
    p.postgapSilence = cueTrack.postgap;
    p.line = cueTrack.line;
    for (const CueIndex& index : cueTrack.indexes) {
      const ImageFile& file = disc->files_[index.file];
      // An index must lie on a sector the file holds: in a file of 1000 sectors, frame 999 is the
      // last one accepted.
      if (index.frames >= file.sectors) {
        const std::string end = ", past the end of " + std::string(FileTypeName(file.type)) +
                                " file " + Printable(sheet.files[index.file].name) + " (" +
                                FormatMsf(static_cast<uint32_t>(file.sectors)) + ")";
        if (index.number == 1)
          return fail(cueTrack.line, "track " + std::to_string(cueTrack.number) + " starts at " +
                                         FormatMsf(index.frames) + end);
        // The shared ending starts with a comma, which substr(1) cuts off so that the sentence
        // reads on after "lies".
        return fail(index.line, "INDEX " + std::string(index.number < 10 ? "0" : "") +
                                    std::to_string(index.number) + " of track " +
                                    std::to_string(cueTrack.number) + " at " +
                                    FormatMsf(index.frames) + " lies" + end.substr(1));
      }
      const uint64_t at = fileStart[index.file] + index.frames;
      if (index.number == 1) p.startPosition = at;
      if (index.number > 1) p.indexPositions.push_back(at);
    }
    // Needs at least one index in the track, the earliest first. INDEX 00 may lie in another file
    // than INDEX 01: at frame 900 of a 1000-sector first file, with INDEX 01 at the start of the
    // second, it gives positions 900 and 1000 and so a stored pregap of 100 sectors.
    p.firstPosition = fileStart[cueTrack.indexes.front().file] + cueTrack.indexes.front().frames;
    planned.push_back(std::move(p));
  }
  std::string message;
  if (!disc->Layout(segments, planned, message)) {
    error = where + message;
    return nullptr;
  }
  // Damage is given in disc addresses, gaps included, so it can be checked only once Layout has
  // set the lead-out.
  for (const CueDamage& damage : sheet.damage) {
    if (damage.lastLba >= disc->leadOut_)
      return fail(damage.line, "REM DAMAGE " + std::to_string(damage.firstLba) + "-" +
                                   std::to_string(damage.lastLba) +
                                   " lies past the disc's last sector, LBA " +
                                   std::to_string(disc->leadOut_ - 1));
    disc->damage_.push_back(DiscDamage{damage.firstLba, damage.lastLba, damage.rate});
  }

  if (!sheet.cdTextFile.empty()) {
    fs::path path;
    std::string note;
    if (!FindSheetFile(cuePath, sheet.cdTextFile, "CDTEXTFILE", path, note, message))
      return fail(sheet.cdTextFileLine, message);
    if (!note.empty())
      disc->notes_.push_back(where + std::to_string(sheet.cdTextFileLine) + ": " + note);
    if (!ReadSmallFile(path, kMaxCueSheetBytes, disc->cdTextFile_, message))
      return fail(sheet.cdTextFileLine, "CDTEXTFILE: " + message);
    // An empty vector already means that the disc has no CDTEXTFILE, so an empty file is refused
    // rather than taken for none.
    if (disc->cdTextFile_.empty())
      return fail(sheet.cdTextFileLine, "CDTEXTFILE " + Printable(PathText(path)) + " is empty");
  }
  disc->mcn_ = sheet.catalog;
  disc->cdText_ = sheet.cdText;
  disc->BuildCdText();
  return disc;
}

// A sheet's texts may hold characters that no CD-Text character code has; they are written
// as '?' and the rest of the text kept, so one character never costs the disc its CD-Text.
void VirtualDisc::BuildCdText() {
  // Without tracks there is no first or last number, and front() on an empty vector is undefined.
  if (tracks_.empty()) return;
  CdTextSpec spec;
  spec.firstTrack = firstTrackNumber();
  spec.lastTrack = lastTrackNumber();
  CdTextBlockSpec block;
  // Entry 0 of each pack type holds the disc's own text; the tracks' texts go under their track
  // numbers.
  for (const auto& [type, text] : cdText_) block.texts[type][0] = text;
  for (const VirtualTrack& track : tracks_)
    for (const auto& [type, text] : track.cdText) block.texts[type][track.number] = text;
  if (!block.texts.empty()) spec.blocks.push_back(block);
  std::string error;
  // CD-Text that cannot be built does not fail the disc: the packs are emptied and the reason is
  // kept as a note.
  if (!BuildCdTextPacks(spec, builtCdText_, error, &notes_)) {
    builtCdText_.bytes.clear();
    notes_.push_back(error + "; the disc has no CD-Text");
  }
}

// Searches by number, since a disc's first track need not be number 1 and the number is then no
// index. The pointer refers into tracks_ and must not outlive the disc.
const VirtualTrack* VirtualDisc::Track(uint32_t number) const {
  for (const VirtualTrack& track : tracks_)
    if (track.number == number) return &track;
  return nullptr;
}

std::string VirtualDisc::CdText(uint32_t track, uint8_t packType) const {
  const CdTextFields* fields = &cdText_;
  if (track != 0) {
    const VirtualTrack* found = Track(track);
    if (found == nullptr) return "";
    fields = &found->cdText;
  }
  const auto it = fields->find(packType);
  return it == fields->end() ? "" : it->second;
}

// Takes a position in tracks_, not a track number, and it must be below the number of tracks. The
// span runs from INDEX 01 to INDEX 01, so the next track's pregap counts toward this one.
uint32_t VirtualDisc::TrackSpan(size_t index) const {
  const uint32_t end = index + 1 < tracks_.size() ? tracks_[index + 1].start : leadOut_;
  return end - tracks_[index].start;
}

bool VirtualDisc::ReadBytes(int64_t byteOffset, uint8_t* out, size_t count) const {
  const int64_t discBytes = int64_t{leadOut_} * kSimSectorBytes;
  size_t done = 0;
  bool whole = true;
  // Before LBA 0 and from the lead-out on: zeros.
  while (done < count && byteOffset + int64_t(done) < 0) out[done++] = 0;
  // Each pass serves at most one extent, so a request across a gap or a file boundary is pieced
  // together from several sources.
  while (done < count) {
    const int64_t position = byteOffset + int64_t(done);
    if (position >= discBytes) {
      std::memset(out + done, 0, count - done);
      return whole;
    }
    const uint32_t lba = static_cast<uint32_t>(position / kSimSectorBytes);
    // The search finds the first extent that starts after lba, so the one before it holds lba.
    // With extents at 0, 1000 and 1150, LBA 1100 finds 1150 and steps back to 1000. Stepping back
    // is valid because the extents are in order without holes and the first starts at LBA 0.
    auto it = std::upper_bound(extents_.begin(), extents_.end(), lba,
                               [](uint32_t value, const Extent& e) { return value < e.firstLba; });
    const Extent& extent = *(it - 1);
    const uint64_t extentStart = uint64_t{extent.firstLba} * kSimSectorBytes;
    const uint64_t extentEnd = extentStart + uint64_t{extent.sectors} * kSimSectorBytes;
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>(count - done, extentEnd - static_cast<uint64_t>(position)));
    // The compound assignment does not short-circuit: after a failed piece the later ones are
    // still read, and the result stays false.
    whole &= ReadExtent(extent, static_cast<uint64_t>(position) - extentStart, out + done, take);
    done += take;
  }
  return whole;
}

bool VirtualDisc::ReadExtent(const Extent& extent, uint64_t offsetInExtent, uint8_t* out,
                             size_t count) const {
  switch (extent.source) {
    case Extent::Source::Zero:
      std::memset(out, 0, count);
      return true;
    case Extent::Source::File: {
      // A reader seeks and then reads, so two threads using it at once could move each other's
      // position. One lock covers all the files.
      const std::lock_guard<std::mutex> lock(fileMutex_);
      return readers_[extent.file]->Read(extent.fileSector * kSimSectorBytes + offsetInExtent, out,
                                         count);
    }
    case Extent::Source::Generated:
      // Generated bytes are addressed by their place on the disc, not within the extent, so an
      // extent boundary does not restart the sound.
      Generated(extent, uint64_t{extent.firstLba} * kSimSectorBytes + offsetInExtent, out, count);
      return true;
  }
  return true;
}

uint32_t VirtualDisc::GapSectors(uint32_t first, uint32_t end, Extent::Gap kind) const {
  uint32_t sectors = 0;
  for (const Extent& extent : extents_) {
    if (extent.gap == Extent::Gap::None) continue;
    if (kind != Extent::Gap::None && extent.gap != kind) continue;
    // Counts only the overlap with the range. A gap over LBAs 1000 to 1149 adds 50 to the range
    // from 1100 to 1300. The comparison below also keeps the unsigned difference from wrapping
    // where they do not meet.
    const uint32_t from = std::max(first, extent.firstLba);
    const uint32_t to = std::min(end, extent.firstLba + extent.sectors);
    if (from < to) sectors += to - from;
  }
  return sectors;
}

void VirtualDisc::Generated(const Extent& extent, uint64_t discByte, uint8_t* out,
                            size_t count) const {
  if (!extent.dataTrack) {
    audio_.Generate(discByte, out, count);
    return;
  }
  // Data sectors: sync pattern and a mode 1 header, then seeded bytes.
  size_t done = 0;
  uint8_t sector[kSimSectorBytes];
  // A whole sector is built on each pass and only the wanted part copied, so a read may start and
  // end at any byte. The contents depend on the seed and the LBA alone, so overlapping reads
  // agree.
  while (done < count) {
    const uint64_t position = discByte + done;
    const uint32_t lba = static_cast<uint32_t>(position / kSimSectorBytes);
    const size_t within = static_cast<size_t>(position % kSimSectorBytes);
    GenerateAudioBytes(seed_ ^ 0x5A5A5A5A, uint64_t{lba} * kSimSectorBytes, sector,
                       kSimSectorBytes);
    // The sync pattern is a zero byte, ten bytes of 0xFF and another zero. It and the header must
    // be written after the seeded bytes, which fill the whole sector first.
    std::memset(sector, 0xFF, 12);
    sector[0] = sector[11] = 0;
    // Header addresses count from 150 frames before LBA 0, in binary-coded decimal. LBA 16 becomes
    // frame 166, or 00:02:16, and the three bytes are 0x00, 0x02 and 0x16.
    const uint32_t msf = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    sector[12] = bcd(msf / kFramesPerMinute);
    sector[13] = bcd(msf / kFramesPerSecond % 60);
    sector[14] = bcd(msf % kFramesPerSecond);
    sector[15] = 1;
    const size_t take = std::min(kSimSectorBytes - within, count - done);
    std::memcpy(out + done, sector + within, take);
    done += take;
  }
}

}  // namespace cdareader::sim
