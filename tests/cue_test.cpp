// CUE sheets as they come (several FILEs in either gap style, BINARY, MOTOROLA and WAVE
// files, names in another case, sessions, codes and CD-Text), the errors of a strict reader,
// libcdio's test sheets, images written and read back, and reads of files that shrink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sim/simulated_drive.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

namespace fs = std::filesystem;
// Drives VirtualDisc from both ends: CUE sheets and image files are made in a temporary folder and
// opened with FromCue, and generated discs are written with WriteImage and opened again. Image
// sectors carry a file letter and an index, so Layout can say from the disc's bytes alone which
// file sector ended up at which address. Describe turns the tracks, codes, texts, damage and
// layout into one string, which RunSheets compares with the table's expectation, while
// ExpectSameDisc compares two discs field by field and byte by byte. Later tests also send
// commands to a SimulatedDrive built on a disc that was read back. Expected times count 75 frames
// a second, one sector a frame, so 00:03:00 is 225 sectors.
constexpr size_t kSector = kSimSectorBytes;

// A folder of its own, removed at the end: named by the test, the tag and a random number,
// and made anew, so that two runs at once never share one.
class Folder {
 public:
  // Has to run inside a test body: current_test_info() is null when no test is running, and its
  // name goes into the path. create_directory returns false for a directory that already exists,
  // so a name already taken sends the loop round for another random number instead of sharing that
  // folder.
  explicit Folder(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("cdar_cue_" + std::string(info->name()) + "_" + tag +
                                           "_" + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) break;
    }
  }
  // Takes the error_code forms because an exception leaving a destructor would end the whole test
  // program. A folder that cannot be removed is left behind without a test failure.
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // An empty name gives the folder without a trailing separator. Joining an empty name with the /
  // operator would add one, and text built from it, such as the expansion of "{dir}/d.cue", would
  // then hold two separators.
  std::string Path(const std::string& name = "") const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }
  // Parent folders come first because ofstream creates none, which a name like "audio/disc.bin"
  // needs. Binary mode keeps sheet line ends and samples as given on Windows too. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before its path is
  // returned. An existing file of that name is replaced.
  std::string Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

 private:
  fs::path path_;
};

// A literal's bytes, NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL, hence N - 1, and the explicit length keeps the NULs inside,
  // where a plain conversion from const char* would stop at the first. The cut UTF-16 sheet relies
  // on it: two mark bytes plus F, NUL, I, NUL, L make 7 bytes, an odd number.
  return std::string(literal, N - 1);
}

// The search goes on after the inserted text, so a replacement that holds the searched text is not
// replaced again. The searched text must not be empty: an empty one is found at every position,
// and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "{dir}/name" as the path of name in the folder dir, in the system's form.
std::string Expand(const std::string& text, const std::string& dir) {
  // The form with the slash goes first, so that the separator after the folder becomes the
  // system's own; replacing the bare "{dir}" first would leave every "/" as it stands. Slashes
  // further along are kept: "{dir}/audio/disc.bin" changes only up to "audio".
  return Replace(Replace(text, "{dir}/", dir + char(fs::path::preferred_separator)), "{dir}", dir);
}

// --- Image files ---

uint8_t PatternByte(char id, uint32_t index, size_t k) {
  // The remainder plus one lies in 1 to 251, so a pattern byte is never 0 and a patterned sector
  // cannot pass for silence. For 'A' (65), index 0, k = 5: 655 + 0 + 1885 = 2540, remainder 30,
  // byte 31. Indexes 251 apart give the same pattern, which is why the index is stored in the
  // sector as well. The cast of id keeps a signed char from going negative.
  return static_cast<uint8_t>((k * 131 + index * 7 + static_cast<uint8_t>(id) * 29) % 251 + 1);
}

// Sectors that say where they come from: byte 0 the file's letter, bytes 1-4 the sector's
// index in it, then a pattern of both. As disc bytes (little-endian samples).
std::string Sectors(char id, uint32_t count) {
  // Layout takes these sectors apart again, so the two must agree on the letter's place, the
  // index's byte order and the pattern's first byte.
  std::string bytes(count * kSector, '\0');
  for (uint32_t s = 0; s < count; ++s) {
    char* sector = &bytes[s * kSector];
    sector[0] = id;
    // The lowest byte of the index goes first: index 301, 0x12D, is stored as 2D 01 00 00.
    for (int b = 0; b < 4; ++b) sector[1 + b] = static_cast<char>(s >> (8 * b));
    for (size_t k = 5; k < kSector; ++k) sector[k] = static_cast<char>(PatternByte(id, s, k));
  }
  return bytes;
}

// Swaps the two bytes of each 16-bit sample, "abcd" to "badc". Applied twice it gives the input
// back, and an odd last byte stays where it is.
std::string Motorola(std::string bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Writes the lowest byte first and drops what does not fit in the count of bytes asked for.
// Le(44100, 4) gives 44 AC 00 00.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int b = 0; b < bytes; ++b) out += static_cast<char>(value >> (8 * b));
  return out;
}

// The size field holds the body's length without the padding byte. Chunk("fact", "abc") says 3 but
// takes 12 bytes: id 4, size 4, body 3, padding 1. A reader that went by the size alone would look
// for the next chunk one byte too early.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string chunk = id + Le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// The defaults describe CD audio, so a case names just the field it wants wrong, such as one
// channel or 24 bits. The header is built from these values alone: the audio bytes are not
// converted to match.
struct WaveFormat {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  // When set, the chunk's own format field holds 0xFFFE and tag moves into the extension, so a
  // reader has to look there to tell PCM (1) from floating point (3).
  bool extensible = false;
};

// The plain body has 16 bytes and the chunk 24, a size that the hand-built RIFF headers in the
// error cases count on. With the defaults a block is 2 * 16 / 8 = 4 bytes and the byte rate is
// 44100 * 4 = 176400.
std::string FormatChunk(const WaveFormat& f) {
  const uint32_t block = f.channels * f.bits / 8;
  std::string body = Le(f.extensible ? 0xFFFE : f.tag, 2) + Le(f.channels, 2) + Le(f.rate, 4) +
                     Le(f.rate * block, 4) + Le(block, 2) + Le(f.bits, 2);
  if (f.extensible) {
    // The 22 counts the bytes that follow it: 2 + 4 + 2 + 14. The body grows from 16 to 40 bytes.
    // The string needs its length of 14 spelled out because it holds NULs.
    body += Le(22, 2) + Le(f.bits, 2) + Le(3, 4) + Le(f.tag, 2) +
            std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return Chunk("fmt ", body);
}

// A RIFF WAVE file of the audio: chunks before the format, the format, chunks between it and
// the data, then the data.
std::string Wave(const std::string& audio, const WaveFormat& format = {},
                 const std::string& before = "", const std::string& between = "") {
  // The RIFF size covers "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size itself.
  // Without extra chunks the audio begins at byte 12 + 24 + 8 = 44, the offset from which the case
  // of the file cut short measures its five remaining sectors.
  const std::string body = "WAVE" + before + FormatChunk(format) + between + Chunk("data", audio);
  return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// Puts the byte order mark FF FE first, then each 16-bit unit with its low byte first. The units
// are copied one by one, so a surrogate pair would come out as its two units in order.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) out += Le(c, 2);
  return out;
}

// --- What a disc holds, as text ---

std::string Hex(uint32_t value) {
  // Room for seven digits and the NUL, plenty for the CD-Text types and control flags printed
  // here. Digits are upper case without leading zeros or prefix: 0x8E gives "8E" and control 0
  // gives "0".
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Each field comes out with a space in front, so no fields give an empty string and the line
// before stays unchanged. Texts are not escaped. The order is the container's own, and the
// expected strings list the types in ascending order, whatever the order of keywords in the sheet.
std::string Texts(const CdTextFields& fields) {
  std::string out;
  for (const auto& [type, text] : fields) out += " " + Hex(type) + "=\"" + text + "\"";
  return out;
}

// Each sector as the file letter and index it came from, "z" for silence and "?" for
// anything else, in runs: "A0+60 z15 A60+40".
std::string Layout(const VirtualDisc& disc) {
  // One pass over the disc, classing each sector and joining it to the current run or closing that
  // run. File sectors 0 to 59, 15 silent ones and file sectors 60 to 99 give "A0+60 z15 A60+40":
  // the letter run after the silence starts anew at 60, so a sector lost, doubled or moved shows
  // in the numbers.
  std::string out;
  // Equals none of the ids a sector can get, so the first sector opens a run; flush then has
  // nothing to write because the length is still 0.
  char runId = 0;
  uint32_t runFirst = 0, runLength = 0;
  auto flush = [&] {
    if (runLength == 0) return;
    out += out.empty() ? "" : " ";
    if (runId == 'z' || runId == '?')
      out += std::string(1, runId) + std::to_string(runLength);
    else
      out += std::string(1, runId) + std::to_string(runFirst) + "+" + std::to_string(runLength);
  };
  std::vector<uint8_t> sector(kSector);
  for (uint32_t lba = 0; lba < disc.leadOut(); ++lba) {
    char id = '?';
    uint32_t index = 0;
    if (!disc.ReadBytes(int64_t{lba} * kSector, sector.data(), kSector)) {
      // A failed read is marked apart from silence and from foreign bytes. Its index stays 0, so
      // such sectors do not join into one run: two in a row come out as "!0+1 !0+1".
      id = '!';
    } else if (std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; })) {
      id = 'z';
    } else if (sector[0] >= 'A' && sector[0] <= 'Z') {
      // Puts the index together in the byte order Sectors wrote it. The top byte is cast to
      // unsigned first, since shifting an int of 128 or more left by 24 would reach the sign bit.
      index = sector[1] | sector[2] << 8 | sector[3] << 16 | uint32_t(sector[4]) << 24;
      bool match = true;
      // The letter alone is not enough: every remaining byte must fit the pattern for that letter
      // and index. Samples in the wrong byte order or audio shifted by a few bytes therefore end
      // as "?" and fail the comparison.
      for (size_t k = 5; k < kSector && match; ++k)
        match = sector[k] == PatternByte(static_cast<char>(sector[0]), index, k);
      if (match) id = static_cast<char>(sector[0]);
    }
    // Silence and unknown sectors join by kind alone, but a file's sectors must also carry the
    // next index. With a run from 40 of length 20, only index 60 extends it.
    const bool extends = id == runId && (id == 'z' || id == '?' || index == runFirst + runLength);
    if (!extends) {
      flush();
      runId = id;
      runFirst = index;
      runLength = 0;
    }
    ++runLength;
  }
  // A run is otherwise written when the next one begins, so the last run would be lost without
  // this call. A disc of no sectors gives an empty string.
  flush();
  return out;
}

// Everything the disc carries, one line for the disc, one per track, one for its sectors.
std::string Describe(const VirtualDisc& disc) {
  // Optional parts are left out when empty, so the expected strings of plain discs stay short. A
  // track reads as number, kind, control flags in hex, session and pregap start/start: "2 audio c0
  // s1 20/30 +40" has a pregap of 10 sectors and INDEX 02 at sector 40. Positions are disc
  // addresses, not times within a FILE.
  std::string out = "lead-out " + std::to_string(disc.leadOut());
  if (!disc.mcn().empty()) out += " mcn " + disc.mcn();
  out += Texts(disc.cdText());
  // Shows the length only, so two CD-Text files of one size look alike here. ExpectSameDisc
  // compares their bytes.
  if (!disc.cdTextFile().empty())
    out += " cdtextfile " + std::to_string(disc.cdTextFile().size()) + " bytes";
  for (const DiscDamage& d : disc.damage())
    out += " damage " + std::to_string(d.firstLba) + "-" + std::to_string(d.lastLba) + ":" +
           FormatRate(d.rate);
  out += "\n";
  for (const VirtualTrack& t : disc.tracks()) {
    out += std::to_string(t.number) + (t.audio ? " audio" : " data") + " c" + Hex(t.control) +
           " s" + std::to_string(t.session) + " " + std::to_string(t.pregapStart) + "/" +
           std::to_string(t.start);
    // The first index gets " +" and later ones a comma, so a track without indexes beyond INDEX 01
    // adds nothing.
    for (size_t i = 0; i < t.indexes.size(); ++i)
      out += (i == 0 ? " +" : ",") + std::to_string(t.indexes[i]);
    if (!t.isrc.empty()) out += " isrc " + t.isrc;
    out += Texts(t.cdText) + "\n";
  }
  return out + "layout " + Layout(disc);
}

// Ends each line with a newline, the last one too; no lines give an empty string, which equals the
// default for a case without notes.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// --- One table of sheets ---

enum class Kind { Bytes, Directory, Fifo };

// The bytes count for the regular kind only. RunSheets ignores them for a directory or a FIFO,
// which is why those cases pass an empty string.
struct FileToMake {
  std::string name;
  std::string bytes;
  Kind kind = Kind::Bytes;
};

// A case expects either a disc or an error. A non-empty error makes RunSheets check the refusal
// alone, and the disc and notes are then not looked at. Error and notes come last with empty
// defaults, so a case that succeeds quietly ends with its disc.
struct SheetCase {
  SheetCase(std::string name, std::string sheet, std::vector<FileToMake> files, std::string disc,
            std::string error = "", std::string notes = "")
      : name(std::move(name)),
        sheet(std::move(sheet)),
        files(std::move(files)),
        disc(std::move(disc)),
        error(std::move(error)),
        notes(std::move(notes)) {}
  std::string name;
  std::string sheet;  // "{dir}" stands for the sheet's folder
  std::vector<FileToMake> files;
  // The disc as Describe gives it, or the error after "<sheet>:"; "{dir}" as above.
  std::string disc;
  // Begins with the number of the sheet line at fault, counted from 1, because RunSheets puts only
  // the sheet's path and a colon in front.
  std::string error;
  std::string notes;  // the disc's notes, one a line
};

// Makes each case's files, opens its sheet and compares the result with the table. A failed EXPECT
// lets the table go on, but a failed ASSERT leaves this function, so the cases after it do not
// run. SCOPED_TRACE adds the case's name to each failure.
void RunSheets(const std::vector<SheetCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const SheetCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Tagged by the case's position, since case names hold spaces, colons and slashes that do not
    // belong in a folder name.
    Folder folder(std::to_string(i));
    const std::string dir = folder.Path();
    for (const FileToMake& f : c.files) {
      if (f.kind == Kind::Directory) {
        fs::create_directories(folder.Path(f.name));
      } else if (f.kind == Kind::Fifo) {
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(folder.Path(f.name).c_str(), 0600), 0);
#endif
      } else {
        folder.Write(f.name, f.bytes);
      }
    }
    // Uses Replace and not Expand, so a sheet keeps its forward slashes on every system; only the
    // expected messages take the system's separator. The name d.cue is part of the contract, as
    // expected notes spell out "{dir}/d.cue".
    const std::string cue = folder.Write("d.cue", Replace(c.sheet, "{dir}", dir));
    std::string error;
    const auto disc = VirtualDisc::FromCue(cue, error);
    if (!c.error.empty()) {
      EXPECT_EQ(disc, nullptr);
      // The whole message is compared, so a sheet that is refused for another reason or at another
      // line fails here as well.
      EXPECT_EQ(error, cue + ":" + Expand(c.error, dir));
      continue;
    }
    ASSERT_NE(disc, nullptr) << error;
    EXPECT_EQ(Describe(*disc), Expand(c.disc, dir));
    std::string notes = Expand(c.notes, dir);
#ifdef _WIN32
    // Windows finds a name in any case: there is nothing to note.
    if (notes.find("is not there as written") != std::string::npos) notes.clear();
#endif
    // Compared even when a case lists no notes, so an unexpected note fails the case.
    EXPECT_EQ(Join(disc->notes()), notes);
    // Written as an image of one BINARY file, the disc reads back the same.
    ASSERT_TRUE(disc->WriteImage(folder.Path("w.cue"), folder.Path("w.bin"), error)) << error;
    // The second reading starts from what WriteImage made of the disc, whatever FILE types, gap
    // style or encoding the first sheet used. Describe must give the same string, so codes,
    // sessions, indexes and damage have to survive in the sheet and each sector in the one BINARY
    // file.
    const auto back = VirtualDisc::FromCue(folder.Path("w.cue"), error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(Describe(*back), Describe(*disc));
  }
}

// A case that adds one line of its own puts it in front, so that line is number 1 in the notes it
// expects.
const std::string kOneTrack = "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

// Sheets that must be accepted, each with the disc worked out by hand. In the first, the file's
// 100 sectors gain a POSTGAP of 5 and a PREGAP of 10 after file sector 59: track 3's pregap starts
// at 60 + 5 = 65, the track at 75, and the lead-out is 115. Where gaps are appended, INDEX 00 at
// 40 belongs to a first file of 50 sectors and INDEX 01 at 0 to the next file, giving 40/50.
TEST(CueSheets, SheetsAsTheyComeGiveTheirDisc) {
  // The 100 sectors for the cases that split one file. In the enhanced CD, 50 of them are followed
  // by 11,250 sectors of gap and a pregap of 150: the pregap starts at 11300, the track at 11450,
  // and the other 50 sectors end at 11500. With 10 pregap sectors in the file, only 140 are added,
  // so the track starts at 40 + 11250 + 150 = 11440. A PREGAP of 225 is kept whole: 11300 + 225 =
  // 11525.
  const std::string a100 = Sectors('A', 100);
  // Control flags add up: PRE 1, DCP 2 and 4CH 8 give cB, SCMS adds nothing, and a data track's 4
  // with DCP gives c6. A disc's UPC_EAN goes to type 8E and leaves the catalogue number alone,
  // while a track's ISRC shows up both as its code and as its 8E text.
  const std::vector<SheetCase> cases = {
      {"one BINARY file: INDEX 00 and 02, POSTGAP and PREGAP",
       "FILE \"d.bin\" BINARY\n"
       "  TRACK 01 AUDIO\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n"
       "    INDEX 00 00:00:20\n"
       "    INDEX 01 00:00:30\n"
       "    INDEX 02 00:00:40\n"
       "    POSTGAP 00:00:05\n"
       "  TRACK 03 AUDIO\n"
       "    PREGAP 00:00:10\n"
       "    INDEX 01 00:00:60\n",
       {{"d.bin", a100}},
       "lead-out 115\n"
       "1 audio c0 s1 0/0\n"
       "2 audio c0 s1 20/30 +40\n"
       "3 audio c0 s1 65/75\n"
       "layout A0+60 z15 A60+40"},
      {"one WAVE file per track, gaps appended to the track before",
       "FILE \"01.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n"
       "    INDEX 00 00:00:40\n"
       "FILE \"02.wav\" WAVE\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 03 AUDIO\n"
       "    INDEX 00 00:00:25\n"
       "FILE \"03.wav\" WAVE\n"
       "    INDEX 01 00:00:00\n",
       {{"01.wav", Wave(Sectors('A', 50))},
        {"02.wav", Wave(Sectors('B', 30))},
        {"03.wav", Wave(Sectors('C', 20))}},
       "lead-out 100\n"
       "1 audio c0 s1 0/0\n"
       "2 audio c0 s1 40/50\n"
       "3 audio c0 s1 75/80\n"
       "layout A0+50 B0+30 C0+20"},
      {"one BINARY file per track, gaps prepended to their track",
       "FILE \"01.bin\" BINARY\n"
       "  TRACK 01 AUDIO\n"
       "    INDEX 01 00:00:00\n"
       "FILE \"02.bin\" BINARY\n"
       "  TRACK 02 AUDIO\n"
       "    INDEX 00 00:00:00\n"
       "    INDEX 01 00:00:10\n"
       "FILE \"03.bin\" BINARY\n"
       "  TRACK 03 AUDIO\n"
       "    INDEX 00 00:00:00\n"
       "    INDEX 01 00:00:05\n",
       {{"01.bin", Sectors('A', 40)}, {"02.bin", Sectors('B', 35)}, {"03.bin", Sectors('C', 25)}},
       "lead-out 100\n"
       "1 audio c0 s1 0/0\n"
       "2 audio c0 s1 40/50\n"
       "3 audio c0 s1 75/80\n"
       "layout A0+40 B0+35 C0+25"},
      {"a track that goes on through a FILE of no TRACK",
       "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"b.bin\" BINARY\n"
       "FILE \"c.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {{"a.bin", Sectors('A', 30)}, {"b.bin", Sectors('B', 20)}, {"c.bin", Sectors('C', 10)}},
       "lead-out 60\n"
       "1 audio c0 s1 0/0\n"
       "2 audio c0 s1 50/50\n"
       "layout A0+30 B0+20 C0+10"},
      {"MOTOROLA: big-endian samples",
       "FILE \"d.bin\" MOTOROLA\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"d.bin", Motorola(Sectors('A', 10))}},
       "lead-out 10\n1 audio c0 s1 0/0\nlayout A0+10"},
      {"WAVE_FORMAT_EXTENSIBLE, with chunks of odd size around its format",
       "FILE \"d.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"d.wav", Wave(Sectors('A', 10), WaveFormat{.extensible = true},
                       Chunk("LIST", Bytes("INFOISFT\x05\0\0\0cdar\0")), Chunk("fact", "abc"))}},
       "lead-out 10\n1 audio c0 s1 0/0\nlayout A0+10"},
      {"audio before track 1's INDEX 01 is its pregap, with INDEX 00 or without",
       "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n",
       {{"a.bin", Sectors('A', 40)}},
       "lead-out 40\n1 audio c0 s1 0/30\nlayout A0+40"},
      {"without INDEX 00",
       "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:30\n",
       {{"a.bin", Sectors('A', 40)}},
       "lead-out 40\n1 audio c0 s1 0/30\nlayout A0+40"},
      {"a PREGAP of track 1 comes before everything",
       "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:00:10\n    INDEX 01 00:00:30\n",
       {{"a.bin", Sectors('A', 40)}},
       "lead-out 50\n1 audio c0 s1 0/40\nlayout z10 A0+40"},
      {"INDEX 00 at INDEX 01's time is no pregap",
       "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:00:30\n    INDEX 01 00:00:30\n",
       {{"a.bin", Sectors('A', 40)}},
       "lead-out 40\n1 audio c0 s1 0/0\n2 audio c0 s1 30/30\nlayout A0+40"},
      {"names in another case, in a folder too",
       "FILE \"Audio/Disc.BIN\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"audio/disc.bin", Sectors('A', 5)}},
       "lead-out 5\n1 audio c0 s1 0/0\nlayout A0+5",
       "",
       "{dir}/d.cue:1: BINARY file \"Audio/Disc.BIN\" is not there as written; using "
       "{dir}/audio/disc.bin\n"},
      {"an absolute name with spaces",
       "FILE \"{dir}/my disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"my disc.bin", Sectors('A', 5)}},
       "lead-out 5\n1 audio c0 s1 0/0\nlayout A0+5"},
      {"an enhanced CD: the gap before session 2 ends in its first track's pregap",
       "REM SESSION 01\n"
       "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:50\n",
       {{"d.bin", a100}},
       "lead-out 11500\n"
       "1 audio c0 s1 0/0\n"
       "2 data c4 s2 11300/11450\n"
       "layout A0+50 z11400 A50+50"},
      {"a later session's pregap in the file counts toward its 150 sectors",
       "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 00 00:00:40\n    INDEX 01 00:00:50\n",
       {{"d.bin", a100}},
       "lead-out 11490\n"
       "1 audio c0 s1 0/0\n"
       "2 data c4 s2 11290/11440\n"
       "layout A0+40 z11390 A40+60"},
      {"a later session's PREGAP longer than 150 sectors",
       "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\n  TRACK 02 MODE1/2352\n    PREGAP 00:03:00\n    INDEX 01 00:00:50\n",
       {{"d.bin", a100}},
       "lead-out 11575\n"
       "1 audio c0 s1 0/0\n"
       "2 data c4 s2 11300/11525\n"
       "layout A0+50 z11475 A50+50"},
      {"codes, flags and every CD-Text field",
       "CATALOG 0724349912621\n"
       "UPC_EAN 0724349912638\n"
       "TITLE \"Kind of Blue\"\n"
       "PERFORMER \"Miles Davis\"\n"
       "SONGWRITER \"M. Davis\"\n"
       "COMPOSER Davis\n"
       "ARRANGER \"Gil  Evans\"\n"
       "MESSAGE \"1959\"\n"
       "FILE \"d.bin\" BINARY\n"
       "  TRACK 01 AUDIO\n"
       "    TITLE \"So What\"\n"
       "    ISRC USSM15900113\n"
       "    FLAGS PRE DCP 4CH SCMS\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 MODE2/2352\n"
       "    FLAGS DCP\n"
       "    INDEX 01 00:00:50\n",
       {{"d.bin", a100}},
       "lead-out 100 mcn 0724349912621 80=\"Kind of Blue\" 81=\"Miles Davis\" 82=\"M. Davis\" "
       "83=\"Davis\" 84=\"Gil  Evans\" 85=\"1959\" 8E=\"0724349912638\"\n"
       "1 audio cB s1 0/0 isrc USSM15900113 80=\"So What\" 8E=\"USSM15900113\"\n"
       "2 data c6 s1 50/50\n"
       "layout A0+100"},
      {"a CDTEXTFILE in another case",
       "CDTEXTFILE \"Disc.CDT\"\n" + kOneTrack,
       {{"d.bin", Sectors('A', 2)}, {"disc.cdt", std::string(18 * 3, '\x80')}},
       "lead-out 2 cdtextfile 54 bytes\n1 audio c0 s1 0/0\nlayout A0+2",
       "",
       "{dir}/d.cue:1: CDTEXTFILE \"Disc.CDT\" is not there as written; using {dir}/disc.cdt\n"},
      {"a sheet in Windows-1252",
       "TITLE \"Caf\xE9 \x80\"\n" + kOneTrack,
       {{"d.bin", Sectors('A', 2)}},
       "lead-out 2 80=\"Caf\xC3\xA9 \xE2\x82\xAC\"\n1 audio c0 s1 0/0\nlayout A0+2",
       "",
       "{dir}/d.cue: not UTF-8; read as Windows-1252\n"
       // The euro sign is in neither character code of CD-Text.
       "CD-Text block 0, disc title: \"Caf\xC3\xA9 \xE2\x82\xAC\" cannot be written in ISO 8859-1 "
       "or MS-JIS; 1 character replaced with ?\n"},
      {"a sheet in UTF-16 with its byte order mark",
       Utf16Le(u"TITLE \"\u65E5\u672C\"\r\nFILE \"d.bin\" BINARY\r\nTRACK 01 AUDIO\r\n"
               u"INDEX 01 00:00:00\r\n"),
       {{"d.bin", Sectors('A', 2)}},
       "lead-out 2 80=\"\xE6\x97\xA5\xE6\x9C\xAC\"\n1 audio c0 s1 0/0\nlayout A0+2"},
      {"UTF-8 with its byte order mark, lone CRs, tabs, keywords in lower case",
       "\xEF\xBB\xBF"
       "file \"d.bin\" binary\rtrack 01 audio\r\tindex\t01 00:00:00\r",
       {{"d.bin", Sectors('A', 2)}},
       "lead-out 2\n1 audio c0 s1 0/0\nlayout A0+2"},
      {"damaged stretches, in the disc's part and inside tracks, in any case, overlapping",
       "REM DAMAGE 10-20 0.5\n"
       "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    rem damage 0-0 1\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:00:50\n    Rem Damage 15-99 0.0001\n"
       "REM DAMAGE 99-99 0\n",
       {{"d.bin", a100}},
       "lead-out 100 damage 10-20:0.5 damage 0-0:1 damage 15-99:0.0001 damage 99-99:0\n"
       "1 audio c0 s1 0/0\n"
       "2 audio c0 s1 50/50\n"
       "layout A0+100"},
      {"other REM lines are comments",
       "REM DAMAGED 1-2 x\nREM COMMENT \"damage\"\n" + kOneTrack,
       {{"d.bin", Sectors('A', 2)}},
       "lead-out 2\n1 audio c0 s1 0/0\nlayout A0+2"},
  };
  RunSheets(cases);
}

// Each sheet breaks one rule and must give no disc and the exact message. Several stand right at a
// limit: ten sectors are numbered 0 to 9, so INDEX 02 at 00:00:10 is already past the end, as is
// damage up to LBA 10.
TEST(CueSheets, StrictReadingRefusesWhatWouldCorruptTheDisc) {
  // Ten sectors are 23,520 bytes, the figure the size messages start from: three bytes more give
  // 23523, and a WAVE file cut after five sectors has 11760 left after its header.
  const std::string d10 = Sectors('A', 10);
  auto sheet = [](const std::string& tracks) { return "FILE \"d.bin\" BINARY\n" + tracks; };
  // Two lines: after sheet(t1) the next line of the sheet is number 4, which is where the errors
  // of a second track or session are expected.
  const std::string t1 = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // For the disc too long, pregaps of 60 and 40 minutes are 450,000 sectors, the file adds 10, and
  // an address counts two seconds more than the LBA: 450,160 frames are 100:02:10. The two
  // hand-built RIFF sizes count "WAVE" and whole chunks: 4 + 24 without data, and 4 + 8 + 23520 +
  // 24 with the data in front.
  std::vector<SheetCase> cases = {
      // Index numbers, read exactly, and their order.
      {"a letter in the index number",
       sheet("TRACK 01 AUDIO\nINDEX z01 00:00:00\n"),
       {{"d.bin", d10}},
       "",
       "3: bad index number z01"},
      {"an index number of three digits",
       sheet("TRACK 01 AUDIO\nINDEX 100 00:00:00\n"),
       {{"d.bin", d10}},
       "",
       "3: bad index number 100"},
      {"INDEX 00 after INDEX 01",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:05\nINDEX 00 00:00:01\n"),
       {{"d.bin", d10}},
       "",
       "4: INDEX 00 after INDEX 01 of track 1; INDEX 00 comes first"},
      {"INDEX 00 after INDEX 01 cannot move a track before the one before",
       sheet(t1 + "TRACK 02 AUDIO\nINDEX 01 00:00:05\nINDEX 00 00:00:00\n"),
       {{"d.bin", d10}},
       "",
       "6: INDEX 00 after INDEX 01 of track 2; INDEX 00 comes first"},
      {"an index skipped",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:00:05\n"),
       {{"d.bin", d10}},
       "",
       "4: INDEX 03 after INDEX 01; indexes count up by one"},
      {"a track beginning at INDEX 02",
       sheet("TRACK 01 AUDIO\nINDEX 02 00:00:00\n"),
       {{"d.bin", d10}},
       "",
       "3: INDEX 02 before INDEX 01 of track 1"},
      {"INDEX 01 before INDEX 00's time",
       sheet("TRACK 01 AUDIO\nINDEX 00 00:00:06\nINDEX 01 00:00:04\n"),
       {{"d.bin", d10}},
       "",
       "4: INDEX 01 at 00:00:04 is not after INDEX 00 (00:00:06)"},
      {"a track that starts before the previous track's INDEX 02",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:00:07\n"
             "TRACK 02 AUDIO\nINDEX 01 00:00:06\n"),
       {{"d.bin", d10}},
       "",
       "5: track 2 starts at 00:00:06, not after track 1's INDEX 02 (00:00:07)"},
      {"an INDEX 02 past the end of its FILE",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:00:10\n"),
       {{"d.bin", d10}},
       "",
       "4: INDEX 02 of track 1 at 00:00:10 lies past the end of BINARY file d.bin (00:00:10)"},
      {"a gap appended past the end of its FILE",
       "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 00 00:00:12\nFILE \"b.bin\" BINARY\nINDEX 01 00:00:00\n",
       {{"a.bin", d10}, {"b.bin", d10}},
       "",
       "5: INDEX 00 of track 2 at 00:00:12 lies past the end of BINARY file a.bin (00:00:10)"},
      {"an index before a later FILE's start is still after the earlier FILE's",
       "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nFILE \"b.bin\" BINARY\n"
       "TRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
       {{"a.bin", d10}, {"b.bin", d10}},
       "",
       "7: track 3 starts at 00:00:00, not after track 2 (00:00:00)"},
      // Tracks and sessions.
      {"a track number skipped",
       sheet(t1 + "TRACK 03 AUDIO\nINDEX 01 00:00:05\n"),
       {{"d.bin", d10}},
       "",
       "4: track numbers out of order: 03 after 1"},
      {"a track number of letters",
       sheet("TRACK 0x AUDIO\n"),
       {{"d.bin", d10}},
       "",
       "2: bad track number 0x"},
      {"track 0", sheet("TRACK 00 AUDIO\n"), {{"d.bin", d10}}, "", "2: bad track number 00"},
      {"a session skipped",
       sheet(t1 + "REM SESSION 03\nTRACK 02 AUDIO\nINDEX 01 00:00:05\n"),
       {{"d.bin", d10}},
       "",
       "4: session 3 after session 1; sessions count up by one"},
      {"sessions backwards",
       sheet(t1 + "REM SESSION 02\nTRACK 02 AUDIO\nINDEX 01 00:00:05\nREM SESSION 01\n"),
       {{"d.bin", d10}},
       "",
       "7: session 1 after session 2; sessions count up by one"},
      {"a first session without a track",
       "REM SESSION 02\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: session 2 follows session 1, which has no track"},
      {"a last session without a track",
       sheet(t1 + "REM SESSION 02\n"),
       {{"d.bin", d10}},
       "",
       "4: session 2 has no track"},
      {"a session number of letters",
       "REM SESSION two\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: bad session number two"},
      {"INDEX 01 missing",
       sheet("TRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\n"),
       {{"d.bin", d10}},
       "",
       "2: INDEX 01 missing for track 1"},
      // Codes.
      {"a catalogue number of 12 digits",
       "CATALOG 072434991262\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: CATALOG 072434991262 is not a media catalogue number of 13 digits"},
      {"CATALOG inside a track",
       sheet("TRACK 01 AUDIO\nCATALOG 0724349912621\n"),
       {{"d.bin", d10}},
       "",
       "3: CATALOG inside a TRACK; it belongs to the disc, before the first TRACK"},
      {"a second CATALOG",
       "CATALOG 0724349912621\nCATALOG 0724349912621\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "2: second CATALOG"},
      {"an ISRC of 11 characters",
       sheet("TRACK 01 AUDIO\nISRC USSM1590011\n"),
       {{"d.bin", d10}},
       "",
       "3: ISRC USSM1590011 is not 12 characters of the form CCOOOYYNNNNN (country, owner, "
       "year, designation)"},
      {"an ISRC in lower case",
       sheet("TRACK 01 AUDIO\nISRC ussm15900113\n"),
       {{"d.bin", d10}},
       "",
       "3: ISRC ussm15900113 is not 12 characters of the form CCOOOYYNNNNN (country, owner, "
       "year, designation)"},
      {"an ISRC with a digit for a country letter",
       sheet("TRACK 01 AUDIO\nISRC U5SM15900113\n"),
       {{"d.bin", d10}},
       "",
       "3: ISRC U5SM15900113 is not 12 characters of the form CCOOOYYNNNNN (country, owner, "
       "year, designation)"},
      {"an ISRC with a letter in its year",
       sheet("TRACK 01 AUDIO\nISRC USSM1A900113\n"),
       {{"d.bin", d10}},
       "",
       "3: ISRC USSM1A900113 is not 12 characters of the form CCOOOYYNNNNN (country, owner, "
       "year, designation)"},
      {"an ISRC outside a track",
       "ISRC USSM15900113\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: ISRC outside a TRACK"},
      {"a second ISRC",
       sheet("TRACK 01 AUDIO\nISRC USSM15900113\nISRC USSM15900114\n"),
       {{"d.bin", d10}},
       "",
       "4: second ISRC of track 1"},
      {"a UPC_EAN inside a track",
       sheet("TRACK 01 AUDIO\nUPC_EAN 0724349912621\n"),
       {{"d.bin", d10}},
       "",
       "3: UPC_EAN inside a TRACK; it belongs to the disc, before the first TRACK"},
      // Gaps, flags and text.
      {"PREGAP after INDEX",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:00:01\n"),
       {{"d.bin", d10}},
       "",
       "4: PREGAP after INDEX; it goes before the first INDEX of track 1"},
      {"POSTGAP before INDEX 01",
       sheet("TRACK 01 AUDIO\nPOSTGAP 00:00:01\n"),
       {{"d.bin", d10}},
       "",
       "3: POSTGAP before INDEX 01 of track 1"},
      {"INDEX after POSTGAP",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:01\nINDEX 02 00:00:05\n"),
       {{"d.bin", d10}},
       "",
       "5: INDEX after POSTGAP; POSTGAP follows the track's indexes"},
      {"pre-emphasis on a data track",
       sheet("TRACK 01 MODE1/2352\nFLAGS PRE\n"),
       {{"d.bin", d10}},
       "",
       "3: FLAGS PRE applies to audio tracks only"},
      {"an unknown flag",
       sheet("TRACK 01 AUDIO\nFLAGS DCP XYZ\n"),
       {{"d.bin", d10}},
       "",
       "3: unknown flag XYZ"},
      {"a TITLE of two words",
       sheet("TRACK 01 AUDIO\nTITLE So What\n"),
       {{"d.bin", d10}},
       "",
       "3: TITLE takes one text (in quotes when it has spaces)"},
      {"a second PERFORMER",
       "PERFORMER a\nPERFORMER b\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "2: second PERFORMER for the disc"},
      {"a missing closing quote",
       "TITLE \"So What\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: missing closing quote"},
      {"text after a closing quote",
       "TITLE \"So\"What\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: text right after a closing quote"},
      {"a time of one-digit seconds",
       sheet("TRACK 01 AUDIO\nINDEX 01 00:0:00\n"),
       {{"d.bin", d10}},
       "",
       "3: bad time 00:0:00"},
      {"a time with a sign",
       sheet("TRACK 01 AUDIO\nINDEX 01 +0:00:00\n"),
       {{"d.bin", d10}},
       "",
       "3: bad time +0:00:00"},
      {"a control character, echoed escaped",
       "TITLE \"a\x01\"\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: control character \\x01 in the line"},
      {"an unknown keyword", sheet(t1 + "ZAP 1\n"), {{"d.bin", d10}}, "", "4: unknown keyword ZAP"},
      {"a disc longer than a CD can address",
       sheet("TRACK 01 AUDIO\nPREGAP 60:00:00\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
             "PREGAP 40:00:00\nINDEX 01 00:00:05\n"),
       {{"d.bin", d10}},
       "",
       "5: the disc would end at 100:02:10, past 99:59:74, the last address of a CD"},
      {"no TRACK", "FILE \"d.bin\" BINARY\n", {{"d.bin", d10}}, "", "1: no TRACK in the CUE sheet"},
      {"an empty sheet", "", {}, "", "1: no TRACK in the CUE sheet"},
      {"UTF-16 cut in the middle of a character",
       Bytes("\xFF\xFE"
             "F\0I\0L"),
       {},
       "",
       "1: starts as UTF-16 but is not UTF-16 throughout"},
      // Files.
      {"a FILE type not read",
       "FILE \"d.aif\" AIFF\n",
       {},
       "",
       "1: FILE type AIFF is not supported (BINARY, MOTOROLA or WAVE)"},
      {"a FILE without a type", "FILE \"d.bin\"\n", {}, "", "1: FILE needs a name and a type"},
      {"a FILE missing", sheet(t1), {}, "", "1: BINARY file {dir}/d.bin is missing"},
      {"a FILE that is a directory",
       sheet(t1),
       {{"d.bin", "", Kind::Directory}},
       "",
       "1: BINARY file {dir}/d.bin is a directory, not a file"},
      {"a BINARY file of part of a sector",
       sheet(t1),
       {{"d.bin", d10 + "xyz"}},
       "",
       "1: BINARY file {dir}/d.bin holds 23523 bytes, not a whole number of 2352-byte sectors"},
      {"a track past the end of its FILE",
       sheet(t1 + "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"),
       {{"d.bin", d10}},
       "",
       "4: track 2 starts at 00:01:00, past the end of BINARY file d.bin (00:00:10)"},
      {"a data track in a WAVE file",
       "FILE \"d.wav\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       {{"d.wav", Wave(d10)}},
       "",
       "2: track 1 is a data track in WAVE file {dir}/d.wav; data tracks need a BINARY file"},
      {"a data track in a MOTOROLA file",
       "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.bin\" MOTOROLA\n"
       "TRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
       {{"a.bin", d10}, {"b.bin", d10}},
       "",
       "5: track 2 is a data track in MOTOROLA file {dir}/b.bin; data tracks need a BINARY file"},
      {"a CDTEXTFILE missing",
       "CDTEXTFILE \"d.cdt\"\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: CDTEXTFILE {dir}/d.cdt is missing"},
      {"an empty CDTEXTFILE",
       "CDTEXTFILE \"d.cdt\"\n" + sheet(t1),
       {{"d.bin", d10}, {"d.cdt", ""}},
       "",
       "1: CDTEXTFILE {dir}/d.cdt is empty"},
      // WAVE files that are not CD audio.
      {"a WAVE file of mono audio",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", Wave(d10, WaveFormat{.channels = 1})}},
       "",
       "1: WAVE file {dir}/d.wav holds 16-bit PCM, 1 channel at 44100 Hz; a CD holds 16-bit "
       "stereo at 44,100 Hz"},
      {"a WAVE file of 24-bit audio at 48 kHz",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", Wave(d10, WaveFormat{.rate = 48000, .bits = 24})}},
       "",
       "1: WAVE file {dir}/d.wav holds 24-bit PCM, 2 channels at 48000 Hz; a CD holds 16-bit "
       "stereo at 44,100 Hz"},
      {"a WAVE file of floating-point samples",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", Wave(d10, WaveFormat{.tag = 3, .bits = 32, .extensible = true})}},
       "",
       "1: WAVE file {dir}/d.wav holds audio of format 0x0003 (IEEE float), not PCM"},
      {"a WAVE file that is no RIFF file",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", d10}},
       "",
       "1: WAVE file {dir}/d.wav is not a RIFF WAVE file"},
      {"a WAVE file without data",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", "RIFF" + Le(4 + 24, 4) + "WAVE" + FormatChunk({})}},
       "",
       "1: WAVE file {dir}/d.wav has no data chunk"},
      {"a WAVE file with its data before its format",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav",
         "RIFF" + Le(4 + 8 + 10 * 2352 + 24, 4) + "WAVE" + Chunk("data", d10) + FormatChunk({})}},
       "",
       "1: WAVE file {dir}/d.wav has no fmt chunk before its data"},
      {"a WAVE file cut short",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", Wave(d10).substr(0, 44 + 5 * 2352)}},
       "",
       "1: WAVE file {dir}/d.wav is cut short: its data chunk has 23520 bytes, the file 11760 "
       "after the header"},
      {"a WAVE file of part of a sector",
       "FILE \"d.wav\" WAVE\n" + t1,
       {{"d.wav", Wave(d10 + "abcd")}},
       "",
       "1: WAVE file {dir}/d.wav holds 23524 bytes of audio, not a whole number of 2352-byte "
       "sectors"},
      // Damage.
      {"a damaged stretch without its rate",
       "REM DAMAGE 1-2\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: bad REM DAMAGE \"1-2\" (REM DAMAGE FIRST-LAST RATE, like REM DAMAGE 1200-1260 0.5: "
       "the LBAs of its first and last sector and a rate from 0 to 1)"},
      {"a damaged stretch of one sector written alone",
       sheet("TRACK 01 AUDIO\nREM DAMAGE 5 0.5\n"),
       {{"d.bin", d10}},
       "",
       "3: bad REM DAMAGE \"5 0.5\" (REM DAMAGE FIRST-LAST RATE, like REM DAMAGE 1200-1260 0.5: "
       "the LBAs of its first and last sector and a rate from 0 to 1)"},
      {"a damaged stretch that runs backwards",
       "REM DAMAGE 7-3 0.5\n" + sheet(t1),
       {{"d.bin", d10}},
       "",
       "1: REM DAMAGE 7-3 runs backwards; the first sector comes first"},
      {"a damaged stretch past the disc's end",
       sheet(t1) + "REM DAMAGE 5-10 0.5\n",
       {{"d.bin", d10}},
       "",
       "4: REM DAMAGE 5-10 lies past the disc's last sector, LBA 9"},
  };
  // Spellings that a lenient number parser would take in part or in whole: a rate outside 0 to 1,
  // a point without a digit on both sides, an exponent, a decimal comma, a sign, a word after the
  // rate, an LBA of ten digits. Each must be refused as a whole, with its text echoed unchanged.
  for (const char* bad :
       {"1-2 1.5", "1-2 -0.1", "1-2 .5", "1-2 1.", "1-2 1e-3", "1-2 0,5", "1-2 0.5 x", "a-2 0.5",
        "1--2 0.5", "-1-2 0.5", "1-2- 0.5", "1-1234567890 0.5", "1-2 nan", "1-2 +0.5"})
    cases.push_back({std::string("a bad damaged stretch: ") + bad,
                     "REM DAMAGE " + std::string(bad) + "\n" + sheet(t1),
                     {{"d.bin", d10}},
                     "",
                     "1: bad REM DAMAGE \"" + std::string(bad) +
                         "\" (REM DAMAGE FIRST-LAST RATE, like REM DAMAGE 1200-1260 0.5: the "
                         "LBAs of its first and last sector and a rate from 0 to 1)"});
#ifndef _WIN32
  // Names that differ only in case are one name on Windows.
  cases.push_back({"a FILE matching two files but for case",
                   "FILE \"D.bin\" BINARY\n" + t1,
                   {{"d.BIN", d10}, {"d.bin", d10}},
                   "",
                   "1: BINARY file {dir}/D.bin is missing, and d.BIN and d.bin both match it but "
                   "for case"});
  // Opening a FIFO for reading waits until something opens it for writing. Nothing does so here,
  // so a reader that opened the file before looking at its kind would hang the test instead of
  // failing it.
  cases.push_back({"a FILE that is a FIFO, never opened",
                   sheet(t1),
                   {{"d.bin", "", Kind::Fifo}},
                   "",
                   "1: BINARY file {dir}/d.bin is a FIFO, not a file"});
  // The name is absolute, so it is taken as it stands and not looked up in the sheet's folder; the
  // case therefore makes no files. Reading the device would give an empty file, and the message
  // shows that its kind is checked instead.
  cases.push_back({"a FILE that is a device",
                   "FILE \"/dev/null\" BINARY\n" + t1,
                   {},
                   "",
                   "1: BINARY file /dev/null is a device, not a file"});
#endif
  RunSheets(cases);
}

// libcdio's test sheets (test/data of libcdio 2.1.0) as it ships them. Its BINARY files
// are stood in for by files of their lengths (302 sectors); the expected discs follow
// libcdio's own expected output where it has one (cdda.right, cdda_4_5.right: tracks at LSN
// 0 and 0/150, lead-out at 302, copy permitted, the MCN and the CD-Text).
TEST(CueSheets, LibcdioTestSheets) {
  // One set of bytes serves all the cases, under the name each sheet gives or the same name in
  // lower case. Track 5 at 00:02:00 starts at sector 150, leaving it 152 of the 302.
  const std::string bin302 = Sectors('A', 302);
  const std::vector<SheetCase> cases = {
      {"cdda.cue",
       "TITLE \"Join us now we have the software\"\r\n"
       "CATALOG 0000010271955\r\n"
       "PERFORMER \"Richard Stallman\"\r\n"
       "FILE \"CDDA.BIN\" BINARY\r\n"
       "  TRACK 01 AUDIO\r\n"
       "    TITLE \"Soft\"\r\n"
       "    PERFORMER \"Richard S\"\r\n"
       "    FLAGS DCP\r\n"
       "    INDEX 01 00:00:00\r\n",
       {{"cdda.bin", bin302}},
       "lead-out 302 mcn 0000010271955 80=\"Join us now we have the software\" "
       "81=\"Richard Stallman\" 8E=\"0000010271955\"\n"
       "1 audio c2 s1 0/0 80=\"Soft\" 81=\"Richard S\"\n"
       "layout A0+302",
       "",
       "{dir}/d.cue:4: BINARY file \"CDDA.BIN\" is not there as written; using "
       "{dir}/cdda.bin\n"},
      {"cdda_4_5.cue",
       "FILE \"cdda_4_5.bin\"  BINARY\n"
       "  TRACK 04 AUDIO\n"
       "    FLAGS DCP\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 05 AUDIO\n"
       "    FLAGS DCP\n"
       "    INDEX 01 00:02:00\n",
       {{"cdda_4_5.bin", bin302}},
       "lead-out 302\n4 audio c2 s1 0/0\n5 audio c2 s1 150/150\nlayout A0+302"},
      {"isofs-m1.cue",
       "CATALOG 0000012101954\r\n"
       "FILE \"ISOFS-M1.BIN\" BINARY\r\n"
       "  TRACK 01 MODE1/2352\r\n"
       "    INDEX 01 00:00:00\r\n",
       {{"isofs-m1.bin", bin302}},
       "lead-out 302 mcn 0000012101954 8E=\"0000012101954\"\n1 data c4 s1 0/0\nlayout A0+302",
       "",
       "{dir}/d.cue:2: BINARY file \"ISOFS-M1.BIN\" is not there as written; using "
       "{dir}/isofs-m1.bin\n"},
      // p1.cue names BOING.BIN, which libcdio does not ship beside it.
      {"p1.cue",
       "TITLE \"Join us now we have the software\"\r\n"
       "CATALOG 0000010271955\r\n"
       "PERFORMER \"Richard Stallman\"\r\n"
       "FILE \"BOING.BIN\" BINARY\r\n"
       "  TRACK 01 AUDIO\r\n"
       "    FLAGS DCP\r\n"
       "    INDEX 00 00:00:00\r\n"
       "    INDEX 01 00:01:00\r\n"
       "  TRACK 02 AUDIO\r\n"
       "    FLAGS DCP\r\n"
       "    INDEX 00 00:02:00\r\n"
       "    INDEX 01 00:03:00\r\n",
       {{"p1.bin", bin302}},
       "",
       "4: BINARY file {dir}/BOING.BIN is missing"},
      {"bad-cat1.cue",
       "REM $Id: bad-cat1.cue,v 1.1 2004/07/12 03:59:59 rocky Exp $\n"
       "REM test catalog number - no catalog after word CATALOG\n\nCATALOG\n\n"
       "FILE \"cdda.bin\" BINARY\n\nTRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"cdda.bin", bin302}},
       "",
       "4: CATALOG needs a number"},
      {"bad-cat2.cue",
       "REM $Id: bad-cat2.cue,v 1.1 2004/07/09 20:47:08 rocky Exp $\n"
       "REM test catalog number. -- not enough digits\n\nCATALOG \"167890123\"\n\n"
       "FILE \"cdda.bin\" BINARY\n\nTRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"cdda.bin", bin302}},
       "",
       "4: CATALOG 167890123 is not a media catalogue number of 13 digits"},
      {"bad-cat3.cue",
       "REM $Id: bad-cat3.cue,v 1.2 2004/07/10 01:18:02 rocky Exp $\n"
       "REM test catalog number. -- invalid decimal digit\n\nCATALOG 123456789b123\n\n"
       "FILE \"cdda.bin\" BINARY\n\nTRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       {{"cdda.bin", bin302}},
       "",
       "4: CATALOG 123456789b123 is not a media catalogue number of 13 digits"},
      {"bad-mode1.cue",
       "REM $Id: bad-mode1.cue,v 1.1 2004/07/10 01:18:02 rocky Exp $\n"
       "REM \"MODE1_FORM45\" is not a valid mode.\n\nFILE \"cdda.bin\" BINARY\n\n"
       "TRACK 01 MODE3_FORM1\n    INDEX 01 00:00:00\n",
       {{"cdda.bin", bin302}},
       "",
       "6: track type MODE3_FORM1 is not supported"},
      {"bad-msf-1.cue",
       "REM $Id: bad-msf-1.cue,v 1.1 2004/07/12 03:57:28 rocky Exp $\n"
       "REM bad MSF in second field - frame should be less than 75\n\n"
       "FILE \"cdda.bin\" BINARY\n\nTRACK 01 AUDIO\n    INDEX 01 00:00:100\n",
       {{"cdda.bin", bin302}},
       "",
       "7: bad time 00:00:100"},
      {"bad-msf-2.cue",
       "REM $Id: bad-msf-2.cue,v 1.1 2004/07/10 01:18:02 rocky Exp $\n"
       "REM bad MSF in second field - seconds should be less than 60\n\n"
       "FILE \"cdda.bin\" BINARY\n\nTRACK 01 AUDIO\n    INDEX 01 00:90:00\n",
       {{"cdda.bin", bin302}},
       "",
       "7: bad time 00:90:00"},
      {"bad-msf-3.cue",
       "REM $Id: bad-msf-3.cue,v 1.1 2004/07/12 03:58:55 rocky Exp $\n"
       "REM bad MSF in second field \n\nFILE \"cdda.bin\" BINARY\n\n"
       "TRACK 01 AUDIO\n    INDEX 01 xx:yy:0\n",
       {{"cdda.bin", bin302}},
       "",
       "7: bad time xx:yy:0"},
  };
  RunSheets(cases);
}

// --- The three forms of audio file ---

std::shared_ptr<VirtualDisc> Generated(std::vector<uint32_t> trackSectors, uint64_t seed) {
  // Only lengths and seed are set, the rest stays at the spec's defaults. Callers count on the
  // tracks following each other without gaps: {7, 5} has to give a lead-out of 12, with track 2 at
  // sector 7.
  GeneratedDiscSpec spec;
  spec.trackSectors = std::move(trackSectors);
  spec.seed = seed;
  return VirtualDisc::Generate(spec);
}

// Holds the entire disc in memory, 2,352 bytes a sector, so it suits short discs. It checks with
// EXPECT because ASSERT returns without a value and cannot stand in a function that returns one;
// after a failed read the caller still gets a buffer of full length.
std::vector<uint8_t> All(const VirtualDisc& disc) {
  std::vector<uint8_t> bytes(size_t{disc.leadOut()} * kSector);
  EXPECT_TRUE(disc.ReadBytes(0, bytes.data(), bytes.size()));
  return bytes;
}

// The file forms, Folder::Write and substr work on strings, while the disc delivers vectors; the
// bytes are copied unchanged, NULs included.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Pairs the word that goes into the FILE line with the function that makes such a file from disc
// bytes, so sheet and file cannot disagree. The functions are plain pointers, so the lambdas that
// fill them may not capture anything.
struct FileForm {
  const char* type;
  std::string (*write)(const std::string& audio);
};

const FileForm kForms[] = {
    {"BINARY", [](const std::string& audio) { return audio; }},
    {"MOTOROLA", [](const std::string& audio) { return Motorola(audio); }},
    {"WAVE",
     [](const std::string& audio) {
       // Chunks on both sides of the format move the audio away from byte 44, so a reader has to
       // follow the chunks to find it. The body "x" has one byte, so this chunk also needs its
       // padding byte skipped.
       return Wave(audio, {}, Chunk("LIST", "INFOIART\x03\0\0\0ab"), Chunk("junk", "x"));
     }},
};

// The same audio as BINARY, MOTOROLA and WAVE files reads back identical, in reads of any
// alignment: odd offsets, within a sample, across the files' boundary.
TEST(AudioFiles, TheThreeFormsReadTheSameAudio) {
  // The source disc supplies the files' audio and later the expected bytes of each read, so a read
  // is compared with the same request made of the generated disc.
  const auto source = Generated({7, 5}, 11);
  const std::string audio = AsString(All(*source));
  // The cut falls on the track boundary at byte 7 * 2352 = 16464, where the second file begins.
  const std::string first = audio.substr(0, 7 * kSector), second = audio.substr(7 * kSector);
  // Offsets and lengths in bytes. The one from 5 * 2352 + 1 = 11761 takes 4,705 bytes and ends two
  // bytes into the second file; the one at 16463 takes a single byte from each file. The last two
  // hang over the disc's edges: three bytes before its start, five past its end. Both still have
  // to succeed and give what the source gives there.
  const std::pair<int64_t, size_t> reads[] = {{0, audio.size()},
                                              {1, 3},
                                              {3, 2},
                                              {5 * kSector + 1, 2 * kSector + 1},
                                              {7 * kSector - 1, 2},
                                              {-3, 8},
                                              {int64_t(audio.size()) - 5, 10}};
  for (const FileForm& form : kForms) {
    SCOPED_TRACE(form.type);
    Folder folder(form.type);
    folder.Write("a", form.write(first));
    folder.Write("b", form.write(second));
    const std::string type = form.type;
    const std::string cue =
        folder.Write("d.cue", "FILE a " + type + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b " +
                                  type + "\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    std::string error;
    const auto disc = VirtualDisc::FromCue(cue, error);
    ASSERT_NE(disc, nullptr) << error;
    ASSERT_EQ(disc->leadOut(), 12u);
    for (const auto& [offset, count] : reads) {
      SCOPED_TRACE(offset);
      // Both buffers start as zeros, so neither side can differ merely through what a buffer held
      // before.
      std::vector<uint8_t> got(count), expected(count);
      ASSERT_TRUE(disc->ReadBytes(offset, got.data(), count));
      source->ReadBytes(offset, expected.data(), count);
      EXPECT_EQ(got, expected);
    }
  }
}

// --- Several FILEs in either gap style ---

struct Split {
  const char* name;
  bool appended;  // gaps at the end of the previous track's file, else at the start of their own
  const char* type;
};

// A disc whose tracks have pregaps of audio (one before track 1), cut into one file per
// track in both gap styles, reads as the same disc as its image of one BINARY file.
TEST(MultipleFiles, BothGapStylesGiveTheDiscOfOneBinaryFile) {
  // A pregap's sectors come on top of the track's own, so the tracks lie at 0/12, 52/52, 82/91 and
  // 116/266, and the lead-out is 286. Track 2 has no pregap and so no INDEX 00, and the 150
  // sectors before track 4 are longer than the track itself.
  GeneratedDiscSpec spec;
  spec.trackSectors = {40, 30, 25, 20};
  spec.pregapSectors = {12, 0, 9, 150};
  spec.controlFlags = {2, 0, 1, 0};
  spec.isrcs = {"", "GBAYE6800011", "", "USSM15900113"};
  spec.seed = 5;
  const auto generated = VirtualDisc::Generate(spec);
  Folder folder("all");
  std::string error;
  ASSERT_TRUE(generated->WriteImage(folder.Path("one.cue"), folder.Path("one.bin"), error))
      << error;
  const auto one = VirtualDisc::FromCue(folder.Path("one.cue"), error);
  ASSERT_NE(one, nullptr) << error;
  // Settles first that the one-file image matches the generated disc, since the splits below are
  // cut from it and compared with it alone.
  ASSERT_EQ(one->tracks(), generated->tracks());
  const std::string audio = AsString(All(*one));
  const std::vector<VirtualTrack>& tracks = one->tracks();

  const Split splits[] = {{"appended, WAVE", true, "WAVE"},
                          {"prepended, WAVE", false, "WAVE"},
                          {"appended, BINARY", true, "BINARY"},
                          {"prepended, MOTOROLA", false, "MOTOROLA"}};
  for (const Split& split : splits) {
    SCOPED_TRACE(split.name);
    // The result is used without a check for the end, so each type in the splits has to be spelled
    // as in kForms.
    const FileForm& form =
        *std::find_if(std::begin(kForms), std::end(kForms),
                      [&](const FileForm& f) { return std::string(f.type) == split.type; });
    std::string sheet;
    auto time = [](uint32_t frames) { return FormatMsf(frames); };
    // Disc address at which the current FILE begins. Index times count from the start of their
    // file, so each is a disc address less this value.
    uint32_t fileStart = 0;
    // Writes the sectors from "from" up to but not including "to", adds the FILE line and moves
    // fileStart. Its place among the other lines matters: an INDEX written before the call is
    // timed in the previous file, one written after it in the new file.
    auto file = [&](size_t t, uint32_t from, uint32_t to) {
      const std::string name = "t" + std::to_string(t + 1) + ".f";
      folder.Write(name, form.write(audio.substr(from * kSector, (to - from) * kSector)));
      sheet += "FILE \"" + name + "\" " + split.type + "\n";
      fileStart = from;
    };
    for (size_t t = 0; t < tracks.size(); ++t) {
      const VirtualTrack& track = tracks[t];
      // A file ends where the next one begins: at the next track's INDEX 01 when gaps are
      // appended, so it carries that gap at its end, or at the next pregap when they are
      // prepended. The last file runs to the lead-out. This way the files together hold each
      // sector once.
      const uint32_t end = t + 1 < tracks.size()
                               ? (split.appended ? tracks[t + 1].start : tracks[t + 1].pregapStart)
                               : one->leadOut();
      const bool pregap = track.pregapStart < track.start;
      // Here TRACK and INDEX 00 go out before the new FILE. For track 3 the file of track 2 began
      // at 52, so INDEX 00 is 82 - 52 = 30 and INDEX 01 is 00:00:00 in the next file. Prepended,
      // the file starts at 82 and the times are 0 and 9. Track 1 has no file before it, so its
      // pregap goes into its own file in both styles.
      if (split.appended && t > 0) {
        sheet += "TRACK " + std::to_string(track.number) + " AUDIO\n";
        if (pregap) sheet += "INDEX 00 " + time(track.pregapStart - fileStart) + "\n";
        file(t, track.start, end);
      } else {
        file(t, track.pregapStart, end);
        sheet += "TRACK " + std::to_string(track.number) + " AUDIO\n";
        if (pregap) sheet += "INDEX 00 00:00:00\n";
      }
      if (!track.isrc.empty()) sheet += "ISRC " + track.isrc + "\n";
      if (track.control & kControlCopyPermitted) sheet += "FLAGS DCP\n";
      if (track.control & kControlPreEmphasis) sheet += "FLAGS PRE\n";
      sheet += "INDEX 01 " + time(track.start - fileStart) + "\n";
    }
    const std::string cue = folder.Write("split.cue", sheet);
    const auto disc = VirtualDisc::FromCue(cue, error);
    ASSERT_NE(disc, nullptr) << error << "\n" << sheet;
    EXPECT_EQ(disc->tracks(), one->tracks()) << sheet;
    EXPECT_EQ(disc->leadOut(), one->leadOut());
    // Compared inside EXPECT_TRUE so that a difference does not print both strings, some 670,000
    // bytes each.
    EXPECT_TRUE(AsString(All(*disc)) == audio);
  }
}

// --- Images written and read back ---

std::string RandomText(std::mt19937_64& random) {
  // Each piece is whole UTF-8, so any chain of them is valid text. None holds a double quote, and
  // the tab is the only control character, so a sheet can carry each result. Spaces may come
  // first, last or in a row and have to be kept.
  static const char* const kPieces[] = {"a",
                                        "Z",
                                        "7",
                                        " ",
                                        "-",
                                        "'",
                                        "&",
                                        "(",
                                        "\xC3\xA9",
                                        "\xC3\xBC",
                                        "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "\xE2\x82\xAC",
                                        "\t",
                                        "Night",
                                        "of"};
  std::string text;
  // One to twelve pieces, so the text is never empty; WriteImage refuses an empty one.
  const size_t length = 1 + random() % 12;
  for (size_t i = 0; i < length; ++i) text += kPieces[random() % std::size(kPieces)];
  return text;
}

// Digits as text, so leading zeros are kept and count toward the length, as in a catalogue number
// of 13 digits.
std::string RandomDigits(std::mt19937_64& random, size_t count) {
  std::string digits;
  for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// Follows the form the sheet reader demands: two capital letters, three capitals or digits, then
// seven digits, 12 characters in all.
std::string RandomIsrc(std::mt19937_64& random) {
  std::string isrc;
  isrc += static_cast<char>('A' + random() % 26);
  isrc += static_cast<char>('A' + random() % 26);
  for (int i = 0; i < 3; ++i)
    isrc += random() % 2 ? static_cast<char>('A' + random() % 26)
                         : static_cast<char>('0' + random() % 10);
  return isrc + RandomDigits(random, 7);
}

// Runs over the types from title to message, each present about one time in three. The code type
// is left to RandomDisc, which gives it digits instead of free text.
CdTextFields RandomCdText(std::mt19937_64& random) {
  CdTextFields fields;
  for (uint8_t type = kCdTextTitle; type <= kCdTextMessage; ++type)
    if (random() % 3 == 0) fields[type] = RandomText(random);
  return fields;
}

// Everything is drawn from one generator whose output the C++ standard fixes, with plain
// remainders and no distributions, so a failing seed draws the same values on every platform. A
// draw added, removed or moved changes everything after it for every seed. The lists with one
// entry a track are filled in the same loops and stay equally long.
GeneratedDiscSpec RandomDisc(uint64_t seed) {
  std::mt19937_64 random(seed);
  GeneratedDiscSpec spec;
  spec.seed = seed;
  const size_t tracks = 1 + random() % 9;
  // One disc in four may start at a number up to 80. With at most nine tracks the last number is
  // then at most 88, within the two digits of a TRACK line.
  spec.firstTrackNumber = static_cast<uint8_t>(random() % 4 == 0 ? 1 + random() % 80 : 1);
  for (size_t t = 0; t < tracks; ++t) {
    spec.trackSectors.push_back(1 + random() % 40);
    spec.dataTracks.push_back(random() % 6 == 0);
    const bool pregap = random() % 3 == 0;
    spec.pregapSectors.push_back(pregap ? 1 + random() % 200 : 0);
    spec.silentPregaps.push_back(random() % 2 == 0);
    // The mask 0xB clears bit 2, the one that marks a data track, because dataTracks decides that.
    // The other three bits are free: 15 becomes 11, and 4 becomes 0.
    spec.controlFlags.push_back(static_cast<uint8_t>(random() % 16 & 0xB));
    spec.isrcs.push_back(random() % 2 ? RandomIsrc(random) : "");
    spec.trackCdText.push_back(RandomCdText(random));
  }
  spec.dataInSecondSession = random() % 2 == 0;
  spec.leadingSilenceSectors = random() % 3 == 0 ? random() % 5 : 0;
  if (random() % 2) spec.mcn = RandomDigits(random, 13);
  spec.discCdText = RandomCdText(random);
  // The sheet holds this as UPC_EAN, drawn apart from the catalogue number, so the written image
  // has to keep two different numbers apart, or one without the other.
  if (random() % 4 == 0) spec.discCdText[kCdTextCode] = RandomDigits(random, 13);
  if (random() % 3 == 0) {
    // A whole number of 18-byte units, from 1 to 20, so 18 to 360 bytes. The contents are
    // arbitrary, as the file has to come back byte for byte and not as fields.
    spec.cdTextFile.resize(18 * (1 + random() % 20));
    for (uint8_t& b : spec.cdTextFile) b = static_cast<uint8_t>(random());
  }
  // The sound: content, silence and fades of each track, silent pregaps in the file or not,
  // silence anywhere; damage of any rate on the tracks' sectors.
  spec.silentPregapsInFile = random() % 2 == 0;
  uint32_t sectors = 0;
  for (size_t t = 0; t < tracks; ++t) {
    TrackAudio audio;
    audio.content = static_cast<AudioContent>(random() % 6);
    audio.toneHz = static_cast<uint32_t>(1 + random() % 22050);
    audio.squarePeriod = static_cast<uint32_t>(random() % 1000);
    audio.amplitude = static_cast<uint16_t>(random() % 32768);
    audio.leadingSilence = static_cast<uint32_t>(random() % 2000);
    audio.trailingSilence = static_cast<uint32_t>(random() % 2000);
    audio.fadeIn = static_cast<uint32_t>(random() % 5000);
    audio.fadeOut = static_cast<uint32_t>(random() % 5000);
    spec.trackAudio.push_back(audio);
    // Adds up the tracks without their pregaps, so the sum never exceeds the disc's length. It is
    // at least 1, since each track has at least one sector, and so can serve as a divisor below.
    sectors += spec.trackSectors[t];
  }
  spec.discLeadingSilence = static_cast<uint32_t>(random() % 1000);
  spec.discTrailingSilence = static_cast<uint32_t>(random() % 1000);
  for (uint64_t n = random() % 3; n > 0; --n) {
    // Counted in stereo samples, 2352 / 4 = 588 to a sector, and so mostly off sector boundaries.
    // A stretch may be empty or run past the last of these sectors.
    const uint64_t first = random() % (uint64_t{sectors} * 588);
    spec.silence.push_back({first, first + random() % 3000});
  }
  for (uint64_t n = random() % 4; n > 0; --n) {
    // Both ends stay below the sum: with 50 sectors and first = 45, the length drawn is 0 to 4, so
    // last is at most 49. WriteImage refuses a stretch past the disc's end.
    const auto first = static_cast<uint32_t>(random() % sectors);
    const auto last = static_cast<uint32_t>(first + random() % (sectors - first));
    // One in four is exactly 0 or 1, the ends of the range. The others divide a 64-bit number by 2
    // to the 64th and use all the digits a double has, so the rate printed in the sheet must read
    // back to the same double.
    const double rate = random() % 4 == 0 ? double(random() % 2) : double(random()) / 0x1p64;
    spec.damage.push_back({first, last, rate});
  }
  return spec;
}

// Stricter than Describe: CD-Text files and audio are compared byte by byte and rates as numbers,
// not as printed text. The bytes are compared inside EXPECT_TRUE to keep whole discs out of the
// failure message.
void ExpectSameDisc(const VirtualDisc& got, const VirtualDisc& want) {
  EXPECT_EQ(got.tracks(), want.tracks());
  EXPECT_EQ(got.leadOut(), want.leadOut());
  EXPECT_EQ(got.mcn(), want.mcn());
  EXPECT_EQ(got.cdText(), want.cdText());
  EXPECT_EQ(got.cdTextFile(), want.cdTextFile());
  EXPECT_EQ(got.damage(), want.damage());
  EXPECT_TRUE(All(got) == All(want));
}

// Every generated disc, whatever it carries, is written as an image that reads back as the
// same disc, and the image of that disc is the same image.
TEST(WrittenImages, ManyRandomDiscsReadBackIdentical) {
  // All seeds share the folder, and each round writes over the image files of the one before.
  Folder folder("all");
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const auto disc = VirtualDisc::Generate(RandomDisc(seed));
    std::string error;
    ASSERT_TRUE(disc->WriteImage(folder.Path("a.cue"), folder.Path("a.bin"), error)) << error;
    const auto back = VirtualDisc::FromCue(folder.Path("a.cue"), error);
    ASSERT_NE(back, nullptr) << error;
    ExpectSameDisc(*back, *disc);
    ASSERT_TRUE(back->WriteImage(folder.Path("b.cue"), folder.Path("b.bin"), error)) << error;
    std::ifstream a(folder.Path("a.cue")), b(folder.Path("b.cue"));
    std::string first((std::istreambuf_iterator<char>(a)), {});
    std::string again((std::istreambuf_iterator<char>(b)), {});
    // Each sheet names its own image files, so those names are made equal before the comparison.
    // No piece of RandomText holds a full stop, so a title cannot contain one of the names and be
    // changed with them. The sheets alone are compared here; the bytes of the disc read back were
    // checked above.
    EXPECT_EQ(Replace(Replace(again, "b.bin", "a.bin"), "b.cdt", "a.cdt"), first);
  }
}

// The enhanced CD that cdar generate --tracks 1500,1800,1200 --data 3 --second-session
// writes: the data track starts 11,400 sectors after the audio, behind its 150-sector pregap,
// as on a pressed disc; the BINARY file holds only the tracks; the TOC and the data sector's
// header give the disc's addresses.
TEST(WrittenImages, AnEnhancedCdKeepsItsSessionGap) {
  // Audio takes sectors 0 to 3299. With a gap of 11,250 and a pregap of 150 the data track lands
  // at 3300 + 11400 = 14700, and its 1,200 sectors end at 15900.
  GeneratedDiscSpec spec;
  spec.trackSectors = {1500, 1800, 1200};
  spec.dataTracks = {false, false, true};
  spec.dataInSecondSession = true;
  const auto disc = VirtualDisc::Generate(spec);
  Folder folder("all");
  std::string error;
  ASSERT_TRUE(disc->WriteImage(folder.Path("disc.cue"), folder.Path("disc.bin"), error)) << error;
  std::ifstream in(folder.Path("disc.cue"));
  // The gap leaves no trace in the sheet but REM SESSION 02: track 3's time is its place in the
  // file, 3300 / 75 = 44 seconds, and the reader adds the gap again. Without that line the track
  // would follow the audio directly.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            "FILE \"disc.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:20:00\n"
            "REM SESSION 02\n"
            "  TRACK 03 MODE1/2352\n    INDEX 01 00:44:00\n");
  // The 4,500 sectors are the tracks' own. The 11,400 between the sessions would make the file
  // more than three times as long.
  EXPECT_EQ(fs::file_size(folder.Path("disc.bin")), 4500u * kSector);
  const auto back = VirtualDisc::FromCue(folder.Path("disc.cue"), error);
  ASSERT_NE(back, nullptr) << error;
  ExpectSameDisc(*back, *disc);
  ASSERT_EQ(back->tracks().size(), 3u);
  EXPECT_EQ(back->tracks()[2].pregapStart, 3300u + 11250);
  EXPECT_EQ(back->tracks()[2].start, 3300u + 11400);
  EXPECT_EQ(back->tracks()[2].session, 2);

  SimulatedDrive drive(back);
  // Filled with 0xEE so that a byte the drive left alone cannot pass for one of the many zeros
  // expected in the answer.
  std::vector<uint8_t> toc(100, 0xEE);
  const uint8_t readToc[10] = {0x43, 0, 0, 0, 0, 0, 1, 0, 100, 0};  // READ TOC, LBA form
  ASSERT_EQ(drive.Execute(readToc, 10, toc.data(), 100).status, kStatusGood);
  // Four descriptors of 8 bytes and the two track numbers make the length 34, which does not count
  // its own two bytes. Hence 36 bytes are compared, though 100 were allowed. Addresses are
  // big-endian: 14700 is 0x396C and 15900 is 0x3E1C.
  const std::vector<uint8_t> expected = {
      0, 34,   1,    3,                     // 34 bytes follow; tracks 1 to 3
      0, 0x10, 1,    0, 0, 0, 0,    0,      // track 1 at 0
      0, 0x10, 2,    0, 0, 0, 0x05, 0xDC,   // track 2 at 1500
      0, 0x14, 3,    0, 0, 0, 0x39, 0x6C,   // data track 3 at 14700
      0, 0x14, 0xAA, 0, 0, 0, 0x3E, 0x1C};  // lead-out at 15900
  EXPECT_EQ(std::vector<uint8_t>(toc.begin(), toc.begin() + 36), expected);
  // The gap reads as nothing; the data track's first sector is addressed 03:18:00.
  std::vector<uint8_t> sector(kSector);
  // Sector 14699 is the last before the data track, at the end of its pregap.
  ASSERT_TRUE(back->ReadBytes(int64_t{3300 + 11399} * kSector, sector.data(), kSector));
  EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(back->ReadBytes(int64_t{14700} * kSector, sector.data(), kSector));
  // The header follows the 12 sync bytes: minute, second and frame in BCD, then the mode. 14700
  // plus the 150 frames before LBA 0 is 14850, or 198 seconds, 03:18:00. It counts the session
  // gap, so it shows that the data was made for its place on the disc and not in the file.
  EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 12, sector.begin() + 16),
            (std::vector<uint8_t>{0x03, 0x18, 0x00, 0x01}));
}

// Pregaps of silence and of audio are written as INDEX 00 (the silence stored in the file)
// or as PREGAP, the damage as REM DAMAGE; the disc reads back with the same tracks, indexes,
// damage and bytes: tones, dither, silence ending inside sectors, fades.
TEST(WrittenImages, PregapsSilenceAndDamageReadBackIdentical) {
  // Pregaps come on top of the tracks: 750 + 258 = 1008 sectors, with tracks at 0/33, 333/483,
  // 683/683 and 833/908. The first two pregaps are silent, the fourth is audio and track 3 has
  // none, so each way of writing a pregap occurs.
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 200, 150, 100};
  spec.pregapSectors = {33, 150, 0, 75};
  spec.silentPregaps = {true, true, false, false};
  spec.silentPregapsInFile = true;
  spec.audio.content = AudioContent::Mixed;
  spec.audio.leadingSilence = 1234;
  spec.audio.trailingSilence = 4321;
  spec.audio.fadeIn = 3000;
  spec.audio.fadeOut = 5000;
  TrackAudio tone;
  tone.content = AudioContent::Tone;
  tone.toneHz = 440;
  TrackAudio dither;
  dither.content = AudioContent::Dither;
  spec.trackAudio = {spec.audio, tone, dither};
  // Neither end of the longer stretch is a multiple of 588, so sound stops and starts inside a
  // sector: 200000 is sample 80 of its sector and 230000 is sample 92. The other stretch covers
  // next to nothing.
  spec.silence = {{100000, 100001}, {200000, 230000}};
  spec.discLeadingSilence = 17;
  // Three whole sectors and one sample more, so this silence does not fill a whole number of
  // sectors.
  spec.discTrailingSilence = 588 * 3 + 1;
  // Out of order and overlapping on purpose of the check: the sheet has to keep the stretches in
  // this order and unmerged. The rates must come out as plain decimals, as the reader refuses an
  // exponent.
  spec.damage = {{900, 960, 0.5}, {40, 40, 1.0}, {0, 857, 0.000125}, {300, 301, 0.1}};
  spec.seed = 8;
  const auto disc = VirtualDisc::Generate(spec);
  ASSERT_EQ(disc->leadOut(), 1008u);
  Folder folder("all");
  std::string error;
  ASSERT_TRUE(disc->WriteImage(folder.Path("d.cue"), folder.Path("d.bin"), error)) << error;
  std::ifstream in(folder.Path("d.cue"));
  // Times are the file's sectors, and with the silence stored these equal the disc's: 333 is 4 *
  // 75 + 33, so 00:04:33, and 908 is 00:12:08.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            "REM DAMAGE 900-960 0.5\n"
            "REM DAMAGE 40-40 1\n"
            "REM DAMAGE 0-857 0.000125\n"
            "REM DAMAGE 300-301 0.1\n"
            "FILE \"d.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:33\n"
            "  TRACK 02 AUDIO\n    INDEX 00 00:04:33\n    INDEX 01 00:06:33\n"
            "  TRACK 03 AUDIO\n    INDEX 01 00:09:08\n"
            "  TRACK 04 AUDIO\n    INDEX 00 00:11:08\n    INDEX 01 00:12:08\n");
  EXPECT_EQ(fs::file_size(folder.Path("d.bin")), 1008u * kSector);
  const auto back = VirtualDisc::FromCue(folder.Path("d.cue"), error);
  ASSERT_NE(back, nullptr) << error;
  ExpectSameDisc(*back, *disc);

  // The same pregaps left out of the file: PREGAP lines, a shorter file, the same disc.
  spec.silentPregapsInFile = false;
  spec.damage.clear();
  const auto gaps = VirtualDisc::Generate(spec);
  ASSERT_TRUE(gaps->WriteImage(folder.Path("g.cue"), folder.Path("g.bin"), error)) << error;
  std::ifstream gapsIn(folder.Path("g.cue"));
  // The silent pregaps of 33 and 150 sectors are now outside the file, so later times shrink:
  // track 2 is at 300 (00:04:00) and track 3 at 683 - 183 = 500 (00:06:50). Track 4's pregap is
  // audio and cannot be replaced by silence, so it stays in the file as INDEX 00.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(gapsIn)), {}),
            "FILE \"g.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    PREGAP 00:00:33\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:04:00\n"
            "  TRACK 03 AUDIO\n    INDEX 01 00:06:50\n"
            "  TRACK 04 AUDIO\n    INDEX 00 00:08:50\n    INDEX 01 00:09:50\n");
  EXPECT_EQ(fs::file_size(folder.Path("g.bin")), (1008u - 183) * kSector);
  const auto gapsBack = VirtualDisc::FromCue(folder.Path("g.cue"), error);
  ASSERT_NE(gapsBack, nullptr) << error;
  ExpectSameDisc(*gapsBack, *gaps);
  // Compares the two images with each other: where the silence is kept makes no difference to
  // tracks or bytes. The damage was cleared for the second disc, so ExpectSameDisc would not hold
  // between them.
  EXPECT_EQ(gapsBack->tracks(), back->tracks());
  EXPECT_TRUE(All(*gapsBack) == All(*back));
}

// What a sheet cannot say is refused before any file is written.
TEST(WrittenImages, ADiscASheetCannotDescribeIsRefused) {
  struct Case {
    const char* name;
    // Changes one thing in an otherwise valid disc of one track and ten sectors, so the refusal
    // can have no other cause.
    void (*change)(GeneratedDiscSpec&);
    const char* error;
  } const cases[] = {
      {"a double quote in a title",
       [](GeneratedDiscSpec& s) {
         s.trackCdText = {{{kCdTextTitle, "So \"What\""}}};
       },
       "track 1's TITLE \"So \"What\"\" cannot be written in a CUE sheet (empty, not UTF-8, or "
       "holding a double quote or a control character)"},
      {"a line break in the disc's performer",
       [](GeneratedDiscSpec& s) {
         // The message shows the line break as \x0A, so an error stays on one line.
         s.discCdText = {{kCdTextPerformer, "a\nb"}};
       },
       "the disc's PERFORMER \"a\\x0Ab\" cannot be written in a CUE sheet (empty, not UTF-8, or "
       "holding a double quote or a control character)"},
      {"text that is not UTF-8",
       [](GeneratedDiscSpec& s) {
         s.discCdText = {{kCdTextTitle, "Caf\xE9"}};
       },
       "the disc's TITLE \"Caf\xE9\" cannot be written in a CUE sheet (empty, not UTF-8, or "
       "holding a double quote or a control character)"},
      {"a CD-Text field no keyword names",
       [](GeneratedDiscSpec& s) {
         s.discCdText = {{0x87, "Jazz"}};
       },
       "the disc has CD-Text of pack type 0x87, which a CUE sheet cannot hold"},
      {"an ISRC of another form", [](GeneratedDiscSpec& s) { s.isrcs = {"US-SM1-59-00113"}; },
       "track 1's ISRC \"US-SM1-59-00113\" is not of the ISRC form"},
      {"a catalogue number of 12 digits", [](GeneratedDiscSpec& s) { s.mcn = "072434991262"; },
       "the catalogue number \"072434991262\" is not 13 digits"},
      {"damage that runs backwards",
       [](GeneratedDiscSpec& s) {
         // The first stretch is valid, so the check has to reach the second and name that one.
         s.damage = {{2, 2, 0.5}, {5, 4, 0.5}};
       },
       "the damaged stretch 5-4 runs backwards"},
      {"damage past the disc's end",
       [](GeneratedDiscSpec& s) {
         s.damage = {{5, 10, 0.5}};
       },
       "the damaged stretch 5-10 lies past the disc's last sector, LBA 9"},
      {"damage at a rate above 1",
       [](GeneratedDiscSpec& s) {
         s.damage = {{5, 6, 1.5}};
       },
       "the damaged stretch 5-6 has a rate of 1.500000, not from 0 to 1"},
      {"damage at a rate that is no number",
       [](GeneratedDiscSpec& s) {
         // Comparisons with NaN are false, so a test for "below 0 or above 1" would let it
         // through; the rate has to be shown to lie inside the range.
         s.damage = {{5, 6, std::nan("")}};
       },
       "the damaged stretch 5-6 has a rate of nan, not from 0 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedDiscSpec spec;
    spec.trackSectors = {10};
    c.change(spec);
    Folder folder("all");
    std::string error;
    // Generate takes the spec as it is; the refusal comes from WriteImage. Each case has a fresh
    // folder, so the two checks below show that neither file was begun, not even the one that does
    // not hold the offending value.
    EXPECT_FALSE(
        VirtualDisc::Generate(spec)->WriteImage(folder.Path("d.cue"), folder.Path("d.bin"), error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fs::exists(folder.Path("d.cue")));
    EXPECT_FALSE(fs::exists(folder.Path("d.bin")));
  }
}

// --- Files that shrink while the disc is in use ---

// Bytes a file no longer holds are a failed read, and the drive answers MEDIUM ERROR, in
// every form of file.
TEST(ReadErrors, AFileThatShrinksFailsTheReadsItNoLongerHolds) {
  const auto source = Generated({20}, 2);
  const std::string audio = AsString(All(*source));
  for (const FileForm& form : kForms) {
    SCOPED_TRACE(form.type);
    Folder folder(form.type);
    const std::string file = folder.Write("d", form.write(audio));
    const std::string cue = folder.Write(
        "d.cue", std::string("FILE d ") + form.type + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::string error;
    const auto disc = VirtualDisc::FromCue(cue, error);
    ASSERT_NE(disc, nullptr) << error;
    SimulatedDrive drive(disc);
    // Puts the address and count into one byte each, enough for a disc of 20 sectors.
    auto readCd = [&](uint32_t lba, uint32_t count) {
      const uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, uint8_t(lba), 0, 0, uint8_t(count), 0xF8, 0, 0};
      std::vector<uint8_t> data(count * kSector);
      return drive.Execute(cdb, 12, data.data(), static_cast<uint32_t>(data.size()));
    };
    // Shows that the last sectors are readable before the file shrinks, so the failure below comes
    // from the lost bytes.
    ASSERT_EQ(readCd(15, 5).status, kStatusGood);
    // Cuts from the end, where the audio lies in each of the three forms, so the same disc bytes
    // go missing whatever header a file has. Left are 15 sectors less 8 bytes of audio, 35,272
    // bytes.
    fs::resize_file(file, fs::file_size(file) - 5 * kSector - 8);

    // Sectors 0-13 are whole, the last 8 bytes of sector 14 are gone.
    std::vector<uint8_t> bytes(kSector, 0xEE);
    EXPECT_TRUE(disc->ReadBytes(14 * kSector, bytes.data(), kSector - 8));
    // Takes one byte the file still has, the last one, and one it has lost. A read that fails in
    // part is a failed read as a whole.
    EXPECT_FALSE(disc->ReadBytes(15 * kSector - 9, bytes.data(), 2));
    // The buffer still held sector 14's bytes from the read before.
    EXPECT_EQ(bytes[1], 0);  // what could not be read is no stale data
    // Sectors 10 to 13 are whole and must still be delivered. The next command asks for 12 to 16,
    // which starts in good sectors and fails at the cut in sector 14.
    EXPECT_EQ(readCd(10, 4).status, kStatusGood);
    const CommandResult failed = readCd(12, 5);
    EXPECT_EQ(failed.status, kStatusCheckCondition);
    EXPECT_EQ(failed.sense[2] & 0x0F, 3);     // MEDIUM ERROR
    EXPECT_EQ(failed.sense[12], 0x11);        // unrecovered read error
    // Of the three commands, those for 15 to 19 and 10 to 13 succeeded. The failed one adds no
    // entry, and direct reads of the disc do not go through the drive.
    EXPECT_EQ(drive.startErrors.size(), 2u);  // only the reads that delivered
  }
}

// --- The sheet itself ---

TEST(CueSheets, OnlyARegularFileOfAtMostOneMegabyteIsReadAsASheet) {
  Folder folder("all");
  // One byte above the limit, and nothing but spaces: the size has to be refused before the
  // contents are judged, or the message would be about a sheet without a TRACK.
  const std::string big = folder.Write("big.cue", std::string(kMaxCueSheetBytes + 1, ' '));
  fs::create_directories(folder.Path("dir.cue"));
  struct Case {
    std::string path;
    std::string error;
  };
  // These messages have no line number, since no line was read. The name with an escape character
  // must be shown as \x1B, so that printing the error does not send a control sequence to the
  // terminal.
  std::vector<Case> cases = {
      {folder.Path("missing.cue"), folder.Path("missing.cue") + ": cannot open the CUE sheet"},
      {folder.Path("dir.cue"), folder.Path("dir.cue") + ": is a directory, not a CUE sheet"},
      {big, big + ": 1048577 bytes, more than a CUE sheet holds (1 MB)"},
      {folder.Path("\x1B[2J.cue"),
       Expand("{dir}/\\x1B[2J.cue", folder.Path()) + ": cannot open the CUE sheet"},
  };
#ifndef _WIN32
  // As with a FILE, opening it would wait for a writer, so the kind has to be known before the
  // sheet is opened.
  ASSERT_EQ(::mkfifo(folder.Path("fifo.cue").c_str(), 0600), 0);
  cases.push_back(
      {folder.Path("fifo.cue"), folder.Path("fifo.cue") + ": is a FIFO, not a CUE sheet"});
  cases.push_back({"/dev/null", "/dev/null: is a device, not a CUE sheet"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(VirtualDisc::FromCue(c.path, error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // The same limit applies to a sheet handed over as text, with the name passed beside it standing
  // in the message.
  EXPECT_EQ(VirtualDisc::FromCueText(std::string(kMaxCueSheetBytes + 1, ' '), big, error), nullptr);
  EXPECT_EQ(error, big + ": 1048577 bytes, more than a CUE sheet holds (1 MB)");
}

}  // namespace
}  // namespace cdareader::sim
