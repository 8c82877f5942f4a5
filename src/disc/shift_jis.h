// Shift-JIS as code page 932 has it (JIS X 0208 and Microsoft's extensions), the character
// code of Japanese CD-Text. The double-byte codes come from a generated table
// (scripts/make_shift_jis_table.py); single bytes are ASCII and half-width katakana.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cdareader {

constexpr size_t kShiftJisTrails = 189;  // trail bytes 0x40-0xFC
constexpr uint8_t kShiftJisFirstTrail = 0x40;
constexpr uint8_t kShiftJisLastTrail = 0xFC;
constexpr uint8_t kShiftJisNoRow = 0xFF;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The generated table: the row of each lead byte (kShiftJisNoRow for one without
// characters), and per row the character of each trail byte less 0x40, 0 where none.
extern const uint8_t kShiftJisRowOfLead[256];
extern const size_t kShiftJisRows;
extern const uint16_t kShiftJisToUnicode[];

inline bool IsShiftJisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsShiftJisTrail(uint8_t b) {
  return b >= kShiftJisFirstTrail && b <= kShiftJisLastTrail && b != 0x7F;
}

// The character of a double-byte code, or 0 when the code has none.
inline char32_t ShiftJisPair(uint8_t lead, uint8_t trail) {
  const uint8_t row = kShiftJisRowOfLead[lead];
  if (row == kShiftJisNoRow || !IsShiftJisTrail(trail)) return 0;
  return kShiftJisToUnicode[size_t{row} * kShiftJisTrails + (trail - kShiftJisFirstTrail)];
}

// Appends c to out in UTF-8.
void AppendUtf8(char32_t c, std::string& out);

// Appends the UTF-8 of Shift-JIS text. A byte or pair that maps to nothing (a lead byte at
// the end, a lead byte before a byte that cannot follow it, an unassigned pair, the single
// bytes 0x80, 0xA0 and 0xFD-0xFF) becomes U+FFFD; a byte that cannot be a trail byte is then
// read again as the start of the next character.
void AppendShiftJisAsUtf8(const uint8_t* bytes, size_t count, std::string& out);

}  // namespace cdareader
