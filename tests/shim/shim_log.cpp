/*
 * Writes each log line under one process-wide lock, so threads cannot mix their lines, to a file
 * opened for appending on the first call and kept open.
 */
#include "shim_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "shim_drive.h"

namespace cdar_shim {

void Log(const char* format, ...) {
  static std::mutex lock;
  static FILE* file = [] {
    const std::string path = Setting("CDAR_SHIM_LOG");
    return path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  }();
  // Null if the setting is empty or the open failed; logging then stays silently off.
  if (file == nullptr) return;
  std::lock_guard<std::mutex> guard(lock);
  static bool named = false;
  if (!named) {
    // The first line of a process names it: Wine's own service processes may load the
    // library too.
    named = true;
    std::string command;
    if (FILE* cmdline = std::fopen("/proc/self/cmdline", "r")) {
      // Arguments end in zero bytes, which would cut the %s below short, so they become spaces.
      for (int c; (c = std::fgetc(cmdline)) != EOF;) command += c == 0 ? ' ' : static_cast<char>(c);
      std::fclose(cmdline);
    }
    std::fprintf(file, "%d process %s\n", static_cast<int>(getpid()), command.c_str());
  }
  std::fprintf(file, "%d ", static_cast<int>(getpid()));
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fflush(file);
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < count; ++i) {
    // 0xBE, 0x00 gives "BE 00"; " 00" and its terminator fill b exactly.
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += b;
  }
  return text;
}

}  // namespace cdar_shim
