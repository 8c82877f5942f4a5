// What an earlier rip left in the folder: its rip.log, read back where it is of the same disc,
// and the check that a track's file is the finished file that log describes. A later rip
// adds its log to the earlier one, and --resume keeps the tracks the earlier rip finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "arguments.h"

namespace cdar {

// A track as the earlier log records it.
struct EarlierTrack {
  std::string file;                 // its name in the folder; empty when none
  std::optional<uint32_t> copyCrc;  // the CRC32 of the audio written
  std::string result;               // "ok", or what happened
};

struct EarlierRip {
  bool found = false;  // a log of this disc stands in the folder
  std::string text;    // that log, whole
  std::map<uint32_t, EarlierTrack> tracks;
};

// Reads dir's log at path when it holds toc (the table of contents as the logs print it):
// the log of a rip of the same disc. Another disc's log, or none, gives found = false.
EarlierRip ReadEarlierRip(const std::filesystem::path& path, const std::string& toc);

// Whether the file is the finished rip of a track of sectors the earlier log calls ok: for
// WAV and raw files the CRC32 of its audio is the logged one; for FLAC its STREAMINFO holds
// every sample of the track. False with why not.
bool FinishedTrackFile(const std::filesystem::path& file, OutputFormat format, uint32_t sectors,
                       const EarlierTrack& earlier, std::string& why);

}  // namespace cdar
