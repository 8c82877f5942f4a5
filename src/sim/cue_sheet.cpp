/*
 * Turns the bytes of a CUE sheet into a CueSheet. ParseCueSheet settles the encoding, converts the
 * sheet to UTF-8, cuts it into lines and hands them in order to one Parser, whose Line picks a
 * method by the first word. Those methods fill the sheet as they go and judge a line by what came
 * before it: the last TRACK, the last FILE, the session. Finish has to follow the last line, since
 * it makes the checks that need the whole sheet. The first failure ends the reading and leaves the
 * sheet partly filled.
 */
#include "sim/cue_sheet.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace cdareader::sim {
namespace {

constexpr size_t kMaxFiles = 100;
constexpr uint8_t kDataControl = 0x4;

// Unicode code points of Windows-1252's bytes 0x80-0x9F; its five unassigned bytes map to
// the C1 control of the same value, as Windows maps them.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Takes the code as given; callers must pass no surrogate and nothing past U+10FFFF. U+20AC, for
// example, comes out as E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Well-formed: no overlong forms, surrogates or code points past U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    // least is the smallest code that needs this many bytes; a lower one is an overlong form. C0
    // AF decodes to 0x2F, below 0x80, and is refused. Leads F5 to F7 pass the masks below but fall
    // to the U+10FFFF limit.
    uint32_t code = 0, least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

namespace {

// Decodes UTF-16 after its byte order mark; false at an unpaired surrogate or an odd byte.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& text) {
  if (bytes.size() % 2 != 0) return false;
  auto unit = [&](size_t at) {
    const uint8_t a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
    return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 4 > bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries 10 bits: D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = U+1F3B5. The extra
      // step of i skips the low half, which on its own would be refused as unpaired.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(text, code);
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string upper(s);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// A number of one or two decimal digits, as track, index and session numbers are written.
bool ParseSmallNumber(std::string_view text, unsigned& number) {
  // Two digits keep the number within 0-99, which is why callers can store it in a uint8_t. Both
  // "1" and "01" are accepted; number means nothing after false.
  if (text.empty() || text.size() > 2) return false;
  number = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    number = number * 10 + unsigned(c - '0');
  }
  return true;
}

// "mm:ss:ff" (minutes of one or two digits) to frames; false when malformed or out of range.
bool ParseMsf(std::string_view text, uint32_t& frames) {
  const size_t first = text.find(':');
  // The size pins the layout: from the first colon on, ":ss:ff" is six characters, which also
  // keeps first + 3 within the text. "3:05:10" has its colon at 1 and a size of 7, and gives 3 *
  // 4500 + 5 * 75 + 10 = 13885 frames.
  if (first == std::string_view::npos || text.size() != first + 6 || text[first + 3] != ':')
    return false;
  unsigned m = 0, s = 0, f = 0;
  const std::string_view sec = text.substr(first + 1, 2), frame = text.substr(first + 4, 2);
  if (sec.size() != 2 || frame.size() != 2) return false;
  if (!ParseSmallNumber(text.substr(0, first), m) || !ParseSmallNumber(sec, s) ||
      !ParseSmallNumber(frame, f))
    return false;
  if (s >= 60 || f >= kFramesPerSecond) return false;
  frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
  return true;
}

// A sector address of up to nine decimal digits.
bool ParseLba(std::string_view text, uint32_t& lba) {
  // Nine digits stop at 999999999, which fits 32 bits, so the sum cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  lba = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    lba = lba * 10 + uint32_t(c - '0');
  }
  return true;
}

// A rate from 0 to 1 in decimals: digits, optionally a point and more digits ("0.5", "1").
bool ParseRate(std::string_view text, double& rate) {
  // The shape is checked before the conversion because from_chars takes more than a plain decimal:
  // ".5", "1." and "-0.5" are refused here, "0.5" and "1" pass. Without a point, "0" stands in for
  // the fraction so that the digit test holds.
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  auto digits = [](std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
      if (!IsDigit(c)) return false;
    return true;
  };
  if (!digits(whole) || !digits(fraction)) return false;
  double value = 0.0;
  const auto [end, status] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (status != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
    return false;
  rate = value;
  return true;
}

std::string TwoDigits(unsigned n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", n);
  return text;
}

// Names the field in the messages of Text. The default stands for 0x8E, the one other code Line
// passes on, so a new keyword needs a case here as well as there.
const char* CdTextKeyword(uint8_t packType) {
  switch (packType) {
    case 0x80:
      return "TITLE";
    case 0x81:
      return "PERFORMER";
    case 0x82:
      return "SONGWRITER";
    case 0x83:
      return "COMPOSER";
    case 0x84:
      return "ARRANGER";
    case 0x85:
      return "MESSAGE";
    default:
      return "UPC_EAN";
  }
}

// Reads one sheet line by line. Each keyword has its method; every failure sets error to
// "<cuePath>:<line>: <what>" and returns false.
class Parser {
 public:
  Parser(const std::string& cuePath, CueSheet& sheet, std::string& error)
      : cuePath_(cuePath), sheet_(sheet), error_(error) {}

  bool Line(int number, const std::string& text);
  bool Finish();

 private:
  using Words = std::vector<std::string>;

  // Returns false so that a method can end with return Fail(...). This form names a line other
  // than the current one, for faults that show up later than the line that caused them.
  bool Fail(int line, const std::string& message) {
    error_ = Printable(cuePath_) + ":" + std::to_string(line) + ": " + message;
    return false;
  }
  bool Fail(const std::string& message) { return Fail(line_, message); }
  bool Split(const std::string& text, Words& words);
  // Null before the first TRACK, which is how the methods tell disc level from track level. The
  // pointer holds until the next track is added, as that may move the vector's elements.
  CueTrack* Current() { return sheet_.tracks.empty() ? nullptr : &sheet_.tracks.back(); }
  bool NeedTrack(const std::string& keyword) {
    if (Current() != nullptr) return true;
    return Fail(keyword + " outside a TRACK");
  }
  bool DiscLevel(const std::string& keyword) {
    if (Current() == nullptr) return true;
    return Fail(keyword + " inside a TRACK; it belongs to the disc, before the first TRACK");
  }
  // Makes sense once a track is complete, so Track asks when the next one begins and Finish asks
  // for the last. The error names the line of the TRACK itself.
  bool CheckIndex01(const CueTrack& track) {
    for (const CueIndex& index : track.indexes)
      if (index.number == 1) return true;
    return Fail(track.line, "INDEX 01 missing for track " + std::to_string(track.number));
  }

  bool Rem(const Words& words);
  bool Damage(const Words& words);
  bool File(const Words& words);
  bool Track(const Words& words);
  bool Index(const Words& words);
  bool Gap(const Words& words, bool before);
  bool Flags(const Words& words);
  bool Isrc(const Words& words);
  bool Catalog(const Words& words);
  bool CdTextFile(const Words& words);
  bool Text(const Words& words, uint8_t packType);

  const std::string& cuePath_;
  CueSheet& sheet_;
  std::string& error_;
  int line_ = 0;
  uint8_t session_ = 1;
  // Whether a TRACK has come since session_ began; moving on to a new session needs it true, and
  // so does Finish.
  bool sessionHasTrack_ = false;
  int sessionLine_ = 0;
  bool postgapSeen_ = false;  // of the current track
};

// Splits a line into words; a double-quoted word may hold spaces and ends at its closing
// quote, which must be followed by a space or the end of the line.
bool Parser::Split(const std::string& text, Words& words) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    // A quote has its meaning at the start of a word; inside an unquoted word it is a plain
    // character. FILE "My Disc.wav" WAVE gives three words without quotes, and "" gives an empty
    // word, which the methods judge for themselves.
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string::npos) return Fail("missing closing quote");
      word = text.substr(i + 1, close - i - 1);
      i = close + 1;
      if (i < text.size() && text[i] != ' ' && text[i] != '\t')
        return Fail("text right after a closing quote");
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

bool Parser::Line(int number, const std::string& text) {
  line_ = number;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F)
      return Fail("control character " + Printable(std::string(1, c)) + " in the line");
  }
  Words words;
  if (!Split(text, words)) return false;
  if (words.empty()) return true;
  const std::string keyword = Upper(words[0]);
  if (keyword == "REM") return Rem(words);
  if (keyword == "FILE") return File(words);
  if (keyword == "TRACK") return Track(words);
  if (keyword == "INDEX") return Index(words);
  if (keyword == "PREGAP") return Gap(words, true);
  if (keyword == "POSTGAP") return Gap(words, false);
  if (keyword == "FLAGS") return Flags(words);
  if (keyword == "ISRC") return Isrc(words);
  if (keyword == "CATALOG") return Catalog(words);
  if (keyword == "CDTEXTFILE") return CdTextFile(words);
  if (keyword == "TITLE") return Text(words, 0x80);
  if (keyword == "PERFORMER") return Text(words, 0x81);
  if (keyword == "SONGWRITER") return Text(words, 0x82);
  if (keyword == "COMPOSER") return Text(words, 0x83);
  if (keyword == "ARRANGER") return Text(words, 0x84);
  if (keyword == "MESSAGE") return Text(words, 0x85);
  if (keyword == "UPC_EAN") return Text(words, 0x8E);
  return Fail("unknown keyword " + Printable(words[0]));
}

// REM lines are comments, except REM SESSION nn, which starts the session of the TRACKs
// that follow (sessions count up by one, each with a track), and REM DAMAGE.
bool Parser::Rem(const Words& words) {
  // Words after REM that are neither DAMAGE nor SESSION make the line a comment, so the remarks of
  // other programs pass.
  if (words.size() >= 2 && Upper(words[1]) == "DAMAGE") return Damage(words);
  if (words.size() < 2 || Upper(words[1]) != "SESSION") return true;
  unsigned number = 0;
  if (words.size() != 3 || !ParseSmallNumber(words[2], number) || number == 0)
    return Fail("bad session number" + (words.size() > 2 ? " " + Printable(words[2]) : ""));
  // REM SESSION 01 at the top of a sheet names the session that is already open, so nothing
  // changes. After a track of session 1 the same line falls through to the error below.
  if (number == session_ && !sessionHasTrack_) return true;
  if (number != session_ + 1u)
    return Fail("session " + std::to_string(number) + " after session " + std::to_string(session_) +
                "; sessions count up by one");
  if (!sessionHasTrack_)
    return Fail("session " + std::to_string(number) + " follows session " +
                std::to_string(session_) + ", which has no track");
  session_ = static_cast<uint8_t>(number);
  sessionHasTrack_ = false;
  sessionLine_ = line_;
  return true;
}

// REM DAMAGE first-last rate, anywhere in the sheet: sectors first to last (LBAs) of a
// damaged stretch, each read of one failing with probability rate. Whether the stretch lies
// on the disc is decided once the disc is laid out.
bool Parser::Damage(const Words& words) {
  std::string given;
  for (size_t w = 2; w < words.size(); ++w) given += (w > 2 ? " " : "") + words[w];
  const std::string bad = "bad REM DAMAGE \"" + Printable(given) +
                          "\" (REM DAMAGE FIRST-LAST RATE, like REM DAMAGE 1200-1260 0.5: the "
                          "LBAs of its first and last sector and a rate from 0 to 1)";
  if (words.size() != 4) return Fail(bad);
  // The first dash splits the range: "1200-1260" gives 1200 and 1260. A side left empty, as in
  // "-5", is refused by ParseLba.
  const size_t dash = words[2].find('-');
  CueDamage damage;
  if (dash == std::string::npos ||
      !ParseLba(std::string_view(words[2]).substr(0, dash), damage.firstLba) ||
      !ParseLba(std::string_view(words[2]).substr(dash + 1), damage.lastLba) ||
      !ParseRate(words[3], damage.rate))
    return Fail(bad);
  if (damage.lastLba < damage.firstLba)
    return Fail("REM DAMAGE " + words[2] + " runs backwards; the first sector comes first");
  damage.line = line_;
  sheet_.damage.push_back(damage);
  return true;
}

bool Parser::File(const Words& words) {
  if (words.size() != 3 || words[1].empty()) return Fail("FILE needs a name and a type");
  if (sheet_.files.size() == kMaxFiles)
    return Fail("more than " + std::to_string(kMaxFiles) + " FILEs");
  CueFile file;
  const std::string type = Upper(words[2]);
  if (type == "BINARY") {
    file.type = ImageFileType::Binary;
  } else if (type == "MOTOROLA") {
    file.type = ImageFileType::Motorola;
  } else if (type == "WAVE") {
    file.type = ImageFileType::Wave;
  } else {
    return Fail("FILE type " + Printable(words[2]) +
                " is not supported (BINARY, MOTOROLA or WAVE)");
  }
  file.name = words[1];
  file.line = line_;
  // The last entry is the file that INDEX times refer to from here on. A FILE between two INDEX
  // lines leaves the track open, so INDEX 00 may lie in one file and INDEX 01 in the next.
  sheet_.files.push_back(std::move(file));
  return true;
}

bool Parser::Track(const Words& words) {
  // Index relies on this: where there is a track there is a file too, so files.size() - 1 is a
  // valid position.
  if (sheet_.files.empty()) return Fail("TRACK before FILE");
  if (words.size() != 3) return Fail("TRACK needs a number and a type");
  unsigned number = 0;
  if (!ParseSmallNumber(words[1], number) || number == 0)
    return Fail("bad track number " + Printable(words[1]));
  // The first track may carry any number from 1 to 99; the ones after it count on by one, through
  // session changes as well.
  if (const CueTrack* previous = Current()) {
    if (number != previous->number + 1u)
      return Fail("track numbers out of order: " + Printable(words[1]) + " after " +
                  std::to_string(previous->number));
    // From here on each track but the newest has an INDEX 01, so Index can take the previous
    // track's last index without asking.
    if (!CheckIndex01(*previous)) return false;
  }
  CueTrack track;
  track.number = static_cast<uint8_t>(number);
  track.session = session_;
  track.line = line_;
  const std::string type = Upper(words[2]);
  if (type == "AUDIO") {
    track.audio = true;
  } else if (type == "MODE1/2352" || type == "MODE2/2352") {
    track.audio = false;
    track.control = kDataControl;
  } else {
    return Fail("track type " + Printable(words[2]) + " is not supported");
  }
  sheet_.tracks.push_back(std::move(track));
  sessionHasTrack_ = true;
  postgapSeen_ = false;
  return true;
}

// INDEX nn mm:ss:ff, the time counted from the start of the FILE last named. A track's
// indexes count up by one from 00 (its pregap) or 01 (its start), each after the one before;
// its first lies after the previous track's last.
bool Parser::Index(const Words& words) {
  if (!NeedTrack("INDEX")) return false;
  if (words.size() != 3) return Fail("INDEX needs a number and a time");
  unsigned number = 0;
  if (!ParseSmallNumber(words[1], number)) return Fail("bad index number " + Printable(words[1]));
  CueIndex index;
  if (!ParseMsf(words[2], index.frames)) return Fail("bad time " + Printable(words[2]));
  if (postgapSeen_) return Fail("INDEX after POSTGAP; POSTGAP follows the track's indexes");
  index.number = static_cast<uint8_t>(number);
  index.file = sheet_.files.size() - 1;
  index.line = line_;
  CueTrack& track = sheet_.tracks.back();
  const std::string name = "INDEX " + TwoDigits(number);
  if (track.indexes.empty()) {
    if (number > 1) return Fail(name + " before INDEX 01 of track " + std::to_string(track.number));
    if (sheet_.tracks.size() > 1) {
      const CueTrack& previous = sheet_.tracks[sheet_.tracks.size() - 2];
      // Exists because Track refused to go on without the previous track's INDEX 01. Times are
      // compared within one file only, since each FILE starts again from 00:00:00.
      const CueIndex& last = previous.indexes.back();
      if (last.file == index.file && index.frames <= last.frames)
        return Fail(track.line,
                    "track " + std::to_string(track.number) + " starts at " +
                        FormatMsf(index.frames) + ", not after track " +
                        std::to_string(previous.number) +
                        (last.number == 1 ? " (" : "'s INDEX " + TwoDigits(last.number) + " (") +
                        FormatMsf(last.frames) + ")");
    }
    track.indexes.push_back(index);
    return true;
  }
  const CueIndex& before = track.indexes.back();
  if (number == 0)
    return Fail("INDEX 00 after INDEX 01 of track " + std::to_string(track.number) +
                "; INDEX 00 comes first");
  if (number != before.number + 1u)
    return Fail(name + " after INDEX " + TwoDigits(before.number) + "; indexes count up by one");
  // Times must rise strictly, so that no index has zero length: INDEX 00 at 04:10:00 and INDEX 01
  // at 04:12:00 make a pregap of 2 seconds. Equal times pass after INDEX 00 alone.
  if (before.file == index.file && index.frames <= before.frames) {
    // INDEX 00 at INDEX 01's time marks a pregap of no sectors: none.
    if (before.number == 0 && index.frames == before.frames) {
      // Overwritten, not added: the track is left with one index, number 01, as if INDEX 00 had
      // not been written.
      track.indexes.back() = index;
      return true;
    }
    return Fail(name + " at " + FormatMsf(index.frames) + " is not after INDEX " +
                TwoDigits(before.number) + " (" + FormatMsf(before.frames) + ")");
  }
  track.indexes.push_back(index);
  return true;
}

// PREGAP (before the track's first INDEX) or POSTGAP (after its INDEX 01): silence that no
// FILE holds.
bool Parser::Gap(const Words& words, bool before) {
  const std::string keyword = before ? "PREGAP" : "POSTGAP";
  if (!NeedTrack(keyword)) return false;
  CueTrack& track = sheet_.tracks.back();
  uint32_t frames = 0;
  if (words.size() != 2 || !ParseMsf(words[1], frames)) return Fail("bad " + keyword + " time");
  const std::string of = " of track " + std::to_string(track.number);
  if (before) {
    if (!track.indexes.empty())
      return Fail("PREGAP after INDEX; it goes before the first INDEX" + of);
    if (track.pregap > 0) return Fail("second PREGAP" + of);
    track.pregap = frames;
  } else {
    if (track.indexes.empty() || track.indexes.back().number == 0)
      return Fail("POSTGAP before INDEX 01" + of);
    if (postgapSeen_) return Fail("second POSTGAP" + of);
    track.postgap = frames;
    // Refuses a second POSTGAP and an INDEX after this one. It is a flag and not the time, so that
    // POSTGAP 00:00:00 counts as well.
    postgapSeen_ = true;
  }
  return true;
}

bool Parser::Flags(const Words& words) {
  if (!NeedTrack("FLAGS")) return false;
  if (words.size() < 2) return Fail("FLAGS needs a flag (DCP, 4CH, PRE or SCMS)");
  CueTrack& track = sheet_.tracks.back();
  for (size_t w = 1; w < words.size(); ++w) {
    const std::string flag = Upper(words[w]);
    // Stays 0 for SCMS, which is accepted but sets no bit in the control field.
    uint8_t bit = 0;
    if (flag == "PRE") {
      bit = 0x1;
    } else if (flag == "DCP") {
      bit = 0x2;
    } else if (flag == "4CH") {
      bit = 0x8;
    } else if (flag != "SCMS") {
      return Fail("unknown flag " + Printable(words[w]));
    }
    // On a data track these bits mean incremental recording and nothing.
    if (!track.audio && (bit & 0x9)) return Fail("FLAGS " + flag + " applies to audio tracks only");
    // Added to what is there, so the data bit stays and several FLAGS lines build up: a data track
    // with DCP ends at 0x4 | 0x2 = 0x6.
    track.control |= bit;
  }
  return true;
}

bool Parser::Isrc(const Words& words) {
  if (!NeedTrack("ISRC")) return false;
  if (words.size() != 2) return Fail("ISRC needs one code");
  CueTrack& track = sheet_.tracks.back();
  if (!IsIsrc(words[1]))
    return Fail("ISRC " + Printable(words[1]) +
                " is not 12 characters of the form CCOOOYYNNNNN (country, owner, year, "
                "designation)");
  if (!track.isrc.empty()) return Fail("second ISRC of track " + std::to_string(track.number));
  track.isrc = words[1];
  // The CD-Text of the track carries the same code. Text takes 0x8E at disc level alone, so the
  // two cannot clash.
  track.cdText[0x8E] = words[1];
  return true;
}

bool Parser::Catalog(const Words& words) {
  if (!DiscLevel("CATALOG")) return false;
  if (words.size() != 2) return Fail("CATALOG needs a number");
  if (!IsCatalogNumber(words[1]))
    return Fail("CATALOG " + Printable(words[1]) + " is not a media catalogue number of 13 digits");
  if (!sheet_.catalog.empty()) return Fail("second CATALOG");
  // Not copied to the CD-Text yet, as a UPC_EAN may still follow; Finish does that.
  sheet_.catalog = words[1];
  return true;
}

bool Parser::CdTextFile(const Words& words) {
  if (!DiscLevel("CDTEXTFILE")) return false;
  if (words.size() != 2 || words[1].empty()) return Fail("CDTEXTFILE needs a file name");
  if (!sheet_.cdTextFile.empty()) return Fail("second CDTEXTFILE");
  sheet_.cdTextFile = words[1];
  sheet_.cdTextFileLine = line_;
  return true;
}

// A CD-Text field: the disc's before the first TRACK, else the current track's.
bool Parser::Text(const Words& words, uint8_t packType) {
  const std::string keyword = CdTextKeyword(packType);
  CueTrack* track = Current();
  if (packType == 0x8E) {
    // Within a track 0x8E holds the ISRC, so UPC_EAN is held to the disc.
    if (!DiscLevel(keyword)) return false;
    if (words.size() != 2 || !IsCatalogNumber(words[1]))
      return Fail("UPC_EAN needs a code of 13 digits");
  }
  if (words.size() != 2) return Fail(keyword + " takes one text (in quotes when it has spaces)");
  CdTextFields& fields = track != nullptr ? track->cdText : sheet_.cdText;
  if (fields.count(packType) != 0)
    return Fail("second " + keyword + " for " +
                (track != nullptr ? "track " + std::to_string(track->number) : "the disc"));
  // An empty text leaves no entry, so the field counts as not given.
  if (!words[1].empty()) fields[packType] = words[1];
  return true;
}

bool Parser::Finish() {
  if (line_ == 0) line_ = 1;
  if (sheet_.tracks.empty()) return Fail("no TRACK in the CUE sheet");
  if (!CheckIndex01(sheet_.tracks.back())) return false;
  // Catches a REM SESSION at the end with no TRACK after it, and points at that line. A sheet
  // without tracks has already failed above, so sessionLine_ is set here.
  if (!sessionHasTrack_)
    return Fail(sessionLine_, "session " + std::to_string(session_) + " has no track");
  // CATALOG serves as the CD-Text code unless UPC_EAN gave one, which wins even when the numbers
  // differ.
  if (!sheet_.catalog.empty() && sheet_.cdText.count(0x8E) == 0)
    sheet_.cdText[0x8E] = sheet_.catalog;
  sheet_.lastLine = line_;
  return true;
}

}  // namespace

bool IsCatalogNumber(std::string_view text) {
  if (text.size() != 13) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// Takes the code without hyphens and in capitals: "USABC2412345" passes, "US-ABC-24-12345" does
// not.
bool IsIsrc(std::string_view text) {
  if (text.size() != 12) return false;
  for (size_t i = 0; i < 12; ++i) {
    const char c = text[i];
    const bool ok = i < 2 ? IsUpperLetter(c) : i < 5 ? IsUpperLetter(c) || IsDigit(c) : IsDigit(c);
    if (!ok) return false;
  }
  return true;
}

// Undoes ParseMsf: 13885 frames give 03:05:10. Minutes are not cut at two digits.
std::string FormatMsf(uint32_t frames) {
  char text[24];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / kFramesPerMinute,
                frames / kFramesPerSecond % 60, frames % kFramesPerSecond);
  return text;
}

std::string FormatRate(double rate) {
  char text[400];  // the longest fixed form of a double from 0 to 1 is under 400 characters
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // 0.5 stays "0.5". It adds no terminator, hence the end taken from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, rate, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

// Used on text from the sheet or the path that goes into a message, so that a control character
// cannot break the line: a tab shows as \x09. Bytes from 0x80 up pass, which keeps UTF-8 names
// readable.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseCueSheet(std::string_view bytes, const std::string& cuePath, CueSheet& sheet,
                   std::vector<std::string>& notes, std::string& error) {
  sheet = CueSheet{};
  if (bytes.size() > kMaxCueSheetBytes) {
    error = Printable(cuePath) + ": " + std::to_string(bytes.size()) +
            " bytes, more than a CUE sheet holds (1 MB)";
    return false;
  }
  std::string text;
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // The byte order marks come first, as they settle the encoding: a sheet that breaks it is
  // refused and not tried as something else.
  if (bytes.size() >= 2 &&
      ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
    if (!DecodeUtf16(bytes.substr(2), byteAt(0) == 0xFE, text)) {
      error = Printable(cuePath) + ":1: starts as UTF-16 but is not UTF-16 throughout";
      return false;
    }
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // The mark must go, or it would stick to the first keyword and make it unknown.
    text = bytes.substr(3);
    if (!IsUtf8(text)) {
      error = Printable(cuePath) + ":1: starts as UTF-8 but is not UTF-8 throughout";
      return false;
    }
  } else if (IsUtf8(bytes)) {
    text = bytes;
  } else {
    // Sheets written on Windows are often in its Western code page.
    for (char c : bytes) {
      const auto byte = static_cast<uint8_t>(c);
      // Bytes from 0xA0 up equal their Unicode code points, so the table covers 0x80-0x9F alone:
      // 0x93 becomes U+201C, 0xE9 becomes U+00E9. Each byte has a mapping, so this way of reading
      // cannot fail, and the note is what tells the caller of it.
      AppendUtf8(text, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
    }
    notes.push_back(Printable(cuePath) + ": not UTF-8; read as Windows-1252");
  }

  Parser parser(cuePath, sheet, error);
  int lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Lines end in LF, CR LF or a lone CR.
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (!parser.Line(++lineNumber, text.substr(at, end - at))) return false;
    if (end == text.size()) break;
    // CR LF is passed over as one break; taken as two, it would add an empty line after each line
    // and throw off the line numbers in messages. A break at the very end leaves at equal to the
    // size, so no empty last line is read.
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return parser.Finish();
}

}  // namespace cdareader::sim
