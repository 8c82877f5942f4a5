// Shift-JIS to UTF-8.
#include "disc/shift_jis.h"

namespace cdareader {

void AppendUtf8(char32_t c, std::string& out) {
  // Surrogates and values past the last code point have no valid UTF-8, so they are replaced
  // before the length is chosen.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+FF71 takes this branch: 0xEF, 0xBD, 0xB1.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendShiftJisAsUtf8(const uint8_t* bytes, size_t count, std::string& out) {
  size_t i = 0;
  while (i < count) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      AppendUtf8(b, out);
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      // 0xB1 is 0x10 past 0xA1 and so gives U+FF71.
      AppendUtf8(0xFF61 + (b - 0xA1), out);  // half-width katakana
      ++i;
    } else if (IsShiftJisLead(b) && i + 1 < count && IsShiftJisTrail(bytes[i + 1])) {
      // The bounds check above runs before the second byte is read. An unassigned pair still uses
      // up both bytes and gives one replacement.
      const char32_t c = ShiftJisPair(b, bytes[i + 1]);
      AppendUtf8(c != 0 ? c : kReplacementCharacter, out);
      i += 2;
    } else {
      AppendUtf8(kReplacementCharacter, out);
      // Only one byte is skipped, so in 0x81 0x20 the space survives after the replacement
      // character.
      ++i;
    }
  }
}

}  // namespace cdareader
