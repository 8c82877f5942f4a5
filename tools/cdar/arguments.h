// The command line of cdar: a command, its source and its options, parsed into one record.
// Parsing checks syntax, ranges and which options go with which command; whether a drive or
// a track exists is decided once the source is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accuraterip_source.h"
#include "sim/drive_faults.h"
#include "sim/generated_audio.h"
#include "sim/virtual_disc.h"
#include "transport/transport_kind.h"

namespace cdar {

enum class Command { None, Help, Version, Toc, Rip, Demo, Generate, Drives, OffsetFind };
enum class OutputFormat { Wav, Raw, Flac };

constexpr uint32_t kDefaultReadSize = 27;  // sectors per read command, both overlaps included
constexpr uint32_t kDefaultOverlap = 1;    // sectors
// Sectors per read command of a rip without --read-size, where the transport carries them
// (510 KiB, within what Linux's block layer passes by default); the calibration reads
// commands of kDefaultReadSize.
constexpr uint32_t kDefaultTransferSectors = 222;
// Rounds of re-reads of sectors whose reads differ (secure mode), re-reads of a stretch that
// failed or whose place was not verified, and extra passes of --verify until two agree.
constexpr uint32_t kDefaultRetries = 16;
constexpr uint32_t kMostRetries = 50;
constexpr int32_t kMostReadOffset = 5880;  // samples, the library's bound
// Track lengths of a generated disc, in sectors: one minute in all.
inline const std::vector<uint32_t> kDefaultGeneratedTracks = {1500, 1800, 1200};

// How the simulated drive of --image and demo misbehaves and presents itself. Unset values
// take the command's defaults.
struct SimulatedDriveOptions {
  std::optional<uint32_t> jitterBytes;  // each read starts up to this many bytes off
  double jitterRate = 1.0;              // the fraction of reads that jitter
  bool jitterInSamples = false;         // jitterBytes counts 4-byte samples
  int32_t offsetBytes = 0;              // constant start error, positive when early
  std::optional<uint64_t> seed;
  double readErrorRate = 0.0;        // fraction of read commands that fail
  cdareader::sim::DriveCache cache;  // --sim-cache; none unless given
  double corruptionRate = 0.0;       // chance per sector delivered that it comes back wrong
  std::vector<cdareader::sim::DamageStretch> damage;  // --sim-damage
  cdareader::sim::C2Mode c2 = cdareader::sim::C2Mode::Honest;
  double c2MissShare = 0.0;   // partial C2: the share of wrong sectors left unflagged
  double cdTextDamage = 0.0;  // fraction of CD-Text packs delivered with a failing CRC
  bool noOverread = false;    // the drive reads nothing before LBA 0 or past the lead-out
  double qDamage = 0.0;       // chance per Q frame delivered that its CRC fails
  // READ CD's sub-channel forms the drive refuses: the formatted Q, and the raw P-W.
  bool formattedQRefused = false;
  bool rawPwRefused = false;
  std::string vendor;  // INQUIRY vendor and product; empty: the drive's own
  std::string product;
  cdareader::TransportKind transport = cdareader::TransportKind::PassThrough;
  bool anyGiven = false;  // some --sim-* option was on the command line
};

struct Options {
  Command command = Command::None;

  // Source of toc and rip: a drive letter (0: the first CD drive), a device path (like
  // /dev/sr0, mapped to its letter once the system is asked) or an image.
  char driveLetter = 0;
  std::string drivePath;
  std::string imagePath;
  SimulatedDriveOptions sim;

  // rip and demo.
  std::optional<std::vector<uint32_t>> tracks;  // none: every audio track; 0 the hidden track
  std::string outDir;                           // empty: rip to ".", demo writes nothing
  OutputFormat format = OutputFormat::Wav;
  std::optional<uint32_t> compressionLevel;  // FLAC, 0 to 8; none: the encoder's default
  uint32_t overlap = kDefaultOverlap;
  uint32_t readSize = kDefaultReadSize;
  bool readSizeGiven = false;  // --read-size: commands of exactly that size
  // Samples, the drive-offset convention; none: the offset kept for the drive, else 0.
  std::optional<int32_t> readOffset;
  bool verify = false;      // Test & Copy: two passes that must agree
  bool verifyAuto = false;  // with verify: the second pass only for tracks not accurate
  bool burst = false;       // each sector read once, not confirmed by a second read
  uint32_t retries = kDefaultRetries;
  bool keepGoing = false;   // go on after a track failed
  bool resume = false;      // keep the tracks an earlier rip of the disc finished
  bool nameTracks = false;  // files named from track number and CD-Text title
  bool singleFile = false;  // the disc's audio as one file (disc.wav, disc.flac, disc.raw)
  bool force = false;
  bool quiet = false;
  // Where the AccurateRip response comes from: "off", a URL, a file or a folder; unset:
  // $CDAR_ACCURATERIP, else the database. Checked and normalized once parsing is done.
  std::string accurateRip;
  uint32_t accurateRipTimeoutSeconds = static_cast<uint32_t>(kDefaultAccurateRipTimeout.count());

  // generate.
  std::string cuePath;
  std::vector<uint32_t> trackSectors;
  std::vector<uint32_t> dataTracks;  // track numbers, counted from 1
  uint64_t generateSeed = 1;
  bool secondSession = false;
  // generate: the sound of the audio tracks. Lengths in samples (588 to a sector).
  cdareader::sim::AudioContent content = cdareader::sim::AudioContent::Noise;
  std::optional<uint32_t> toneHz;         // --frequency, with --content tone
  std::optional<uint32_t> squarePeriod;   // --period in samples, with --content square
  std::optional<uint16_t> amplitude;      // with tone or square
  std::vector<uint32_t> leadingSilence;   // one for every audio track, or one per track
  std::vector<uint32_t> trailingSilence;  // the same
  uint32_t fadeIn = 0;
  uint32_t fadeOut = 0;
  uint32_t discLeadingSilence = 0;
  uint32_t discTrailingSilence = 0;
  std::vector<cdareader::sim::SilentStretch> silence;
  std::vector<uint32_t> pregapSectors;  // from track 1 on; missing ones none
  // Per track from track 1 on: its INDEX 02, 03, ... in sectors from its INDEX 01.
  std::vector<std::vector<uint32_t>> indexOffsets;
  bool pregapAudio = false;  // the pregaps hold audio, not silence
  std::vector<cdareader::sim::DiscDamage> damage;
  // The disc's metadata, written into the sheet (CD-Text as TITLE and PERFORMER, CATALOG,
  // ISRC, FLAGS PRE) and given by the simulated drive as a pressed disc gives it.
  std::string discTitle;
  std::string discPerformer;
  std::vector<std::string> trackTitles;  // per track from track 1; missing ones none
  std::vector<std::string> trackPerformers;
  std::vector<std::string> isrcs;     // per track; empty entries none
  std::string catalog;                // 13 digits
  std::vector<uint32_t> preEmphasis;  // track numbers flagged PRE
  uint32_t hiddenTrackSectors = 0;    // audio before track 1's INDEX 01
};

// Parses the arguments after the program name. Returns false with a message on a usage
// error (unknown command or option, missing value, bad number, bad list, options that do
// not go together).
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The usage text of --help and help.
const char* UsageText();

// "cdar 0.2.0": the version of cdar and of the library it is built with, for --version and
// the rip log.
std::string VersionText();

}  // namespace cdar
