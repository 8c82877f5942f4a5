// The read offsets that `cdar offset find` found, kept per drive in a config file, and the
// evidence they rest on: which tracks of which discs matched the AccurateRip database at
// which shift. `cdar rip` takes the offset of its drive from here when --read-offset is not
// given.
//
// The file, drives.conf, is text, one line per drive (lines starting with # are comments):
//   "VENDOR" "PRODUCT" "REVISION" OFFSET EVIDENCE
// the drive's INQUIRY identity quoted (\" and \\ inside), OFFSET in samples as --read-offset
// takes it (+667, -30, 0) or "unknown", EVIDENCE a comma list of SHIFT:DISC:TRACK (a track
// of the disc with that AccurateRip disc ID matched at that shift) or "-".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cdar {

class Source;

// A drive as INQUIRY names it, trailing spaces removed.
struct DriveIdentity {
  std::string vendor;
  std::string product;
  std::string revision;

  // "VENDOR PRODUCT REVISION", the parts that are not empty.
  std::string Text() const;
  bool operator==(const DriveIdentity& other) const = default;
};

// The identity of the source's drive as the library's GetDriveInfo gives it. False with a
// message when it gives none.
bool IdentifyDrive(const Source& source, DriveIdentity& identity, std::string& error);

// One track of one disc that matched the database at a shift.
struct OffsetEvidence {
  int32_t shift = 0;
  std::string disc;  // AccurateRip disc ID, NNN-xxxxxxxx-xxxxxxxx-xxxxxxxx
  uint32_t track = 0;

  auto operator<=>(const OffsetEvidence& other) const = default;
};

struct DriveRecord {
  DriveIdentity drive;
  std::optional<int32_t> offset;
  std::vector<OffsetEvidence> evidence;  // sorted, each once
};

// What the evidence says of the drive's offset. A shift is the drive's read offset when at
// least two tracks (of one disc or of several) matched there and no other shift has as
// many: shifts that tie could each be a pressing's, and another disc decides.
struct OffsetDecision {
  std::optional<int32_t> offset;
  int32_t leading = 0;        // the shift most tracks matched at (when any did)
  size_t leadingTracks = 0;   // how many
  std::vector<int32_t> tied;  // other shifts with as many tracks, when there are
};
OffsetDecision DecideOffset(const std::vector<OffsetEvidence>& evidence);

// Adds evidence to a record's, each item once, and names its offset anew.
void AddEvidence(DriveRecord& record, const std::vector<OffsetEvidence>& evidence);

// drives.conf as text and back. ParseDrivesConfig: false with "line N: why" on a line it
// cannot read.
std::string DrivesConfigText(const std::vector<DriveRecord>& records);
bool ParseDrivesConfig(const std::string& text, std::vector<DriveRecord>& records,
                       std::string& error);

// The file: $CDAR_CONFIG_DIR/drives.conf when that is set; else on Windows
// %APPDATA%\cdareader\drives.conf, elsewhere $XDG_CONFIG_HOME/cdareader/drives.conf or
// ~/.config/cdareader/drives.conf. False with a message when no folder is named.
bool DrivesConfigPath(std::filesystem::path& path, std::string& error);

// The records of the file; none when it does not exist. False with a message naming the
// file when it cannot be read or parsed.
bool LoadDrivesConfig(const std::filesystem::path& path, std::vector<DriveRecord>& records,
                      std::string& error);

// Adds the evidence of one run to the drive's record in the file and writes the file anew
// (its folder made when missing, the new file renamed over the old in one step, the folder
// locked meanwhile). record receives the drive's record as kept. False with a message when
// the file cannot be read, parsed or written; record then holds the evidence merged all the
// same.
bool KeepEvidence(const std::filesystem::path& path, const DriveIdentity& drive,
                  const std::vector<OffsetEvidence>& evidence, DriveRecord& record,
                  std::string& error);

// The record of a drive among records, or null.
const DriveRecord* FindDrive(const std::vector<DriveRecord>& records, const DriveIdentity& drive);

// The read offset of a rip: the one given (--read-offset), else the one kept for the drive.
struct ReadOffsetChoice {
  int32_t samples = 0;
  std::string notice;   // for standard output before the rip, like "read offset +667 (found
                        // for PLEXTOR DVDR PX-716A 1.11)"; empty when given
  std::string warning;  // for standard error: no offset is known, so the rip is at 0
  std::string logNote;  // for rip.log after the offset: where it came from
};
ReadOffsetChoice ChooseReadOffset(const std::optional<int32_t>& given, const Source& source);

// "+667", "-30", "0": samples as --read-offset takes them.
std::string SignedSamples(int32_t samples);

}  // namespace cdar
