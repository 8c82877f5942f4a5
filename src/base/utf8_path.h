// Paths made from UTF-8 text and shown as UTF-8 text. Every string of the library and its
// tools is UTF-8; on Windows std::filesystem takes a char string in the C library's code page
// and the file functions take UTF-16, so a path is made from, and read back as, char8_t text,
// which the standard library converts as UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>

namespace cdareader {

inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A path's UTF-8 text, for messages, sheets and logs.
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace cdareader
