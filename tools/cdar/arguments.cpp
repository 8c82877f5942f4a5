/*
 * Turns cdar's argument list into an Options and checks it, and supplies the usage and version
 * texts. ParseArguments settles the command, then takes each option through one table, kOptions,
 * whose rows name the commands an option goes with and a function that checks its value and stores
 * it. Those functions see one value at a time, so rules between options wait for
 * CheckCombinations, which runs last, after the defaults for generate's tracks and the AccurateRip
 * source are filled in. The first error ends the parse with false and one message, and options may
 * then be partly filled.
 */
#include "arguments.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "accuraterip_source.h"
#include "cdareader/cdareader.h"
#include "flac_writer.h"
#include "generate_values.h"
#include "track_list.h"

namespace cdar {
namespace {

// Commands as bits, for the commands an option goes with.
enum CommandBit : uint32_t {
  // One bit a command, so that an OptionSpec can name several commands in one field and a single &
  // tells whether it takes the running one: kRip | kDemo is 2 + 4 = 6, and 6 & kGenerate, which is
  // 8, gives 0.
  kToc = 1u << 0,
  kRip = 1u << 1,
  kDemo = 1u << 2,
  kGenerate = 1u << 3,
  kDrives = 1u << 4,
  kOffset = 1u << 5,
  // The commands whose command line may carry --sim-* options. That is not enough for them to make
  // sense: apart from demo they also need --image, which CheckCombinations tests once all options
  // are read.
  kSimulated = kToc | kRip | kDemo | kDrives | kOffset,
};

// A command without options of its own, such as Help, gets 0, which shares no bit with any row of
// kOptions, so no option goes with it. A new command needs a bit, a case here and a case in
// NameOf.
uint32_t BitOf(Command command) {
  switch (command) {
    case Command::Toc:
      return kToc;
    case Command::Rip:
      return kRip;
    case Command::Demo:
      return kDemo;
    case Command::Generate:
      return kGenerate;
    case Command::Drives:
      return kDrives;
    case Command::OffsetFind:
      return kOffset;
    default:
      return 0;
  }
}

// The command as the user types it, both words for offset find, for the message that an option
// does not go with it.
const char* NameOf(Command command) {
  switch (command) {
    case Command::Toc:
      return "toc";
    case Command::Rip:
      return "rip";
    case Command::Demo:
      return "demo";
    case Command::Generate:
      return "generate";
    case Command::Drives:
      return "drives";
    case Command::OffsetFind:
      return "offset find";
    default:
      return "";
  }
}

// A whole decimal number within [min, max], with an optional sign when min is negative.
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
  // INT64_MAX has 19 digits, and a sign counts towards the 19 characters. Longer text is refused
  // outright; a 19-digit number above INT64_MAX is left for strtoll to report through errno.
  if (text.empty() || text.size() > 19) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  // A sign alone is no number. A minus is refused when min is 0 or more, so even "-0" fails there,
  // while a leading plus is accepted everywhere: "+5" is 5.
  if (i == text.size() || (text[0] == '-' && min >= 0)) return false;
  // strtoll skips leading spaces and stops at the first character it cannot use, so "12x" would
  // come out as 12. Testing every character first refuses such text.
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one. value is written only after the range test, and a refused number leaves the
  // caller's variable as it was.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || v < min || v > max) return false;
  value = v;
  return true;
}

// ParseInteger with a message that shows the option as typed, the text and the allowed range. The
// bounds a row of kOptions passes here are also what makes its narrowing cast afterwards keep the
// number whole, so a wider range needs a look at the type of the field.
bool Number(const std::string& name, const std::string& text, int64_t min, int64_t max,
            int64_t& value, std::string& error) {
  if (ParseInteger(text, min, max, value)) return true;
  error = "bad number for " + name + ": \"" + text + "\" (a whole number from " +
          std::to_string(min) + " to " + std::to_string(max) + ")";
  return false;
}

// One length, or two: the first and the second of a pair, like the fade in and the fade out.
bool LengthPair(const std::string& name, const std::string& text, uint32_t& first, uint32_t& second,
                std::string& error) {
  std::vector<uint32_t> lengths;
  if (!ParseSampleLengths(name, text, lengths, error)) return false;
  if (lengths.size() > 2) {
    error = name + " takes one length or two, not " + std::to_string(lengths.size());
    return false;
  }
  // With one length, front and back are the same element: "150" sets both fields alike, "150,75"
  // sets them apart. This relies on ParseSampleLengths leaving at least one length whenever it
  // succeeds.
  first = lengths.front();
  second = lengths.back();
  return true;
}

// Hands the field straight to ParseFraction and adds the message, which ParseFraction itself does
// not give. The rows that take a share or a chance use it as their whole body.
bool Rate(const std::string& name, const std::string& text, double& value, std::string& error) {
  if (ParseFraction(text, value)) return true;
  error = "bad rate for " + name + ": \"" + text + "\" (a fraction from 0 to 1, like 0.25)";
  return false;
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and a separator at the end gives a last empty
// part. The parsers of --sim-cache and --sim-damage count on that, as they then refuse the empty
// item instead of passing over it.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  // The search happens in the loop's condition, and the step moves from past the separator just
  // found. What follows the last separator, or the whole text when there is none, is added after
  // the loop.
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

constexpr uint32_t kMostCacheSectors = 65535;
constexpr uint64_t kCacheSectorBytes = 2352;

// A cache size: sectors, or bytes with K, KB, M or MB (1024 and 1024 * 1024 bytes) in whole
// sectors of 2352 bytes, rounded up; at most kMostCacheSectors.
bool CacheSize(const std::string& text, uint32_t& sectors) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits at most keep the arithmetic below in range: 999999999 * 1024 * 1024 is about
  // 10^15, far under the limit of 64 bits. Text that starts with no digit, a sign included, is no
  // size.
  if (digits == 0 || digits > 9) return false;
  const uint64_t n = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
  std::string suffix = text.substr(digits);
  // Only ASCII letters are raised, by hand, so that the locale has no say: "2m" and "2Mb" mean the
  // same as "2M" and "2MB".
  for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // Without a suffix the number is already a count of sectors. For bytes, adding one less than a
  // sector before the division rounds up: 2M is 2097152 bytes, about 891.7 sectors, and gives 892;
  // 64K is 65536 bytes and gives 28.
  uint64_t count = n;
  if (suffix == "K" || suffix == "KB")
    count = (n * 1024 + kCacheSectorBytes - 1) / kCacheSectorBytes;
  else if (suffix == "M" || suffix == "MB")
    count = (n * 1024 * 1024 + kCacheSectorBytes - 1) / kCacheSectorBytes;
  else if (!suffix.empty())
    return false;
  // Tested on the 64-bit count, before the cast could cut it. 147M is exactly 65536 sectors, one
  // too many, while 146M gives 65091 and fits. sectors is written only on success.
  if (count > kMostCacheSectors) return false;
  sectors = static_cast<uint32_t>(count);
  return true;
}

// --sim-cache: a plain size (that many recent sectors; 0, none), or a comma list of
// recent:SIZE or segment:SIZE, and ahead:SIZE.
bool ParseCache(const std::string& name, const std::string& text, cdareader::sim::DriveCache& cache,
                std::string& error) {
  using cdareader::sim::CacheKind;
  // Builds the whole message around one reason and returns false, so that each check below can end
  // with return bad(...). The caller's cache is untouched on that path.
  auto bad = [&](const std::string& why) {
    error = "bad cache for " + name + ": \"" + text + "\": " + why +
            " (recent:SIZE or segment:SIZE, and ahead:SIZE, comma-separated, like "
            "segment:2M,ahead:64; SIZE in sectors, or bytes with K, KB, M or MB, up to " +
            std::to_string(kMostCacheSectors) + " sectors)";
    return false;
  };
  // Neither a colon nor a comma means the short form. "64" gives 64 recent sectors without
  // read-ahead, and "0" gives a drive without a cache. The list form below has no such zero: each
  // size there must be at least 1.
  if (text.find_first_of(":,") == std::string::npos) {
    uint32_t sectors = 0;
    if (!CacheSize(text, sectors)) return bad("not a size");
    cache = sectors == 0 ? cdareader::sim::DriveCache{}
                         : cdareader::sim::DriveCache{CacheKind::Recent, sectors, 0};
    return true;
  }
  // Filled item by item and copied to cache at the end, so a bad item late in the list leaves the
  // caller's cache as it was.
  cdareader::sim::DriveCache result;
  bool kindGiven = false, aheadGiven = false;
  for (const std::string& item : SplitAt(text, ',')) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return bad("\"" + item + "\" has no kind");
    const std::string kind = item.substr(0, colon);
    const std::string size = item.substr(colon + 1);
    uint32_t sectors = 0;
    if (!CacheSize(size, sectors) || sectors == 0)
      return bad("\"" + size + "\" is not a size of at least one sector");
    if (kind == "recent" || kind == "segment") {
      // recent and segment share one flag because they fill the same two fields: a second one, of
      // either kind, would replace the first without a word.
      if (kindGiven) return bad("one of recent and segment, once");
      kindGiven = true;
      result.kind = kind == "recent" ? CacheKind::Recent : CacheKind::Segment;
      result.sectors = sectors;
    } else if (kind == "ahead") {
      if (aheadGiven) return bad("ahead given twice");
      aheadGiven = true;
      result.readAhead = sectors;
    } else {
      return bad("unknown kind \"" + kind + "\"");
    }
  }
  // "segment:2M,ahead:64" arrives here as kind Segment, 892 sectors and a readAhead of 64;
  // "ahead:64,segment:2M" gives the same, as the order does not matter. ahead alone is accepted
  // too and leaves kind and sectors at the defaults of DriveCache.
  cache = result;
  return true;
}

// --sim-damage: a comma list of FIRST-LAST:RATE, inclusive LBAs.
bool ParseDamage(const std::string& name, const std::string& text,
                 std::vector<cdareader::sim::DamageStretch>& damage, std::string& error) {
  auto bad = [&](const std::string& why) {
    error = "bad damage for " + name + ": \"" + text + "\": " + why +
            " (FIRST-LAST:RATE, comma-separated: inclusive LBAs and a rate from 0 to 1, like "
            "1000-1049:0.3)";
    return false;
  };
  // Collected aside, like the cache above: damage is replaced as a whole once every item is good,
  // and left alone otherwise.
  std::vector<cdareader::sim::DamageStretch> stretches;
  for (const std::string& item : SplitAt(text, ',')) {
    const size_t dash = item.find('-');
    const size_t colon = item.find(':');
    // The first dash must come before the first colon. A minus in front of FIRST is taken for that
    // dash, which leaves FIRST empty, so a negative LBA ends as a bad LBA in the next test.
    if (dash == std::string::npos || colon == std::string::npos || colon < dash)
      return bad("\"" + item + "\" is not FIRST-LAST:RATE");
    int64_t first = 0, last = 0;
    double rate = 0.0;
    // In "1000-1049:0.3" dash is 4 and colon is 9, so LAST is the 9 - 4 - 1 = 4 characters from
    // place 5 on. The range from 0 to INT32_MAX is what lets both numbers go through the uint32_t
    // casts below unchanged.
    if (!ParseInteger(item.substr(0, dash), 0, INT32_MAX, first) ||
        !ParseInteger(item.substr(dash + 1, colon - dash - 1), 0, INT32_MAX, last))
      return bad("\"" + item + "\" has a bad LBA");
    if (!ParseFraction(item.substr(colon + 1), rate)) return bad("\"" + item + "\" has a bad rate");
    // FIRST equal to LAST is allowed and means one sector, since both ends belong to the stretch.
    // Stretches are not compared with one another: they are passed on as given, in the order
    // given.
    if (last < first) return bad("\"" + item + "\" ends before it starts");
    stretches.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last), rate});
  }
  damage = std::move(stretches);
  return true;
}

// --sim-c2: honest, absent or partial:SHARE.
// --indexes TRACK:OFFSET+OFFSET...,...: where INDEX 02, 03, ... of a track start, each a
// length from its INDEX 01 (sectors or a time), rising.
bool ParseIndexOffsets(const std::string& name, const std::string& text,
                       std::vector<std::vector<uint32_t>>& offsets, std::string& error) {
  for (const std::string& item : SplitCommas(text)) {
    // The first colon ends the track number, so that times may hold colons of their own: "5:1:00"
    // is track 5 with an index at 1:00.
    const size_t colon = item.find(':');
    uint32_t track = 0;
    std::vector<uint32_t> lengths;
    std::string list = colon == std::string::npos ? "" : item.substr(colon + 1);
    // ParseLengthList takes a comma list, but commas already separate the tracks here, so the '+'
    // between offsets is turned into one: "750+1500" becomes "750,1500".
    for (char& c : list)
      if (c == '+') c = ',';
    std::string why;
    const std::string number = colon == std::string::npos ? item : item.substr(0, colon);
    // At most two digits, all tested before std::stoul runs, which throws on text that is no
    // number or is too large. The assignment to track sits inside the condition, so it happens
    // only for text that passed. Track 0 is refused, since its slot below would be track - 1,
    // before the start of the list.
    const bool numberOk = !number.empty() && number.size() <= 2 &&
                          number.find_first_not_of("0123456789") == std::string::npos &&
                          (track = static_cast<uint32_t>(std::stoul(number))) >= 1;
    if (!numberOk || list.empty() || !ParseLengthList(list, lengths, why)) {
      error = name + ": bad item \"" + item +
              "\" (TRACK:OFFSET+OFFSET..., like 2:750+1500: sectors or m:ss from INDEX 01)";
      return false;
    }
    // Each offset must lie after the one before it, and equal ones are refused too.
    // CheckGenerateSound builds on this order when it compares only the last offset with the
    // track's length.
    for (size_t i = 1; i < lengths.size(); ++i)
      if (lengths[i] <= lengths[i - 1]) {
        error = name + ": the indexes of track " + number + " do not rise";
        return false;
      }
    // Slot n - 1 belongs to track n, and tracks that are not named keep an empty list:
    // "2:750+1500" alone gives two slots, the first one empty. The size of the list is thus the
    // highest track named, which CheckGenerateSound holds against the disc.
    if (offsets.size() < track) offsets.resize(track);
    // A slot that holds something means the track was named before. Items may come in any order,
    // since the resize above only ever makes the list longer.
    if (!offsets[track - 1].empty()) {
      error = name + " names track " + number + " twice";
      return false;
    }
    offsets[track - 1] = lengths;
  }
  return true;
}

bool ParseC2(const std::string& name, const std::string& text, SimulatedDriveOptions& sim,
             std::string& error) {
  using cdareader::sim::C2Mode;
  const std::string partial = "partial:";
  // Neither word comes with a share, so the share is put back to 0 and does not depend on what the
  // field held before.
  if (text == "honest" || text == "absent") {
    sim.c2 = text == "honest" ? C2Mode::Honest : C2Mode::Absent;
    sim.c2MissShare = 0.0;
    return true;
  }
  // The prefix is compared first, so ParseFraction sees the share alone, and the mode is set only
  // once that parsed: "partial:0.3" gives Partial with a c2MissShare of 0.3. A share that
  // ParseFraction refuses falls through to the same message as an unknown word.
  if (text.compare(0, partial.size(), partial) == 0 &&
      ParseFraction(text.substr(partial.size()), sim.c2MissShare)) {
    sim.c2 = C2Mode::Partial;
    return true;
  }
  error = "bad C2 pointers for " + name + ": \"" + text +
          "\" (honest, absent or partial:SHARE, SHARE the fraction of wrong sectors left "
          "unflagged, like partial:0.3)";
  return false;
}

// What OptionSpec::takesValue may be beside false and true: a value attached with '=' or the
// next argument when it is no option (rip takes no other plain arguments).
constexpr int kOptionalValue = 2;

// One row of the table that drives the parser. ParseArguments finds the row by long name and
// command, gets the value in the way takesValue says, and calls apply, which stores it in Options
// or returns false with a message. apply is a plain function pointer, so the lambda of a row
// cannot capture anything and works on its parameters alone. Its name parameter is the option as
// typed, -o or --out.
struct OptionSpec {
  const char* name;
  uint32_t commands;  // CommandBits of the commands that take it
  // An int and not a bool because of the third case. For an option without a value apply gets an
  // empty string.
  int takesValue;     // false, true or kOptionalValue
  bool (*apply)(const std::string& name, const std::string& value, Options& options,
                std::string& error);
};

// Empty parts are kept, because the lists split here go track by track and an empty part stands
// for a track without an entry: "A||C" gives three parts, the middle one empty. An empty text
// gives one empty part, not none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    // When no separator is left, at is npos and at - from is more than what remains; substr then
    // stops at the end of the text, which makes this the last part.
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// CD-Text as a sheet carries it: one line in double quotes, at most 160 characters a field.
bool CdTextValue(const std::string& name, const std::string& v, std::string& field,
                 std::string& error) {
  // The unsigned char matters: titles are UTF-8, and where char is signed, bytes from 0x80 up
  // would be negative and fall under the test for control characters.
  for (unsigned char c : v) {
    if (c < 0x20 || c == '"') {
      error = "bad text for " + name + ": no double quotes or control characters";
      return false;
    }
  }
  // The size is counted in bytes, so a character outside ASCII uses two or more of the 160. Longer
  // text is refused, not cut.
  if (v.size() > 160) {
    error = "text for " + name + " is " + std::to_string(v.size()) + " bytes; at most 160";
    return false;
  }
  field = v;
  return true;
}

// Texts of the tracks in turn, separated by '|'; an empty one for a track without.
bool CdTextList(const std::string& name, const std::string& v, std::vector<std::string>& fields,
                std::string& error) {
  // Refilled in place: a refused text leaves the texts before it in fields, so the list is not to
  // be used after false. The place in the list is the track, which is why an empty text is stored
  // like any other.
  fields.clear();
  for (const std::string& part : Split(v, '|')) {
    std::string field;
    if (!CdTextValue(name, part, field, error)) return false;
    fields.push_back(field);
  }
  return true;
}

// In the order of the usage text. --tracks means a track list to rip and a list of track
// lengths to generate, hence two rows.
const OptionSpec kOptions[] = {
    {"--drive", kToc | kRip | kOffset, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // A device path names the drive by its node; its letter is the system's to tell.
       if (v.find('/') != std::string::npos) {
         o.drivePath = v;
         return true;
       }
       // "E" and "E:" name the same drive. The sizes are tested before v[1] and v[0] are read; an
       // empty value gives c the value 0 and is refused below, since its size is neither 1 nor
       // that of a letter with a colon.
       const bool colon = v.size() == 2 && v[1] == ':';
       const char c = v.empty() ? 0 : v[0];
       if ((v.size() != 1 && !colon) || !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
         error = "bad drive letter for " + name + ": \"" + v +
                 "\" (a letter like D or D:, or a device like /dev/sr0)";
         return false;
       }
       // Stored in upper case. In ASCII the small letters lie above the capitals, so c >= 'a'
       // singles them out once the test above has let only letters through.
       o.driveLetter = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
       return true;
     }},
    {"--image", kToc | kRip | kDrives | kOffset, true,
     [](const std::string&, const std::string& v, Options& o, std::string&) {
       // Any text is taken, as files are not looked at while arguments are read. A path that is
       // not empty is also what tells CheckCombinations that the drive is simulated.
       o.imagePath = v;
       return true;
     }},
    {"--tracks", kRip, true,
     [](const std::string&, const std::string& v, Options& o, std::string& error) {
       // Parsed into a list of its own, so that o.tracks is set only when the option was given and
       // its list is good. CheckCombinations asks whether it is set, not what it holds, when it
       // refuses --tracks beside --single-file.
       std::vector<uint32_t> tracks;
       if (!ParseTrackList(v, tracks, error, 0)) return false;
       o.tracks = std::move(tracks);
       return true;
     }},
    {"--out", kRip | kDemo, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // An empty name comes from --out= or from a quoted argument whose shell variable is not
       // set. It is refused here, so that it cannot be mistaken for an option that was not given.
       if (v.empty()) {
         error = name + " needs a folder";
         return false;
       }
       o.outDir = v;
       return true;
     }},
    {"--format", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // "flac" is tested twice, first with FlacWriter::Available(): a build without FLAC then
       // says so, instead of calling the format unknown.
       if (v == "wav")
         o.format = OutputFormat::Wav;
       else if (v == "raw")
         o.format = OutputFormat::Raw;
       else if (v == "flac" && FlacWriter::Available())
         o.format = OutputFormat::Flac;
       else if (v == "flac") {
         error = "FLAC output is not in this build";
         return false;
       } else {
         error = "bad format for " + name + ": \"" + v + "\" (wav, raw or flac)";
         return false;
       }
       return true;
     }},
    {"--compression-level", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // A level makes sense only with FLAC, but --format may still follow, so this row tests the
       // range alone and CheckCombinations the pair.
       int64_t n = 0;
       if (!Number(name, v, 0, kHighestFlacLevel, n, error)) return false;
       o.compressionLevel = static_cast<uint32_t>(n);
       return true;
     }},
    {"--overlap", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // Any count is taken here; whether the read size leaves room for it is said below, with
       // the limit that applies.
       int64_t n = 0;
       if (!Number(name, v, 0, INT32_MAX, n, error)) return false;
       o.overlap = static_cast<uint32_t>(n);
       return true;
     }},
    {"--read-size", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       if (!Number(name, v, 1, 65535, n, error)) return false;
       o.readSize = static_cast<uint32_t>(n);
       // readSize cannot tell the default from the same number typed by the user. The flag lets
       // CheckCombinations word its overlap error for the one or the other.
       o.readSizeGiven = true;
       return true;
     }},
    {"--read-offset", kRip | kDemo, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // The negative minimum is what lets ParseInteger accept a minus sign, so -6 and +6 are both
       // numbers here.
       if (!Number(name, v, -kMostReadOffset, kMostReadOffset, n, error)) return false;
       o.readOffset = static_cast<int32_t>(n);
       return true;
     }},
    {"--verify", kRip, kOptionalValue,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // An empty value is the option given without one. It and "always" both ask for a second
       // pass of every track.
       if (!v.empty() && v != "auto" && v != "always") {
         error = "bad value for " + name + ": \"" + v + "\" (auto, or none: every track)";
         return false;
       }
       o.verify = true;
       // Set beside verify and not instead of it, so a test of verify covers both forms. It is
       // false for "always" and for no value.
       o.verifyAuto = v == "auto";
       return true;
     }},
    {"--burst", kRip, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.burst = true;
       return true;
     }},
    {"--retries", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       if (!Number(name, v, 0, kMostRetries, n, error)) return false;
       o.retries = static_cast<uint32_t>(n);
       return true;
     }},
    {"--resume", kRip, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.resume = true;
       return true;
     }},
    {"--keep-going", kRip, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.keepGoing = true;
       return true;
     }},
    {"--single-file", kRip, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.singleFile = true;
       return true;
     }},
    {"--name-tracks", kRip, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.nameTracks = true;
       return true;
     }},
    {"--force", kRip | kDemo | kGenerate, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.force = true;
       return true;
     }},
    {"--quiet", kRip | kDemo, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.quiet = true;
       return true;
     }},
    {"--accuraterip", kRip | kOffset, true,
     [](const std::string&, const std::string& v, Options& o, std::string& error) {
       // Stored first and then normalized in place, since a URL gets its final '/' there. An empty
       // value is refused, so an accurateRip that is still empty after the loop means the option
       // was not given, and ParseArguments then fills in the default.
       o.accurateRip = v;
       return NormalizeAccurateRipSource(o.accurateRip, error);
     }},
    {"--accuraterip-timeout", kRip, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       if (!Number(name, v, 1, 300, n, error)) return false;
       o.accurateRipTimeoutSeconds = static_cast<uint32_t>(n);
       return true;
     }},
    {"--sim-jitter", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       if (!Number(name, v, 0, 1000000, n, error)) return false;
       o.sim.jitterBytes = static_cast<uint32_t>(n);
       return true;
     }},
    {"--sim-jitter-rate", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // A rate other than 1 without a jitter is refused later by CheckCombinations; --sim-jitter
       // may come after this option, so it cannot be tested here.
       return Rate(name, v, o.sim.jitterRate, error);
     }},
    {"--sim-jitter-unit", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       if (v != "bytes" && v != "samples") {
         error = "bad unit for " + name + ": \"" + v + "\" (bytes or samples)";
         return false;
       }
       o.sim.jitterInSamples = v == "samples";
       return true;
     }},
    {"--sim-offset", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // Bytes, not samples: a sample of 16-bit stereo has 4 bytes, so 24 here is a read offset of
       // 6 samples. Values that are no multiple of 4 are allowed and make reads start inside a
       // sample.
       if (!Number(name, v, -1000000, 1000000, n, error)) return false;
       o.sim.offsetBytes = static_cast<int32_t>(n);
       return true;
     }},
    {"--sim-seed", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // The top is INT64_MAX and not the full range of the uint64_t field, because ParseInteger
       // works in signed numbers. The same holds for --seed of generate.
       if (!Number(name, v, 0, INT64_MAX, n, error)) return false;
       o.sim.seed = static_cast<uint64_t>(n);
       return true;
     }},
    {"--sim-read-errors", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return Rate(name, v, o.sim.readErrorRate, error);
     }},
    {"--sim-cache", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseCache(name, v, o.sim.cache, error);
     }},
    {"--sim-corrupt", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return Rate(name, v, o.sim.corruptionRate, error);
     }},
    {"--sim-damage", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseDamage(name, v, o.sim.damage, error);
     }},
    {"--sim-c2", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseC2(name, v, o.sim, error);
     }},
    {"--sim-q-damage", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return Rate(name, v, o.sim.qDamage, error);
     }},
    {"--sim-subchannel", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // What READ CD gives beside a sector; none leaves READ SUB-CHANNEL's position.
       if (v != "formatted" && v != "raw" && v != "none") {
         error = "bad value for " + name + ": \"" + v + "\" (formatted, raw or none)";
         return false;
       }
       // Two refusals from three words: formatted sets neither, raw sets formattedQRefused only,
       // and none sets both. Each field is assigned true or false, so neither keeps what it held
       // before.
       o.sim.formattedQRefused = v != "formatted";
       o.sim.rawPwRefused = v == "none";
       return true;
     }},
    {"--sim-cdtext-damage", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return Rate(name, v, o.sim.cdTextDamage, error);
     }},
    {"--sim-no-overread", kSimulated, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.sim.noOverread = true;
       return true;
     }},
    {"--sim-vendor", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // INQUIRY holds 8 bytes of vendor and 16 of product.
       const size_t space = v.find(' ');
       // Split at the first space, so the product may hold spaces: "ACME CD 12" is the vendor ACME
       // and the product "CD 12". Without a space find gives npos, substr takes all of the text as
       // the vendor, and the product is empty.
       const std::string vendor = v.substr(0, space);
       const std::string product = space == std::string::npos ? "" : v.substr(space + 1);
       // Too long a name is refused, not cut. An empty vendor, which a leading space also gives,
       // is refused as well, while an empty product is fine.
       if (vendor.empty() || vendor.size() > 8 || product.size() > 16) {
         error = "bad drive identity for " + name + ": \"" + v +
                 "\" (\"VENDOR PRODUCT\", a vendor of 1 to 8 characters and a product of up "
                 "to 16)";
         return false;
       }
       o.sim.vendor = vendor;
       o.sim.product = product;
       return true;
     }},
    {"--sim-transport", kSimulated, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       if (v == "aspi")
         o.sim.transport = cdareader::TransportKind::Aspi;
       else if (v == "pass-through")
         o.sim.transport = cdareader::TransportKind::PassThrough;
       else {
         error = "bad transport for " + name + ": \"" + v + "\" (aspi or pass-through)";
         return false;
       }
       return true;
     }},
    {"--tracks", kGenerate, true,
     [](const std::string&, const std::string& v, Options& o, std::string& error) {
       // The generate row of --tracks. It fills trackSectors and leaves rip's o.tracks alone;
       // trackSectors still empty after the loop means that the default lengths are to be used.
       return ParseLengthList(v, o.trackSectors, error);
     }},
    {"--data", kGenerate, true,
     [](const std::string&, const std::string& v, Options& o, std::string& error) {
       // The numbers are not held against the disc here, because --tracks may still follow and set
       // how many tracks there are. CheckCombinations does it at the end.
       return ParseTrackList(v, o.dataTracks, error);
     }},
    {"--seed", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       if (!Number(name, v, 0, INT64_MAX, n, error)) return false;
       o.generateSeed = static_cast<uint64_t>(n);
       return true;
     }},
    {"--second-session", kGenerate, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.secondSession = true;
       return true;
     }},
    {"--content", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       if (ParseAudioContent(v, o.content)) return true;
       error = "bad content for " + name + ": \"" + v +
               "\" (noise, tone, square, dither, silence or mixed)";
       return false;
     }},
    {"--frequency", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // 22050 is half of 44100, the highest frequency that 44,100 samples a second can carry.
       // With a minimum of 1 a stored value is never 0, so CheckGenerateSound can take toneHz by
       // its truth as a sign that the option was given.
       if (!Number(name, v, 1, 22050, n, error)) return false;
       o.toneHz = static_cast<uint32_t>(n);
       return true;
     }},
    {"--period", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // Two samples are the shortest period that has room for a high and a low one; 44100 samples
       // last one second.
       if (!Number(name, v, 2, 44100, n, error)) return false;
       o.squarePeriod = static_cast<uint32_t>(n);
       return true;
     }},
    {"--amplitude", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // 32767 is the highest value of a signed 16-bit sample, so the number also fits the
       // uint16_t it is cast to.
       if (!Number(name, v, 1, 32767, n, error)) return false;
       o.amplitude = static_cast<uint16_t>(n);
       return true;
     }},
    {"--leading-silence", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // The list may hold one length or one for each track. Which of the two fits is known only
       // together with the number of tracks, so CheckPerTrack decides it later.
       return ParseSampleLengths(name, v, o.leadingSilence, error);
     }},
    {"--trailing-silence", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseSampleLengths(name, v, o.trailingSilence, error);
     }},
    {"--fade", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return LengthPair(name, v, o.fadeIn, o.fadeOut, error);
     }},
    {"--disc-silence", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return LengthPair(name, v, o.discLeadingSilence, o.discTrailingSilence, error);
     }},
    {"--silence", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseSilentStretches(name, v, o.silence, error);
     }},
    {"--pregaps", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseSectorCounts(name, v, o.pregapSectors, error);
     }},
    {"--indexes", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseIndexOffsets(name, v, o.indexOffsets, error);
     }},
    {"--pregap-audio", kGenerate, false,
     [](const std::string&, const std::string&, Options& o, std::string&) {
       o.pregapAudio = true;
       return true;
     }},
    {"--damage", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return ParseDamageList(name, v, o.damage, error);
     }},
    {"--title", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return CdTextValue(name, v, o.discTitle, error);
     }},
    {"--performer", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return CdTextValue(name, v, o.discPerformer, error);
     }},
    {"--track-titles", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return CdTextList(name, v, o.trackTitles, error);
     }},
    {"--track-performers", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       return CdTextList(name, v, o.trackPerformers, error);
     }},
    {"--isrcs", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       // Split keeps empty entries, so each code stays at the place of its track. The list is
       // moved into the options only after every code has passed.
       std::vector<std::string> codes = Split(v, ',');
       for (const std::string& c : codes) {
         // CCOOOYYSSSSS: country and owner letters or digits, year and serial digits.
         bool good = c.size() == 12;
         // The loop ends at the first bad character, and good starts as false when the length is
         // wrong, so c is not read past its end. In USRC17607839 places 0 to 4 are "USRC1" and
         // places 5 to 11 "7607839". The casts are needed because the <cctype> functions are
         // undefined for negative values.
         for (size_t i = 0; good && i < 12; ++i)
           good = i < 5 ? std::isalnum(static_cast<unsigned char>(c[i])) != 0 &&
                              !std::islower(static_cast<unsigned char>(c[i]))
                        : std::isdigit(static_cast<unsigned char>(c[i])) != 0;
         if (!good && !c.empty()) {
           error = "bad ISRC for " + name + ": \"" + c +
                   "\" (12 characters: 5 upper-case letters or digits, then 7 digits; an "
                   "empty entry for a track without one)";
           return false;
         }
       }
       o.isrcs = std::move(codes);
       return true;
     }},
    {"--catalog", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       if (v.size() != 13 || v.find_first_not_of("0123456789") != std::string::npos) {
         error = "bad catalogue number for " + name + ": \"" + v + "\" (13 digits)";
         return false;
       }
       // Kept as text, because leading zeros belong to the number.
       o.catalog = v;
       return true;
     }},
    {"--pre-emphasis", kGenerate, true,
     [](const std::string&, const std::string& v, Options& o, std::string& error) {
       return ParseTrackList(v, o.preEmphasis, error, 1);
     }},
    {"--hidden-track", kGenerate, true,
     [](const std::string& name, const std::string& v, Options& o, std::string& error) {
       int64_t n = 0;
       // 0 is refused, since CheckGenerateSound reads a value above 0 as a hidden track that was
       // asked for.
       if (!Number(name, v, 1, 449999, n, error)) return false;
       o.hiddenTrackSectors = static_cast<uint32_t>(n);
       return true;
     }},
};

// A list of one length for every audio track, or of one per track.
bool CheckPerTrack(const std::string& name, const std::vector<uint32_t>& lengths, size_t tracks,
                   std::string& error) {
  // No length at all is the option not given, and one length stands for every track. On a disc of
  // 3 tracks 0, 1 or 3 lengths pass; 2 or 4 do not, as nothing would say which tracks they belong
  // to.
  if (lengths.size() <= 1 || lengths.size() == tracks) return true;
  error = name + " gives " + std::to_string(lengths.size()) + " lengths for a disc of " +
          std::to_string(tracks) + " tracks; give one for every track, or one per track";
  return false;
}

// The options of generate's sound that go with others.
bool CheckGenerateSound(const Options& o, std::string& error) {
  using cdareader::sim::AudioContent;
  // toneHz, squarePeriod and amplitude tell by being set that their options were given. The three
  // tests stand here and not in the table because --content may come after them on the command
  // line.
  if (o.toneHz && o.content != AudioContent::Tone) {
    error = "--frequency goes with --content tone";
    return false;
  }
  if (o.squarePeriod && o.content != AudioContent::Square) {
    error = "--period goes with --content square";
    return false;
  }
  if (o.amplitude && o.content != AudioContent::Tone && o.content != AudioContent::Square) {
    error = "--amplitude goes with --content tone or --content square";
    return false;
  }
  // The measure for the checks that follow, data tracks included. trackSectors must therefore be
  // complete before this function runs, with the default lengths in place when --tracks was not
  // given.
  const size_t tracks = o.trackSectors.size();
  if (!CheckPerTrack("--leading-silence", o.leadingSilence, tracks, error) ||
      !CheckPerTrack("--trailing-silence", o.trailingSilence, tracks, error))
    return false;
  // The list counts from track 1, and fewer pregaps than tracks are fine: the tracks after its end
  // have none given. Only a longer list is wrong, since its last entries have no track.
  if (o.pregapSectors.size() > tracks) {
    error = "--pregaps gives " + std::to_string(o.pregapSectors.size()) +
            " pregaps for a disc of " + std::to_string(tracks) + " tracks";
    return false;
  }
  // Must come before the loop below, which reads trackSectors at the same place as indexOffsets
  // and would run past its end if more tracks were named than the disc has.
  if (o.indexOffsets.size() > tracks) {
    error = "--indexes names track " + std::to_string(o.indexOffsets.size()) + " of a disc of " +
            std::to_string(tracks) + " tracks";
    return false;
  }
  // Offsets rise within a track, so the last one is the farthest and testing it covers the others.
  // An offset equal to the length is refused too: a track of 1500 sectors has offsets 0 to 1499.
  // Tracks with an empty list are skipped, as they have no last offset.
  for (size_t i = 0; i < o.indexOffsets.size(); ++i)
    if (!o.indexOffsets[i].empty() && o.indexOffsets[i].back() >= o.trackSectors[i]) {
      error = "--indexes places an index of track " + std::to_string(i + 1) + " past its end (" +
              std::to_string(o.trackSectors[i]) + " sectors)";
      return false;
    }
  // The option only says what the pregaps hold, so without a list of pregaps it would have nothing
  // to act on.
  if (o.pregapAudio && o.pregapSectors.empty()) {
    error = "--pregap-audio goes with --pregaps";
    return false;
  }
  // One rule for three lists: shorter than the disc leaves the last tracks without an entry,
  // longer is an error. An option that was not given has a size of 0 and passes. A new list with
  // one entry a track can join as another line here.
  const std::pair<const char*, size_t> perTrack[] = {
      {"--track-titles", o.trackTitles.size()},
      {"--track-performers", o.trackPerformers.size()},
      {"--isrcs", o.isrcs.size()}};
  for (const auto& [option, given] : perTrack) {
    if (given <= tracks) continue;
    error = std::string(option) + " gives " + std::to_string(given) + " entries for a disc of " +
            std::to_string(tracks) + " tracks";
    return false;
  }
  // Each number is tested on its own, so the order of the list does not matter here. The message
  // names the first one that is not on the disc.
  for (uint32_t t : o.preEmphasis) {
    if (t >= 1 && t <= tracks) continue;
    error = "--pre-emphasis names track " + std::to_string(t) + " of a disc of " +
            std::to_string(tracks) + " tracks";
    return false;
  }
  // The test for an empty list guards pregapSectors[0]. A pregap of 0 for track 1 is no clash, so
  // --pregaps 0,150 goes together with --hidden-track.
  if (o.hiddenTrackSectors > 0 && !o.pregapSectors.empty() && o.pregapSectors[0] > 0) {
    error = "--hidden-track and a pregap of track 1 in --pregaps are the same audio; give one";
    return false;
  }
  return true;
}

// Checks that hold between options once all of them are read.
bool CheckCombinations(const Options& o, std::string& error) {
  // Both signs are needed: demo always runs on a simulated drive and takes no --image, while for
  // the other commands --image is what makes the drive simulated.
  const bool simulated = o.command == Command::Demo || !o.imagePath.empty();
  // A drive is named by letter or by device path, so both fields are looked at. Naming no source
  // at all is no error here: the first CD drive is then the default.
  if ((o.driveLetter != 0 || !o.drivePath.empty()) && !o.imagePath.empty()) {
    error = "--drive and --image name two sources; give one";
    return false;
  }
  // Demo jitters by default; elsewhere the jitter's settings need a jitter.
  if (o.command != Command::Demo && !o.sim.jitterBytes &&
      (o.sim.jitterRate != 1.0 || o.sim.jitterInSamples)) {
    // The two options are noticed by their values, a rate other than 1 or a unit of samples, and
    // not by being typed: --sim-jitter-rate 1 without a jitter passes, as it asks for nothing but
    // the default.
    error = "--sim-jitter-rate and --sim-jitter-unit go with --sim-jitter";
    return false;
  }
  // anyGiven is set for every option that starts with "--sim-", whatever its value, so a value
  // equal to the default counts here too. With a real drive there is nothing such an option could
  // set up, and the user is told instead of getting a rip that differs from what was asked.
  if (o.sim.anyGiven && !simulated) {
    error = "the --sim-* options set up the simulated drive of --image and demo";
    return false;
  }
  // One message serves both cases and names just one option; --tracks goes first when both are
  // given.
  if (o.singleFile && (o.tracks || o.nameTracks)) {
    error = std::string(o.tracks ? "--tracks" : "--name-tracks") +
            " goes without --single-file, which writes every audio track into one file";
    return false;
  }
  // The level is tested by being given, so even the default level typed out is refused beside wav
  // or raw.
  if (o.compressionLevel && o.format != OutputFormat::Flac) {
    error = "--compression-level goes with --format flac";
    return false;
  }
  // A read command holds the overlap at both ends and at least one new sector between, so twice
  // the overlap must stay below the read size. With 27 sectors an overlap of 13 takes 26 and
  // passes, while 14 would take 28. The most that fits is (27 - 1) / 2 = 13, the number the
  // message gives.
  if (o.command == Command::Rip && 2 * uint64_t{o.overlap} >= o.readSize) {
    // Rips read larger commands where the transport carries them, but the calibration, and
    // every read where it does not, keeps the read size: the overlap must fit it.
    const uint32_t most = (o.readSize - 1) / 2;
    error =
        "--overlap " + std::to_string(o.overlap) + " is more than " + std::to_string(most) +
        ", the most " +
        (o.readSizeGiven ? "--read-size " + std::to_string(o.readSize) + " leaves room for"
                         : std::string("the default read size of ") + std::to_string(o.readSize) +
                               " sectors leaves room for (a larger --read-size TOTAL allows up to "
                               "(TOTAL - 1) / 2)") +
        ": every read command keeps at least one new sector between its two overlaps";
    return false;
  }
  // Tested here and not where the option is read, because "off" may also come from the
  // CDAR_ACCURATERIP variable, which is looked at after the loop.
  if (o.command == Command::OffsetFind && o.accurateRip == "off") {
    error =
        "offset find needs the AccurateRip database's entries for the disc: --accuraterip "
        "FILE|DIR|URL, not off";
    return false;
  }
  if (o.command == Command::Generate) {
    // The loop over the arguments cannot tell that the name is missing until it has seen all of
    // them, since the name may stand after the options.
    if (o.cuePath.empty()) {
      error = "generate needs the name of the CUE sheet to write, like disc.cue";
      return false;
    }
    // Looks at the last number alone and so relies on ParseTrackList giving the numbers in rising
    // order; the test of --second-session below does the same. The empty list must be ruled out
    // before back() is called.
    if (!o.dataTracks.empty() && o.dataTracks.back() > o.trackSectors.size()) {
      error = "--data names track " + std::to_string(o.dataTracks.back()) + " of a disc of " +
              std::to_string(o.trackSectors.size()) + " tracks";
      return false;
    }
    // The second session starts at the first data track after track 1.
    if (o.secondSession && (o.dataTracks.empty() || o.dataTracks.back() == 1)) {
      // Reached when there is no data track, or when the last one is track 1, before which no
      // audio could form a first session.
      error = "--second-session needs a data track after track 1 (see --data)";
      return false;
    }
    if (!CheckGenerateSound(o, error)) return false;
  }
  return true;
}

// The long name of a short option: -d, -t, -o, -f, -q; null for any other letter.
const char* LongName(char letter) {
  // The one place that knows short options. The table and the test for options given twice use
  // long names, so a new letter needs a case here and nothing in kOptions. A letter maps to the
  // same long name under every command, and the table then decides what it means there: -t is a
  // list of tracks for rip and a list of lengths for generate. -h is not here because it is found
  // before options are parsed.
  switch (letter) {
    case 'd':
      return "--drive";
    case 't':
      return "--tracks";
    case 'o':
      return "--out";
    case 'f':
      return "--format";
    case 'q':
      return "--quiet";
    default:
      return nullptr;
  }
}

}  // namespace

// Works in a fixed order: help or version anywhere, then the command, the options with their
// values, the defaults, and the checks between options. args holds what follows the program's
// name, so args[0] is the command. After false only error is of use. After true with Help or
// Version the other fields have their defaults, as nothing more was read.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error) {
  // A fresh start, so that a caller may use one Options again without values of an earlier parse
  // staying behind.
  options = Options{};
  size_t i = 0;
  // The whole list is searched before anything is parsed, so "cdar rip --bogus --help" shows the
  // help and no error. The match is on the exact word wherever it stands, even in the place of an
  // option's value. Help is searched for first and so wins when --version is there too.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      options.command = Command::Help;
      return true;
    }
  }
  for (const std::string& a : args) {
    if (a == "--version") {
      options.command = Command::Version;
      return true;
    }
  }
  // Must stand before the read of args[i] below; an empty list has passed through both searches
  // without a match.
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  // The command has to come first, before any option: "cdar -q rip" is refused as the unknown
  // command "-q". From here on i is the next argument to read.
  const std::string& command = args[i++];
  if (command == "help")
    options.command = Command::Help;
  else if (command == "toc")
    options.command = Command::Toc;
  else if (command == "rip")
    options.command = Command::Rip;
  else if (command == "demo")
    options.command = Command::Demo;
  else if (command == "generate")
    options.command = Command::Generate;
  else if (command == "drives")
    options.command = Command::Drives;
  else if (command == "offset") {
    // offset is the one command of two words. i == args.size() is tested before args[i] is read,
    // here and again for the message, because "cdar offset" ends right there.
    if (i == args.size() || args[i] != "find") {
      error = i == args.size() ? "offset needs a subcommand: cdar offset find"
                               : "unknown subcommand \"offset " + args[i] + "\" (cdar offset find)";
      return false;
    }
    // Moves past "find", so that the loop below does not meet it as a plain argument.
    ++i;
    options.command = Command::OffsetFind;
  } else {
    error = "unknown command \"" + command + "\"";
    return false;
  }
  // Words after "help" are not looked at, so they cannot cause an error.
  if (options.command == Command::Help) return true;

  std::set<std::string> given;  // long names, so that -o and --out count as one option
  // i also moves inside the body when a value is taken from the next argument. It then stands on
  // that value, and the loop's own step goes on to the argument after it.
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A long option needs something after "--", and a short one is a single dash with a character
    // that is no dash. Whatever is neither, a lone "-" or an empty argument among them, goes to
    // the branch for plain arguments.
    const bool isLong = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
    const bool isShort = !isLong && arg.size() >= 2 && arg[0] == '-' && arg[1] != '-';
    if (!isLong && !isShort) {
      // Only generate takes a plain argument, and only one: once cuePath is set, the next one is
      // unexpected. It may stand before, between or after the options.
      if (options.command == Command::Generate && options.cuePath.empty() && !arg.empty()) {
        options.cuePath = arg;
        continue;
      }
      error = "unexpected argument \"" + arg + "\"";
      return false;
    }
    // --name=value, --name value, -x value or -xvalue.
    std::string name;  // as written, for messages
    std::string longName;
    // An optional and not just a string, so that an empty value (--title=) can be told from no
    // value attached (--title). The first is taken as it is, the second makes the parser look at
    // the next argument.
    std::optional<std::string> attached;
    if (isLong) {
      const size_t equals = arg.find('=');
      // Without a '=' find gives npos and substr the whole argument. Only the first '=' splits, so
      // a value may hold others: --title=a=b gives the title "a=b".
      name = longName = arg.substr(0, equals);
      if (equals != std::string::npos) attached = arg.substr(equals + 1);
    } else {
      name = arg.substr(0, 2);
      const char* mapped = LongName(arg[1]);
      if (mapped == nullptr) {
        error = "unknown option " + name;
        return false;
      }
      longName = mapped;
      // What follows the letter is the value as it stands: -oalbum gives "album", and in -o=album
      // the '=' would be part of it. Short options cannot be joined either: -qf is -q with the
      // value "f" and is refused below, since -q takes none.
      if (arg.size() > 2) attached = arg.substr(2);
    }
    // known and spec are kept apart to tell an option that does not exist from one that belongs to
    // another command. The search does not stop at the first row with the name, because a name may
    // have two: under generate, --tracks passes over the row of rip and takes its own.
    const OptionSpec* spec = nullptr;
    bool known = false;
    for (const OptionSpec& s : kOptions) {
      if (longName != s.name) continue;
      known = true;
      if (s.commands & BitOf(options.command)) spec = &s;
    }
    if (!known) {
      error = "unknown option " + name;
      return false;
    }
    if (spec == nullptr) {
      error = "option " + name + " does not go with " + NameOf(options.command);
      return false;
    }
    // insert reports false when the name was there already. The functions of the table can
    // therefore count on running at most once a parse, so that, for one, a second --drive cannot
    // leave both a letter and a path behind.
    if (!given.insert(longName).second) {
      error = "option " + longName + " is given twice; give each option once";
      return false;
    }
    std::string value;
    // This case has to come before the plain test of takesValue, since kOptionalValue is true
    // there as well. The next argument is taken unless it is empty or starts with a dash:
    // "--verify auto" takes "auto", while "--verify -q" and "--verify --burst" leave the value
    // empty. Any other word is taken too, and the row then judges it.
    if (spec->takesValue == kOptionalValue) {
      if (attached)
        value = *attached;
      else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
        value = args[++i];
    } else if (spec->takesValue) {
      // An attached value is used whatever it looks like. The next argument is refused only when
      // it starts with "--", so that "--out --force" reports the missing folder, while
      // "--read-offset -6" gets its negative number. A value that really starts with "--" has to
      // be attached, as in --title=--x.
      if (attached) {
        value = *attached;
      } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
        value = args[++i];
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
    } else if (attached) {
      // Catches --force=yes as well as letters after a short option without a value.
      error = "option " + name + " takes no value";
      return false;
    }
    // Goes by the prefix and not by the row, so a new --sim- option is tied to a simulated drive
    // in CheckCombinations without code of its own.
    if (longName.compare(0, 6, "--sim-") == 0) options.sim.anyGiven = true;
    if (!spec->apply(name, value, options, error)) return false;
  }
  // Empty means that --tracks was not given. This has to happen before CheckCombinations, which
  // holds track numbers and the lengths of lists against trackSectors and would otherwise find a
  // disc of no tracks.
  if (options.command == Command::Generate && options.trackSectors.empty())
    options.trackSectors = kDefaultGeneratedTracks;
  // The environment's default source (tests, and users who keep their responses in a folder).
  if ((options.command == Command::Rip || options.command == Command::OffsetFind) &&
      options.accurateRip.empty()) {
    // Read only when --accuraterip was not given, so a bad variable does no harm beside the
    // option. An empty variable counts as unset; handed on, it would be refused as an empty
    // source.
    const char* fromEnvironment = std::getenv("CDAR_ACCURATERIP");
    options.accurateRip = fromEnvironment != nullptr && fromEnvironment[0] != '\0'
                              ? fromEnvironment
                              : kAccurateRipDatabase;
    // The variable's text gets the same checks and the same final '/' as the option's. The
    // built-in URL passes through here as well and comes out unchanged, as it ends in '/'. The
    // prefix added to the message tells the user to look at the variable, not at the command line.
    if (!NormalizeAccurateRipSource(options.accurateRip, error)) {
      error = "CDAR_ACCURATERIP: " + error;
      return false;
    }
  }
  // Last, because it needs the values of all options and the defaults filled in just above.
  return CheckCombinations(options, error);
}

// The text is one literal in static storage, so the pointer stays good for the whole run and
// nobody frees it. Names, ranges and defaults in it are typed by hand, apart from the checks in
// kOptions: the 1 to 300 of --accuraterip-timeout stands in both places, so a change to one needs
// the other.
const char* UsageText() {
  // The delimiter "usage" is needed. The text itself holds a closing parenthesis followed by a
  // double quote, at the end of the quoted "accurate (confidence N, v1|v2)", and a raw string
  // without a delimiter would end there.
  return R"usage(usage: cdar COMMAND [OPTIONS]

Reads digital audio from audio CDs, bit-exact even from drives whose reads start a few
bytes off, rips it to WAV, raw or FLAC files with a CUE sheet and a log, and says what it
could and could not verify.

commands:
  cdar toc SOURCE              the exact table of contents: every track's kind, session,
                               start and length (sectors and mm:ss.ff, 75 frames a second),
                               flags and ISRC; the lead-out, a hidden track before track 1,
                               the catalogue number, the AccurateRip, CDDB and
                               MusicBrainz disc IDs, the MusicBrainz lookup URL, and the
                               disc's CD-Text
  cdar rip SOURCE [OPTIONS]    rip tracks to DIR/trackNN.wav, .raw or .flac, with
                               DIR/disc.cue, DIR/rip.log (its last line the SHA-256 of
                               the text before it) and DIR/rip.json (the same facts as
                               JSON); per track its checksums, peak level and speed
  cdar demo [OPTIONS]          rip a generated disc of three tracks (silence between them)
                               from a simulated drive like a real one (a read offset of
                               667 samples, jitter on a third of the reads, a cache, a
                               wrong byte now and then), securely with the offset
                               corrected, and check every track bit for bit
  cdar generate FILE.cue [OPTIONS]
                               write a generated CUE/BIN disc image: FILE.cue and FILE.bin
  cdar drives [--image FILE.cue]
                               every CD drive: its letter and device, vendor, product and
                               revision, its read command and what it can do (C2 pointers,
                               an accurate stream, CD-Text), or why it could not be opened
  cdar offset find SOURCE [--accuraterip FILE|DIR|URL]
                               find the drive's read offset: read every track of a disc
                               that the AccurateRip database knows, search its checksums
                               at every shift from -5880 to +5880 samples, and keep the
                               shift that two tracks (of this disc or of others found
                               before) agree on for the drive, in drives.conf
  cdar help, cdar --help       this text
  cdar --version               cdar's version

SOURCE (toc and rip; drives takes --image):
  -d, --drive DRIVE            a CD drive by letter, like D or D:, or by device, like
                               /dev/sr0 (default: the first CD drive). On Linux the CD
                               devices sr0, sr1, ... are D:, E:, ...
  --image FILE.cue             a simulated drive holding a CUE/BIN image; its CD-Text in
                               ISO 8859-1, or MS-JIS where that holds every character; a
                               character of neither is written as ?, with a note

rip options:
  -t, --tracks LIST            tracks to rip, like 1,3-5 (default: every audio track); 0 is
                               the hidden track before track 1
  -o, --out DIR                folder of the files (default: the current folder; made
                               when missing)
  -f, --format wav|raw|flac    wav (default): a 44-byte RIFF header, 16-bit stereo PCM at
                               44,100 Hz; raw: the bytes exactly as delivered; flac: FLAC
                               with the MD5 of the audio and the tags TRACKNUMBER,
                               TRACKTOTAL, ISRC, the disc IDs and the CD-Text (ALBUM,
                               ARTIST, TITLE, COMPOSER, ...)
  --compression-level N        FLAC compression, 0 (fastest) to 8 (smallest; default 5)
  --single-file                every audio track in one file, disc.wav (or disc.flac,
                               disc.raw), with disc.cue naming each track's indexes in it;
                               a FLAC file also carries them as its CUESHEET block
  --read-offset N              the drive's read offset in samples, as drive-offset lists
                               give it (-5880 to 5880); default: the one "cdar offset
                               find" kept for the drive, else 0 with a warning on every
                               rip (--read-offset 0 means zero and warns of nothing)
  --burst                      read each sector once (default: secure, every sector
                               confirmed by two reads from the disc that agree, or by the
                               drive's C2 pointers once they proved right on the disc)
  --verify [auto]              Test & Copy: read each track twice, the drive's cache
                               emptied between, and require the two to agree; auto: read
                               the second pass only for tracks whose first pass is not
                               accurately ripped (AccurateRip), so a disc the database
                               confirms costs one pass
  --accuraterip FILE|DIR|URL|off
                               where the AccurateRip response comes from: a file, a folder
                               (DIR/dBAR-....bin or DIR/a/b/c/dBAR-....bin), the database
                               at an http:// or https:// URL (default: $CDAR_ACCURATERIP,
                               else http://www.accuraterip.com/accuraterip/), or off
  --accuraterip-timeout SECONDS
                               how long to wait for the database, 1 to 300 (default 10)
  --retries N                  read sectors whose reads differ again up to N times until
                               two agree (secure), a failed or unverified stretch up to N
                               times, and with --verify up to N more passes until two
                               agree (0 to 50; default 16)
  --keep-going                 go on with the next track after one failed
  --resume                     keep the tracks an earlier rip of this disc into the folder
                               finished (its rip.log says ok and each file holds the audio it
                               logged: the CRC32 of a WAV or raw file, the length of a FLAC),
                               rip the rest, and add to its log; disc.cue is written anew
  --name-tracks                name the files from track number and CD-Text title, like
                               "03 - Title.flac" (characters file systems refuse become
                               "_"; trackNN where a track has no title)
  --overlap N                  sectors re-read at each read to correct jitter (default 1)
  --read-size TOTAL            sectors per read command, both overlaps included; must
                               exceed twice the overlap (default: as many as the
                               transport carries, up to 222; 27 on ASPI)
  --force                      overwrite existing files
  -q, --quiet                  no progress (else on standard error: on a terminal one
                               line for the disc, "track 3 of 12, copy: 45 % - disc
                               4:12 left", redrawn in place; elsewhere a line as each
                               track's pass starts)

offset find options:
  --accuraterip FILE|DIR|URL   the AccurateRip database's response for the disc: the file
                               dBAR-NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx.bin, a folder that holds
                               it (as x/y/z/dBAR-....bin, the database's layout, or by its
                               name alone), or the database at a URL (default as for rip:
                               $CDAR_ACCURATERIP, else the database; fetched responses are
                               cached as rip caches them)
  The offset is kept per drive (vendor, product, revision) in
  $XDG_CONFIG_HOME/cdareader/drives.conf (~/.config/cdareader/drives.conf; on Windows
  %APPDATA%\cdareader\drives.conf; $CDAR_CONFIG_DIR/drives.conf when that is set), with
  the tracks that matched, so that each run adds to the evidence. A track that matches
  another entry at another shift is reported as that pressing's offset. Exit status 0
  when the drive's offset is known, 1 when not (yet).

demo options:
  --out DIR                    also write the tracks there as WAV files
  --force, --quiet             as for rip

simulated drive options (with --image, and with demo; the drive reports itself as
CDAREADR VIRTUAL CD-ROM 1.00):
  --sim-offset BYTES           a constant start error, positive when the drive starts early
                               (--sim-offset 4N is a read offset of N samples)
  --sim-jitter BYTES           reads start up to BYTES bytes early or late, at random
                               (default 0)
  --sim-jitter-rate FRACTION   the fraction of reads that jitter (default 1, every read)
  --sim-jitter-unit bytes|samples
                               what --sim-jitter counts (default bytes)
  --sim-cache SPEC             the drive's cache, a comma list of recent:SIZE (the last
                               SIZE sectors it read, wherever they lie) or segment:SIZE
                               (one run: its last read and what it read ahead, emptied by
                               a read elsewhere), and ahead:SIZE (it reads SIZE sectors on
                               after each read); SIZE in sectors or with K, KB, M or MB;
                               a plain SIZE is recent:SIZE. Cached sectors come back with
                               the bytes the drive gave then
  --sim-corrupt RATE           each sector a read delivers from the disc comes back with
                               a few wrong bytes at this chance, silently, like 0.001
  --sim-damage FIRST-LAST:RATE,...
                               damaged stretches (inclusive LBAs): each read of one of
                               their sectors is wrong at this chance, a quarter of RATE of
                               them never reads right, and a tenth of RATE fails the read
  --sim-c2 honest|absent|partial:SHARE
                               the C2 error pointers flag every wrong byte (default), are
                               not there, or leave this share of wrong sectors unflagged
  --sim-cdtext-damage RATE     this fraction of the CD-Text packs fail their CRC
  --sim-q-damage RATE          each Q sub-channel frame a read delivers fails its CRC at
                               this chance, like 0.1
  --sim-subchannel formatted|raw|none
                               what READ CD gives beside a sector: the formatted Q
                               (default), only the raw P-W, or neither (the position
                               comes from READ SUB-CHANNEL)
  --sim-read-errors RATE       this fraction of read commands fail, like 0.1
  --sim-seed N                 seed of the jitter, the corruption, the damage, the C2
                               pointers, the read errors and the CD-Text damage
                               (default 1)
  --sim-no-overread            the drive cannot read the lead-in or the lead-out (many
                               cannot): a read reaching before LBA 0 or past the lead-out
                               fails with ILLEGAL REQUEST
  --sim-vendor "VENDOR PRODUCT"
                               the drive reports this identity and no CD-DA capability, so
                               the read command is chosen by vendor
  --sim-transport aspi|pass-through
                               the Windows 95/98 family with an ASPI manager, or the NT
                               family with SCSI pass-through (default)

generate options:
  -t, --tracks SECTORS,...     track lengths in sectors, or as m:ss or m:ss.ff
                               (default 1500,1800,1200: one minute)
  --data N,...                 these tracks are data tracks
  --seed N                     seed of the generated audio (default 1)
  --second-session             the first data track after the audio starts a second
                               session (an enhanced CD)
  --content KIND               what the audio tracks hold: noise (default: a seeded tone
                               with noise), tone (a sine), square (a square wave), dither
                               (seeded samples of -1, 0 and +1), silence, or mixed (seeded
                               stretches of noise, tones, dither and silence)
  --frequency HZ               the tone's frequency, 1 to 22050 (default 1000)
  --period SAMPLES             the square wave's period, 2 to 44100 (default 100)
  --amplitude N                the tone's or square wave's peak, 1 to 32767 (default 8000)
  --leading-silence LENGTH[,...]
                               digital silence at the start of every audio track, or of
                               each track in turn
  --trailing-silence LENGTH[,...]
                               the same at the end of the tracks
  --fade LENGTH[,LENGTH]       fade every audio track in after its leading silence and out
                               before its trailing silence: one length for both, or two
  --disc-silence LENGTH[,LENGTH]
                               digital silence at the start of the disc and at the end of
                               its audio: one length for both, or two
  --silence FIRST-LAST,...     digital silence from the start of FIRST to the end of LAST,
                               each an LBA (its whole sector) or a sample, like 705600s
                               (sample 0 is the first of LBA 0)
  --pregaps SECTORS,...        pregaps (INDEX 00) of tracks 1, 2, ..., of digital silence
                               stored in FILE.bin; track 1's lies before its INDEX 01
  --pregap-audio               the pregaps hold their track's audio instead
  --indexes TRACK:OFFSET+...,...
                               INDEX 02, 03, ... of a track, each a length from its
                               INDEX 01, like 2:750+1500,5:1:00
  --damage FIRST-LAST:RATE,... sectors FIRST to LAST (LBAs) are damaged: a read of each
                               fails with probability RATE; written as REM DAMAGE lines
  --title TEXT, --performer TEXT
                               the disc's CD-Text title and performer
  --track-titles "A|B|..."     the tracks' CD-Text titles in turn ('|' between them; an
                               empty one for a track without)
  --track-performers "A|B|..." the same for the tracks' performers
  --isrcs CODE,...             the tracks' ISRCs in turn, like USRC17607839 (an empty entry
                               for a track without)
  --catalog DIGITS             the disc's media catalogue number, 13 digits (CATALOG)
  --pre-emphasis LIST          these tracks are flagged with pre-emphasis (FLAGS PRE); the
                               audio is not emphasized
  --hidden-track SECTORS       audio of this many sectors before track 1's INDEX 01 (its
                               pregap, with the track's sound): the hidden track 0 of a rip
  --force                      overwrite existing files
  LENGTH is in sectors (150) or, ending in s, in samples (44100s); 588 samples a sector

rip reads the tracks in disc order as one stream, so that one read offset holds for the
disc, and prints one line per track: number, length, sectors, the CRC32 of its audio (with
--verify the test and the copy pass's), its AccurateRip v1 and v2 checksums, and "ok" only
when every sector was confirmed (secure mode), the stream's place was proven throughout,
nothing failed and (with --verify) two passes agreed; otherwise what happened and where,
suspicious stretches as times in the track (mm:ss.ff-mm:ss.ff). Beside it, in a column of
its own, the AccurateRip result: "accurate (confidence N, v1|v2)" when an entry of the
database holds our v1 or v2 checksum (N the confidence of the best such entry, not a sum),
"not accurate (K entries, top confidence M)", "not in the database", or "not checked"
(--accuraterip off, the database not reached, a bad response: one line says why, and the
rip goes on); then "accurately ripped: N of M tracks". Accuracy never changes "ok" or the
exit status. Fetched responses are kept in $XDG_CACHE_HOME/cdareader/accuraterip
(~/.cache/...; %LOCALAPPDATA%\cdareader\accuraterip on Windows; $CDAR_ACCURATERIP_CACHE,
off for none) and used for a week; a 404 is not kept. A track is written under a temporary
name of its own and renamed when complete, so a failed track leaves no file; a folder is
written by one cdar at a time.

Names (folders, files, sheets, titles) are UTF-8, on Windows too.

exit status: 0 every track ok (demo: every track exact), 1 a track not ok or the source
could not be used, 2 a usage error.

examples:
  cdar toc -d /dev/sr0
  cdar rip -d E -t 1,3-5 -o ~/music/album --verify --read-offset 6 -f flac
  cdar rip -d /dev/sr0 -o album --verify auto --accuraterip off
  cdar generate disc.cue --tracks 4:00,3:30,6000 --data 3 --second-session
  cdar generate quiet.cue --content mixed --pregaps 0,150,75 --leading-silence 1000s
      --fade 150 --damage 2000-2099:0.3
  cdar rip --image disc.cue --sim-jitter 700 --sim-jitter-rate 0.2 --overlap 2 -o rips
)usage";
}

// The three numbers come from macros, so the text follows them without a change here: 1, 2 and 3
// would give "cdar 1.2.3".
std::string VersionText() {
  const std::string version = std::to_string(CDAREADER_VERSION_MAJOR) + "." +
                              std::to_string(CDAREADER_VERSION_MINOR) + "." +
                              std::to_string(CDAREADER_VERSION_PATCH);
  return "cdar " + version;
}

}  // namespace cdar
