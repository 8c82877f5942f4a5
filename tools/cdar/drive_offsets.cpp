/*
 * Decides each drive's read offset from matched tracks and keeps both in a text file. KeepEvidence
 * is the writing path: it locks the folder, loads the records, merges the new evidence, decides
 * the offset again and replaces the file. ChooseReadOffset is the reading path and falls back to 0
 * with a warning when any step fails. DrivesConfigText and ParseDrivesConfig are each other's
 * inverse for records, so a change to the line format has to be made in both.
 */
#include "drive_offsets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "offset_search.h"
#include "source.h"
#include "system.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

constexpr char kConfigFolder[] = "cdareader";
constexpr char kConfigName[] = "drives.conf";
// 16 MiB (16,777,216 bytes); LoadDrivesConfig compares the size with it before taking the whole
// file into memory.
constexpr uintmax_t kMostConfigBytes = 16u << 20;

// Escapes quotes and backslashes so that ReadQuoted gives back the same text: A"B is written as
// "A\"B".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads the quoted string at text[at], moving at past it; false when there is none.
bool ReadQuoted(const std::string& text, size_t& at, std::string& value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] != '"') return false;
  value.clear();
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return true;
    }
    // A backslash takes the next character as it is, whatever that is. As the last character of
    // the text it stands for itself, and the string then counts as unclosed.
    value += c == '\\' && at + 1 < text.size() ? text[++at] : c;
  }
  // No closing quote was found. at and value have changed by now, so the caller has to give up on
  // the line, as ParseLine does.
  return false;
}

// Reads an optional sign and one to four digits, up to kOffsetReach either way; shift is left
// alone on false.
bool ParseShift(const std::string& text, int32_t& shift) {
  size_t i = text.size() > 1 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Refuses empty text here; a lone sign is not skipped above and fails the digit test instead.
  // Four digits at most also keep value under 10,000, so the sum below cannot overflow.
  if (i == text.size() || text.size() - i > 4) return false;
  int32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value > kOffsetReach) return false;
  shift = text[0] == '-' ? -value : value;
  return true;
}

// NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx, lower-case hexadecimal.
bool IsDiscId(const std::string& text) {
  // 3 digits, then three groups of a dash and 8 digits: 3 + 3 * 9 = 30 characters, with the dashes
  // at 3, 12 and 21.
  if (text.size() != 30) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 3 || i == 12 || i == 21;
    if (dash    ? c != '-'
        : i < 3 ? !(c >= '0' && c <= '9')
                : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

bool ParseEvidence(const std::string& text, std::vector<OffsetEvidence>& evidence) {
  evidence.clear();
  // The mark for no evidence gives an empty list and counts as success, while an empty text is
  // refused below.
  if (text == "-") return true;
  // getline gives no empty item after a final comma, so that comma has to be caught here. An empty
  // item elsewhere fails for want of colons.
  if (text.empty() || text.back() == ',') return false;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // The first and last colons split SHIFT:DISC:TRACK. A third colon would fall into the disc
    // part, where IsDiscId refuses it.
    const size_t first = item.find(':');
    const size_t second = item.rfind(':');
    if (first == std::string::npos || first == second) return false;
    OffsetEvidence e;
    e.disc = item.substr(first + 1, second - first - 1);
    const std::string track = item.substr(second + 1);
    // The track is known to be one or two digits before stoul sees it, so stoul cannot throw.
    if (!ParseShift(item.substr(0, first), e.shift) || !IsDiscId(e.disc) || track.empty() ||
        track.size() > 2 || track.find_first_not_of("0123456789") != std::string::npos)
      return false;
    e.track = static_cast<uint32_t>(std::stoul(track));
    if (e.track < 1 || e.track > 99) return false;
    evidence.push_back(e);
  }
  // unique drops only equal neighbours, so the sort has to come first; it also gives the order
  // DriveRecord promises.
  std::sort(evidence.begin(), evidence.end());
  evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
  return !evidence.empty();
}

bool ParseLine(const std::string& line, DriveRecord& record, std::string& why) {
  size_t at = 0;
  if (!ReadQuoted(line, at, record.drive.vendor) || !ReadQuoted(line, at, record.drive.product) ||
      !ReadQuoted(line, at, record.drive.revision)) {
    why = "the drive is not three quoted strings (\"VENDOR\" \"PRODUCT\" \"REVISION\")";
    return false;
  }
  std::istringstream rest(line.substr(at));
  std::string offset, evidence, extra;
  // Exactly two words have to follow the drive: the evidence holds no spaces, and a third word
  // refuses the line.
  if (!(rest >> offset >> evidence) || (rest >> extra)) {
    why = "the drive is not followed by an offset and the evidence";
    return false;
  }
  int32_t shift = 0;
  // The offset is taken as the line has it, without comparing it with the evidence. The next
  // AddEvidence on this record replaces it with what the evidence says.
  if (offset == "unknown")
    record.offset.reset();
  else if (ParseShift(offset, shift))
    record.offset = shift;
  else {
    why = "bad offset \"" + offset + "\" (samples from -5880 to +5880, or unknown)";
    return false;
  }
  if (!ParseEvidence(evidence, record.evidence)) {
    why = "bad evidence \"" + evidence + "\" (SHIFT:DISC-ID:TRACK,... or -)";
    return false;
  }
  return true;
}

// Writes the text to a temporary file first and hands it to CommitFile only when it is complete
// and closed, so a failed write leaves the file at path untouched.
bool WriteWhole(const fs::path& path, const std::string& text, std::string& error) {
  fs::path temporary;
  if (!CreateUniqueFile(path, temporary, error)) return false;
  std::FILE* file = OpenForWriting(temporary);
  bool written = file != nullptr;
  // errno is copied straight away, because later calls may change it before the message is made.
  int cause = errno;
  if (written) {
    written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    cause = errno;
    // fclose stands first so that it runs even after a failed write; the other way round, && would
    // skip it and leave the file open.
    written = std::fclose(file) == 0 && written;
  }
  if (!written) {
    error = "cannot write " + temporary.string() + ": " + ErrorText(cause);
  } else if (CommitFile(temporary, path, true, error)) {
    return true;
  }
  // Both a failed write and a failed commit end here. The removal reports into its own ec, so
  // error keeps the reason for the failure.
  std::error_code ec;
  fs::remove(temporary, ec);
  return false;
}

}  // namespace

std::string DriveIdentity::Text() const {
  std::string text;
  for (const std::string* part : {&vendor, &product, &revision}) {
    if (part->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *part;
  }
  return text;
}

bool IdentifyDrive(const Source& source, DriveIdentity& identity, std::string& error) {
  CdarDriveInfo info;
  if (!source.DriveInfo(info)) {
    error = std::string("the library does not name drive ") + source.letter() +
            ": (GetDriveInfo failed), and its read offset is kept under its identity";
    return false;
  }
  // NUL-terminated, trailing spaces already gone.
  identity = {info.vendor, info.product, info.revision};
  return true;
}

OffsetDecision DecideOffset(const std::vector<OffsetEvidence>& evidence) {
  std::map<int32_t, size_t> tracks;  // evidence holds each track of a disc once per shift
  for (const OffsetEvidence& e : evidence) ++tracks[e.shift];
  OffsetDecision decision;
  // The map gives the shifts in ascending order. With -30 matched once, +6 twice and +667 twice,
  // -30 leads, +6 takes over, and +667 is put in tied, so no offset is named. With a third track
  // at +667 it would take the lead, clear tied and become the offset.
  for (const auto& [shift, count] : tracks) {
    if (count > decision.leadingTracks) {
      decision.leading = shift;
      decision.leadingTracks = count;
      decision.tied.clear();
    } else if (count == decision.leadingTracks) {
      decision.tied.push_back(shift);
    }
  }
  // Empty evidence leaves leadingTracks at 0 and so ends without an offset too.
  if (decision.leadingTracks >= 2 && decision.tied.empty()) decision.offset = decision.leading;
  return decision;
}

void AddEvidence(DriveRecord& record, const std::vector<OffsetEvidence>& evidence) {
  record.evidence.insert(record.evidence.end(), evidence.begin(), evidence.end());
  std::sort(record.evidence.begin(), record.evidence.end());
  record.evidence.erase(std::unique(record.evidence.begin(), record.evidence.end()),
                        record.evidence.end());
  // Decided from all the evidence, old and new, so an offset can also be lost: two tracks at +6
  // name +6, and two more at +667 make it unknown again.
  record.offset = DecideOffset(record.evidence).offset;
}

std::string DrivesConfigText(const std::vector<DriveRecord>& records) {
  // KeepEvidence writes the file from this heading and the records alone, so other comment lines
  // in it are not carried over.
  std::string text =
      "# Read offsets of CD drives, found by \"cdar offset find\" and used by \"cdar rip\"\n"
      "# when --read-offset is not given. One line per drive:\n"
      "#   \"VENDOR\" \"PRODUCT\" \"REVISION\" OFFSET EVIDENCE\n"
      "# OFFSET in samples, or unknown; EVIDENCE: SHIFT:ACCURATERIP-DISC-ID:TRACK,... (the\n"
      "# tracks that matched the AccurateRip database at each shift), or -.\n";
  for (const DriveRecord& r : records) {
    // Both an unset offset and empty evidence get a word of their own, since ParseLine needs the
    // two words on every line.
    text += Quoted(r.drive.vendor) + " " + Quoted(r.drive.product) + " " +
            Quoted(r.drive.revision) + " " + (r.offset ? SignedSamples(*r.offset) : "unknown") +
            " ";
    std::string items;
    for (const OffsetEvidence& e : r.evidence) {
      if (!items.empty()) items += ',';
      items += SignedSamples(e.shift) + ":" + e.disc + ":" + std::to_string(e.track);
    }
    text += (items.empty() ? "-" : items) + "\n";
  }
  return text;
}

bool ParseDrivesConfig(const std::string& text, std::vector<DriveRecord>& records,
                       std::string& error) {
  // On false, records holds the lines before the bad one, so it is of use only after true.
  records.clear();
  std::istringstream in(text);
  std::string line;
  // number counts blank and comment lines as well, so the message names the line an editor shows.
  for (size_t number = 1; std::getline(in, line); ++number) {
    // LoadDrivesConfig reads in binary, so a line may still end in CR. Left there, it would make a
    // blank line look filled and get it refused.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    DriveRecord record;
    std::string why;
    if (!ParseLine(line, record, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // FindDrive stops at the first match, so a second line for the same drive would be ignored
    // silently; it is an error instead.
    if (FindDrive(records, record.drive) != nullptr) {
      error = "line " + std::to_string(number) + ": " + record.drive.Text() + " is there twice";
      return false;
    }
    records.push_back(std::move(record));
  }
  return true;
}

bool DrivesConfigPath(fs::path& path, std::string& error) {
  // This variable names the folder itself, so kConfigFolder is not added as it is for the ones
  // below.
  if (const auto dir = EnvironmentPath("CDAR_CONFIG_DIR")) {
    path = *dir / kConfigName;
    return true;
  }
#if defined(_WIN32)
  if (const auto appData = EnvironmentPath("APPDATA")) {
    path = *appData / kConfigFolder / kConfigName;
    return true;
  }
  error = "%APPDATA% is not set, so there is no folder for cdar's drives.conf";
#else
  if (const auto config = EnvironmentPath("XDG_CONFIG_HOME")) {
    path = *config / kConfigFolder / kConfigName;
    return true;
  }
  if (const auto home = EnvironmentPath("HOME")) {
    path = *home / ".config" / kConfigFolder / kConfigName;
    return true;
  }
  error =
      "neither $XDG_CONFIG_HOME nor $HOME is set, so there is no folder for cdar's "
      "drives.conf";
#endif
  return false;
}

bool LoadDrivesConfig(const fs::path& path, std::vector<DriveRecord>& records, std::string& error) {
  records.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A file that is not there yet is an empty list, not a failure. This is tested before ec, which
  // may be set in that case too.
  if (status.type() == fs::file_type::not_found) return true;
  if (ec || status.type() != fs::file_type::regular) {
    error = "cannot read " + path.string() + ": " + (ec ? ec.message() : "not a regular file");
    return false;
  }
  if (fs::file_size(path, ec) > kMostConfigBytes) {
    error = "cannot read " + path.string() + ": larger than a drives.conf can be";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string() + ": " + ErrorText(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  if (!ParseDrivesConfig(text, records, why)) {
    error = path.string() + ": " + why;
    return false;
  }
  return true;
}

bool KeepEvidence(const fs::path& path, const DriveIdentity& drive,
                  const std::vector<OffsetEvidence>& evidence, DriveRecord& record,
                  std::string& error) {
  // Filled before anything can fail, so the caller has this run's evidence even when the file
  // cannot be used.
  record = DriveRecord{drive, std::nullopt, {}};
  AddEvidence(record, evidence);
  // A bare file name has an empty parent path; the current folder is then the one to make and
  // lock.
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = "cannot make the folder " + dir.string() + ": " + ec.message();
    return false;
  }
  // Held from before the load until after the write. Otherwise two runs could load the same
  // records, and the later write would drop what the earlier one added.
  const std::unique_ptr<FolderLock> lock = FolderLock::Take(dir, error);
  if (lock == nullptr) return false;
  std::vector<DriveRecord> records;
  // Returning here keeps a file that cannot be parsed from being replaced by one holding this
  // drive alone.
  if (!LoadDrivesConfig(path, records, error)) {
    error += " (it is left as it is)";
    return false;
  }
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const DriveRecord& r) { return r.drive == drive; });
  // insert may move the records, so it is set anew from its result.
  if (it == records.end()) it = records.insert(records.end(), DriveRecord{drive, {}, {}});
  AddEvidence(*it, evidence);
  // Copied before the write, so record has the merged evidence even if the write fails.
  record = *it;
  return WriteWhole(path, DrivesConfigText(records), error);
}

// All three parts have to match, so another revision counts as another drive. The pointer is into
// records and lasts only until that vector changes.
const DriveRecord* FindDrive(const std::vector<DriveRecord>& records, const DriveIdentity& drive) {
  for (const DriveRecord& r : records)
    if (r.drive == drive) return &r;
  return nullptr;
}

ReadOffsetChoice ChooseReadOffset(const std::optional<int32_t>& given, const Source& source) {
  ReadOffsetChoice choice;
  // A given offset wins without the drive or the file being asked, even when it is 0.
  if (given) {
    choice.samples = *given;
    choice.logNote = "given with --read-offset";
    return choice;
  }
  DriveIdentity drive;
  std::string why;
  fs::path path;
  std::vector<DriveRecord> records;
  // The steps share why, and && stops at the first that fails, so why holds that step's reason.
  if (IdentifyDrive(source, drive, why) && DrivesConfigPath(path, why) &&
      LoadDrivesConfig(path, records, why)) {
    const DriveRecord* record = FindDrive(records, drive);
    // A record whose offset is unknown is treated like no record at all: the rip goes on at 0 with
    // the warning.
    if (record != nullptr && record->offset) {
      choice.samples = *record->offset;
      choice.notice =
          "read offset " + SignedSamples(choice.samples) + " (found for " + drive.Text() + ")";
      choice.logNote =
          "found for " + drive.Text() + " by cdar offset find, kept in " + path.string();
      return choice;
    }
    why = "no read offset is known for " + drive.Text();
  }
  choice.warning = why +
                   ": ripping at read offset 0, so the audio may lie shifted by the drive's "
                   "offset; \"cdar offset find\" finds it from a disc in the AccurateRip "
                   "database, and --read-offset N gives it (--read-offset 0 for zero)";
  choice.logNote = why + "; ripped at 0 (cdar offset find finds it)";
  return choice;
}

std::string SignedSamples(int32_t samples) {
  // to_string writes the minus itself, and 0 stays unsigned; ParseShift reads all three forms
  // back.
  return samples > 0 ? "+" + std::to_string(samples) : std::to_string(samples);
}

}  // namespace cdar
