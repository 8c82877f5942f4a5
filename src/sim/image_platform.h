// A disc image as a drive: a simulated platform whose one CD drive, D:, holds a CUE/BIN (or
// WAVE) image, set up as a settings string describes the drive. The library opens images
// through it (ICdAudioReader2::OpenImage), so hosts run on data without hardware.
//
// Settings: "key=value" pairs separated by ';', every one optional, spaces around them
// ignored:
//   offset=BYTES          each read starts this many bytes early (negative: late)
//   jitter=N              reads start up to N more bytes (or samples, below) early or late
//   jitter-rate=R         the share of the reads that jitter, 0 to 1 (default 1)
//   jitter-unit=bytes|samples
//   seed=N                the seed of every random fault (default 1)
//   read-errors=R         this share of the read commands fails
//   corrupt=R             each sector read comes back with a wrong byte with this chance
//   cache=none|recent:N|segment:N[,ahead:M]
//                         what the drive keeps of its reads: N sectors (or N followed by M
//                         for megabytes), M sectors of read-ahead
//   damage=FIRST-LAST:R[,FIRST-LAST:R...]
//                         stretches (LBAs, inclusive) each of whose reads is wrong with
//                         chance R, a quarter of R of them never right
//   c2=honest|absent|partial:SHARE
//   no-overread           the drive reads nothing before LBA 0 or past the lead-out
//   transport=pass-through|aspi
#pragma once

#include <memory>
#include <string>

#include "sim/drive_faults.h"
#include "sim/simulated_platform.h"

namespace cdareader::sim {

// What a settings string asks of the drive.
struct DriveSettings {
  DriveFaults faults;  // with the seeds of every fault made from seed
  bool aspi = false;
};

// Parses settings; false with a message naming the setting that is wrong. Null or empty is
// a drive without faults.
bool ParseDriveSettings(const char* text, DriveSettings& settings, std::string& error);

// The platform with drive D: holding the image at cuePath, set up by settings. Null with a
// message (the sheet's file and line, or the setting) when either is wrong.
std::unique_ptr<SimulatedPlatform> MakeImagePlatform(const char* cuePath, const char* settings,
                                                     std::string& error);

}  // namespace cdareader::sim
