// Where cdar's audio comes from: a real CD drive through the library's exported
// CreateInstance, or a simulated drive holding a disc image (or the demo's generated disc)
// on a simulated platform. Either way the rest of the tool sees one initialized
// ICdAudioReader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "arguments.h"
#include "cdareader/cdareader.h"
#include "sim/simulated_platform.h"
#include "sim/virtual_disc.h"

namespace cdar {

// A status of the library in words, with its name and code: "no CD drive found
// (STATUS_NO_CD_DRIVE, 5)", "unspecified failure (E_FAIL, 0x80004005)".
std::string DescribeStatus(int32_t status);

class Source {
 public:
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // A real drive (letter 0: the first CD drive), created and initialized. Null with a
  // message when there is no CD drive or Initialize fails.
  static std::unique_ptr<Source> OpenDrive(char letter, std::string& error);
  // The drive of a device path, like /dev/sr0, by the letter the library gives it.
  static std::unique_ptr<Source> OpenDevice(const std::string& path, std::string& error);
  // A simulated drive at D: holding a disc, set up as the options say, then initialized.
  static std::unique_ptr<Source> OpenSimulated(std::shared_ptr<cdareader::sim::VirtualDisc> disc,
                                               const SimulatedDriveOptions& sim,
                                               uint32_t defaultJitter, std::string& error);
  // A simulated drive holding a CUE/BIN image; the parser's message names file and line.
  static std::unique_ptr<Source> OpenImage(const std::string& cuePath,
                                           const SimulatedDriveOptions& sim, std::string& error);

  ICdAudioReader* reader() const { return reader_; }
  // The same object as the second interface.
  ICdAudioReader2* reader2() const { return reader2_; }
  char letter() const { return letter_; }
  bool simulated() const { return simulated_; }
  // What the simulated drive did, like "simulated drive: 212 read commands, 3 failed; READ
  // CD (0xBE) over SCSI pass-through", with the cache's hits, the sectors it delivered wrong,
  // its medium errors and its C2 pointers where its settings give them, and on a line of its
  // own the time its clock counted, against one pass over audioSectors at its top speed;
  // empty for a real drive.
  std::string DriveReport(uint64_t audioSectors) const;
  // The drive as far as cdar can tell: its letter, vendor and model where the system or the
  // simulation says them, and for a simulated drive its read command and transport, like
  // "D: CDAREADR VIRTUAL CD-ROM 1.00 (simulated; READ CD (0xBE) over SCSI pass-through)".
  std::string DriveDescription() const;
  // The time the simulated drive's clock has counted so far, in microseconds; none for a
  // real drive, which keeps no such clock.
  std::optional<uint64_t> DriveClockMicroseconds() const;
  // The library's record of the open drive (GetDriveInfo); false when it gives none.
  bool DriveInfo(CdarDriveInfo& info) const;

 private:
  Source() = default;
  bool Initialize(std::string& error);
  // The simulated drive's last read command and its transport.
  std::string ReadCommandText() const;

  std::unique_ptr<cdareader::sim::SimulatedPlatform> platform_;  // outlives reader_
  ICdAudioReader* reader_ = nullptr;
  ICdAudioReader2* reader2_ = nullptr;  // the same object; its reference is reader_'s
  char letter_ = 0;
  bool simulated_ = false;
};

// What a drive's record says it can do, like "READ CD (0xBE); C2 pointers, accurate
// stream, CD-Text", and its cache where reading found one.
std::string DriveAbilities(const CdarDriveInfo& info);

// The source of toc and rip as the options name it: an image, a device path or a letter.
std::unique_ptr<Source> OpenSource(const Options& options, std::string& error);

}  // namespace cdar
