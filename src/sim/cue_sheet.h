// The text of a CUE sheet as a structure: its FILEs, TRACKs, INDEX points, gaps, codes and
// CD-Text, checked for everything that can be checked without opening the files it names.
// Positions stay relative to their FILE; VirtualDisc places them on the disc.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cdareader::sim {

constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kFramesPerMinute = 4500;
// The largest CUE sheet read; anything bigger is not a sheet.
constexpr size_t kMaxCueSheetBytes = 1 << 20;

// CD-Text fields by pack type (0x80 title ... 0x8E code), as UTF-8 text.
using CdTextFields = std::map<uint8_t, std::string>;

enum class ImageFileType { Binary, Motorola, Wave };

struct CueFile {
  std::string name;  // as written in the sheet, UTF-8
  ImageFileType type = ImageFileType::Binary;
  int line = 0;
};

struct CueIndex {
  uint8_t number = 0;
  size_t file = 0;      // the FILE it lies in, an index into CueSheet::files
  uint32_t frames = 0;  // sectors from the start of that FILE
  int line = 0;
};

struct CueTrack {
  uint8_t number = 0;
  bool audio = true;
  uint8_t control = 0;  // CONTROL nibble: FLAGS bits, 0x4 for data
  uint8_t session = 1;
  uint32_t pregap = 0;            // PREGAP: sectors of silence before the track, not in any FILE
  uint32_t postgap = 0;           // POSTGAP: sectors of silence after it
  std::vector<CueIndex> indexes;  // numbers counting up by one from 00 or 01; 01 present
  std::string isrc;
  CdTextFields cdText;
  int line = 0;
};

// REM DAMAGE firstLba-lastLba rate: a damaged stretch of the disc, a comment to other programs.
struct CueDamage {
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;  // inclusive, not before firstLba
  double rate = 0.0;     // 0 to 1
  int line = 0;
};

struct CueSheet {
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  std::vector<CueDamage> damage;  // in the order of the sheet
  std::string catalog;            // 13 digits, or empty
  CdTextFields cdText;            // the disc's
  std::string cdTextFile;         // CDTEXTFILE as written, or empty
  int cdTextFileLine = 0;
  int lastLine = 0;
};

// Parses the bytes of a sheet (UTF-8, UTF-16 with a byte order mark, or else Windows-1252)
// into sheet. Returns false with error = "<cuePath>:<line>: <what>"; notes get remarks a
// user should see (a sheet that was read as Windows-1252).
bool ParseCueSheet(std::string_view bytes, const std::string& cuePath, CueSheet& sheet,
                   std::vector<std::string>& notes, std::string& error);

// True when bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);
// True for 13 decimal digits (a media catalogue number, UPC/EAN).
bool IsCatalogNumber(std::string_view text);
// True for an ISRC: 2 letters of country, 3 letters or digits of owner, 2 digits of year,
// 5 digits of designation.
bool IsIsrc(std::string_view text);
// "mm:ss:ff" of a count of frames.
std::string FormatMsf(uint32_t frames);
// A damage rate as REM DAMAGE writes it: the shortest decimal without an exponent that reads
// back as the same number ("0.5", "0.00001", "1").
std::string FormatRate(double rate);
// Text echoed in a message, with control characters written as \xNN.
std::string Printable(std::string_view text);

}  // namespace cdareader::sim
