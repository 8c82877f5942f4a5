// The rip log that cdar writes beside the tracks (rip.log): what ripped the disc and how (cdar's
// version, the date, the drive, the read offset, overlap and read size, Test & Copy and the
// retries), the exact table of contents with the disc IDs, and per track its file, range,
// CRC32s of the test and copy passes, AccurateRip v1 and v2, the reads it took, what could not
// be verified and its result; then the count of tracks that are ok. Plain text, one fact a
// line, so that people can read it and programs can grep it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc_text.h"
#include "track_reader.h"

namespace cdar {

struct TrackLogEntry {
  uint32_t number = 0;
  std::string file;  // its name in the folder; empty when no file was written
  uint32_t startLba = 0;
  uint32_t sectors = 0;
  std::optional<uint32_t> testCrc;  // with Test & Copy
  std::optional<uint32_t> copyCrc;  // when the audio was read to the end
  bool accurateRip = false;         // the checksums below are known
  uint32_t arv1 = 0;
  uint32_t arv2 = 0;
  uint32_t passes = 0;
  ReadTally tally;     // the reads of every pass; what was not verified in the audio kept
  std::string result;  // "ok", or what happened
};

struct RipLog {
  std::string generator;  // cdar's version
  std::string date;
  std::string drive;
  int32_t readOffset = 0;  // samples
  uint32_t readSize = 0;   // sectors a command, both overlaps included
  uint32_t overlap = 0;
  bool verify = false;
  bool secure = true;  // every sector confirmed; else each read once (burst)
  uint32_t retries = 0;
  std::string driveFindings;  // what the library found of the drive: lines of their own
  std::string format;         // wav, raw or flac
  std::string toc;            // as cdar toc prints it
  const DiscText* text = nullptr;
  std::vector<TrackLogEntry> tracks;
  std::string summary;
};

std::string RipLogText(const RipLog& log);

// What a read report says of the drive: its cache, where it begins its reads, its C2 pointers,
// one line each, like "drive cache: the last 1.3 MB read, wherever they lie; read-ahead 27
// sectors".
std::string DriveFindings(const CdarReadReport& report);

// How the drive gave the Q sub-channel, a line like "Q sub-channel: READ CD with formatted Q
// (3 damaged frames read again)"; "Q sub-channel: none (...)" with the reason where no
// track's indexes were had.
std::string QChannelFindings(const DiscToc& disc);

// The time now in UTC, like "2024-12-24 01:40:12 UTC".
std::string LogDate();

}  // namespace cdar
