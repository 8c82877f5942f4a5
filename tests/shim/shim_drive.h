// The simulated drive that an interposing library (the Wine shim, the Linux shim) puts behind a
// device, with everything about it read from the environment once, on first use:
//
//   CDAR_SHIM_CUE=FILE.cue        the disc: a CUE/BIN image, or
//   CDAR_SHIM_TRACKS=1500,1234    a generated disc of these track lengths in sectors
//   CDAR_SHIM_DATA=2,3            ... whose tracks with these numbers are data tracks
//   CDAR_SHIM_SECOND_SESSION=1    ... the first of them opening a second session
//   CDAR_SHIM_DISC_SEED=N         ... and its audio generated from this seed (default 1)
//   CDAR_SHIM_OFFSET=BYTES        constant start error of every read, positive when early
//   CDAR_SHIM_JITTER=BYTES        seeded random start error within +-BYTES
//   CDAR_SHIM_JITTER_RATE=RATE    ... of this fraction of the read commands (default 1)
//   CDAR_SHIM_READ_ERRORS=RATE    fraction of read commands failing with a medium error
//   CDAR_SHIM_SEED=N              seed of the jitter and of the read errors (default 1)
//   CDAR_SHIM_TOC_NOT_READY=N     the first N READ TOC commands answer NOT READY
//   CDAR_SHIM_TOC_REFUSED=1       READ TOC is an invalid operation code
//   CDAR_SHIM_VENDOR, CDAR_SHIM_PRODUCT   the INQUIRY identity
//   CDAR_SHIM_CDDA=0              the capabilities page lacks the CD-DA bit
//   CDAR_SHIM_READS=d8,read10     read forms accepted: readcd, read10, d4short, d4long, d8
//   CDAR_SHIM_SENSE=descriptor    sense data in descriptor format (0x72) instead of fixed
//   CDAR_SHIM_HOST_ERRORS=RATE    fraction of read commands lost before the drive: SG_IO
//                                 returns with host_status set and no data
//   CDAR_SHIM_PRIVILEGED=0        the program runs as a user without CAP_SYS_RAWIO: SG_IO
//                                 refuses (EPERM) the commands the kernel's filter does not
//                                 let such a user send, given how the device was opened
//   CDAR_SHIM_LOG=FILE            every intercepted call is appended to FILE
//
// A bad value stops the process with a message: a test must not run on a drive other than
// the one it asked for.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "sim/simulated_drive.h"

namespace cdar_shim {

enum class SenseFormat { Fixed, Descriptor };

struct ShimDrive {
  std::mutex lock;  // held around every command and every use of the settings below
  cdareader::sim::SimulatedDrive drive;
  SenseFormat senseFormat = SenseFormat::Fixed;
  double hostErrorRate = 0.0;
  bool privileged = true;
  std::mt19937_64 hostErrorRandom{1};

  // Whether the next read command is lost on its way to the drive.
  bool NextReadLost();
};

// The one drive of this process, made from the environment on first use.
ShimDrive& TheDrive();

// An environment value, or "" when unset.
std::string Setting(const char* name);

// Stops the process: a setting cannot be used.
[[noreturn]] void BadSetting(const std::string& message);

}  // namespace cdar_shim
