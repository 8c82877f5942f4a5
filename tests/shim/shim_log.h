// The call log of an interposing library: one line per call it intercepted, appended to the
// file CDAR_SHIM_LOG names (nothing when unset), so that a test can see what the code under
// test asked of the system and what it was answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cdar_shim {

// Appends one line, printf-style, with the process id in front.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "BE 00 00 ..." of count bytes.
std::string Hex(const uint8_t* bytes, size_t count);

}  // namespace cdar_shim
