// The rip log that cdar writes beside the tracks (rip.log): what ripped the disc and how (cdar's
// version, the date, the drive, the read offset, overlap and read size, Test & Copy and the
// retries), the exact table of contents with the disc IDs, and per track its file, range,
// CRC32s of the test and copy passes, AccurateRip v1 and v2 beside every entry of the database,
// the reads it took, what could not be verified, its peak level, the extraction speed and its
// result; then the count of tracks that are ok and those accurately ripped, and as the last
// line the SHA-256 of the text before it. Plain text, one fact a line, so that people can read
// it and programs can grep it; rip.json (rip_json.h) holds the same facts for programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accuraterip_compare.h"
#include "disc_text.h"
#include "track_reader.h"

namespace cdar {

// The time a track took, all its passes, against its audio's duration.
struct ExtractionTime {
  double seconds = 0;       // 0: not measured
  bool driveClock = false;  // the simulated drive's clock; else the wall clock
  double audioSeconds = 0;
  // The audio's duration over the time, like 12.3; none when nothing was measured.
  std::optional<double> Speed() const;
};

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
  TrackAccuracy accuracy;        // the checksums against the database's entries
  std::optional<uint32_t> peak;  // the largest sample magnitude of the audio written
  ExtractionTime time;           // of every pass over the track
  uint32_t passes = 0;
  ReadTally tally;     // the reads of every pass; what was not verified in the audio kept
  std::string result;  // "ok", or what happened
};

struct RipLog {
  std::string generator;  // cdar's version
  std::string date;
  std::string drive;
  int32_t readOffset = 0;      // samples
  std::string readOffsetNote;  // where it came from
  uint32_t readSize = 0;       // sectors a command, both overlaps included
  uint32_t overlap = 0;
  bool verify = false;
  bool verifyAuto = false;  // the second pass only for tracks not accurate
  bool secure = true;       // every sector confirmed; else each read once (burst)
  uint32_t retries = 0;
  std::string driveFindings;  // what the library found of the drive: lines of their own
  std::string format;         // wav, raw or flac
  std::string toc;            // as cdar toc prints it
  const DiscToc* disc = nullptr;
  const DiscIds* ids = nullptr;  // null when the disc's table gives none
  std::string idError;
  std::optional<CdarDriveInfo> driveInfo;  // the library's record of the drive, when it gives one
  const DiscText* text = nullptr;
  std::vector<TrackLogEntry> tracks;
  std::string summary;
  std::string accurateRipSource;   // as --accuraterip gave it
  std::string accurateRipLookup;   // the lookup's note
  bool accurateRipFound = false;   // the entries are known: each track was compared
  std::string accurateRipSummary;  // "accurately ripped: 11 of 12 tracks", or why not checked
};

// The log's text, its last line "log SHA-256: " and the 64 hexadecimal digits of the SHA-256
// of every byte before that line.
std::string RipLogText(const RipLog& log);

// The prefix of the log's last line.
constexpr char kLogSealPrefix[] = "log SHA-256: ";
// The digest on the last line of a log's text; empty when it has none.
std::string LogSealDigest(const std::string& logText);

// A peak level as a share of full scale, like "98.7 %".
std::string PeakText(uint32_t peak);
// An extraction speed in words, like "12.3x (1.52 s for 18.7 s of audio, by the simulated
// drive's clock)".
std::string SpeedText(const ExtractionTime& time);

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
