// The few questions cdar asks the operating system itself; the library answers everything
// else. The only file of the tool that includes system headers, beside the HTTP clients
// (http_client_curl.cpp, http_client_winhttp.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_path.h"

namespace cdar {

// Every string of cdar is UTF-8, its paths included; paths are made and shown through these.
using cdareader::PathText;
using cdareader::Utf8Path;

#if defined(_WIN32)
// The arguments after the program's name, from the UTF-16 command line (wmain's), as UTF-8:
// the same on every code page, and whole where the ANSI one cannot hold a character.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

// Standard output and error carry UTF-8: on Windows a console is switched to show it; a file
// or a pipe gets the bytes as on Linux.
void UseUtf8Output();

// Whether standard error is a terminal (the progress line is drawn only there).
bool StandardErrorIsTerminal();

// The letter of the first CD drive, or 0 when there is none. On Windows the first letter
// whose root has drive type 5 (DRIVE_CDROM); on Linux D: when a CD device (sr0) exists,
// the letters D:, E:, ... standing for sr0, sr1, ...
char FirstCdDrive();

// Every CD drive: its letter and, where the system names one, its device (Linux: /dev/sr0,
// ...; Windows: the letter alone), in letter order.
struct CdDrive {
  char letter = 0;
  std::string device;
};
std::vector<CdDrive> CdDrives();

// The letter the library gives the CD device at a path, as --drive /dev/sr0 names it: on
// Linux the devices of /sys/class/block/sr* in name order are D:, E:, ..., and a path that
// links to one of them (/dev/cdrom) names it too. False with a message for a path that is no
// CD device, and on Windows, where drives have letters only.
bool DriveLetterOfDevice(const std::string& path, char& letter, std::string& error);

// Why a drive letter may not be usable, as a hint after the library refused it: on Linux a
// letter with no CD device or a device node that this user cannot read; on the NT family of
// Windows a device this user may not open for pass-through, or the device's failure of the
// pass-through control named with the Windows error. Empty when there is nothing to say (on
// the 95/98 family always).
std::string DriveAccessHint(char letter);

// The drive's vendor and model as the system tells them (Linux: the device's sysfs
// attributes), like "HL-DT-ST DVDRAM GH24NSD1"; empty when it does not.
std::string DriveModel(char letter);

// A path from the environment variable of that name (read as wide characters on Windows);
// none when it is unset or empty.
std::optional<std::filesystem::path> EnvironmentPath(const char* name);

// Whether anything stands at a path, a symbolic link that leads nowhere included.
bool PathTaken(const std::filesystem::path& path);

// An exclusive hold on a folder that cdar writes into, so that two runs never write the same
// folder at once: the file .cdar.lock in it, locked (flock on Linux, opened without sharing
// on Windows) for as long as the object lives and removed with it. The system drops the lock
// when the process ends, however it ends.
class FolderLock {
 public:
  // Null with a message when another process holds the folder or the file cannot be made.
  static std::unique_ptr<FolderLock> Take(const std::filesystem::path& dir, std::string& error);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  static constexpr const char* kFileName = ".cdar.lock";

 private:
  FolderLock() = default;
  std::filesystem::path path_;
  intptr_t handle_ = -1;  // a file descriptor, or a Windows handle
};

// Creates a new, empty file of a unique name beside target for its content to be written
// under (".track01.wav.3f9a2c.part"): created exclusively, so that no other writer, another
// cdar among them, shares it. False with a message naming the system's reason.
bool CreateUniqueFile(const std::filesystem::path& target, std::filesystem::path& created,
                      std::string& error);

// Renames a completed file to its target. replace: an existing target is replaced in one
// step; otherwise an existing target (a dangling link included) is left alone and the rename
// fails. False with a message naming the system's reason.
bool CommitFile(const std::filesystem::path& from, const std::filesystem::path& target,
                bool replace, std::string& error);

// Opens a file for writing in binary, without truncating it.
std::FILE* OpenForWriting(const std::filesystem::path& path);

// The system's words for an error number, like "No space left on device".
std::string ErrorText(int errorNumber);

// Ctrl-C, SIGTERM and SIGHUP stop a rip between two reads, so that its temporary files are
// removed and the folder's lock released.
void InstallInterruptHandler();
bool Interrupted();

}  // namespace cdar
