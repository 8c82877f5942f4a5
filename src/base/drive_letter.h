// Drive letters: 8-bit characters accepted in either case and kept in upper case.
#pragma once

namespace cdareader {

constexpr int kDriveLetters = 26;  // A: to Z:

// A drive letter in upper case; other characters stay as they are.
constexpr char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether an upper-case character names a drive, A to Z.
constexpr bool IsDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The index of a drive letter of either case in per-letter tables (0 for A:), or -1 for a
// character that is no letter.
constexpr int DriveIndex(char c) {
  const char upper = UpperCaseLetter(c);
  return IsDriveLetter(upper) ? upper - 'A' : -1;
}

}  // namespace cdareader
