// Text comparisons of the simulated platform: the system compares names of libraries and
// registry keys without regard to case.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace cdareader::sim {

inline bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace cdareader::sim
