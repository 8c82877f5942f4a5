#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>

#include "platform/request_layouts.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux_platform.h"
#endif

namespace cdar {
namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// ".NAME.XXXXXXXX.part" beside the target, the Xs random.
fs::path UniqueName(const fs::path& target) {
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&random)));
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
  return target.parent_path() / Utf8Path("." + PathText(target.filename()) + suffix);
}

}  // namespace

bool PathTaken(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // An error other than "not there" (a folder that cannot be searched) counts as taken.
  return status.type() != fs::file_type::not_found;
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

bool Interrupted() { return interrupted != 0; }

#if defined(_WIN32)

namespace {

constexpr DWORD kIoctlScsiPassThrough = 0x4D004;  // IOCTL_SCSI_PASS_THROUGH

// A Windows error in the system's words and its number: "Access is denied (error 5)".
std::string SystemError(DWORD error) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  return (length > 0 ? std::string(text, length) : std::string("unknown error")) + " (error " +
         std::to_string(error) + ")";
}

bool NtFamily() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), bytes, nullptr, nullptr);
    arg.pop_back();  // the terminating NUL
    args.push_back(std::move(arg));
  }
  return args;
}

// A console shows the bytes written to it in its output code page; a file or pipe takes
// them as they are.
void UseUtf8Output() {
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(which), &mode)) {
      SetConsoleOutputCP(CP_UTF8);
      return;
    }
  }
}

std::vector<CdDrive> CdDrives() {
  std::vector<CdDrive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_CDROM) drives.push_back({letter, ""});
  }
  return drives;
}

char FirstCdDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_CDROM) return letter;
  }
  return 0;
}

bool DriveLetterOfDevice(const std::string& path, char&, std::string& error) {
  error = "--drive " + path + ": drives are named by their letter on Windows, like D";
  return false;
}

// On the NT family the library reaches a drive through its device path and the SCSI
// pass-through controls; the 95/98 family has no such path (an ASPI manager serves it), so
// nothing is said there. The device is opened as the library opens it, and a TEST UNIT READY
// is sent through the buffered control: a failure is named with the Windows error.
std::string DriveAccessHint(char letter) {
  if (!NtFamily()) return "";
  const char device[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
  const HANDLE handle =
      CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Reading and writing, as SCSI pass-through needs, takes administrator rights.
    if (error == ERROR_ACCESS_DENIED)
      return std::string("this user cannot open ") + device +
             " for reading and writing; SCSI pass-through needs administrator rights";
    return std::string(device) + " does not open: " + SystemError(error);
  }
  namespace pt = cdareader::pass_through;
  pt::BufferedRequest request{};
  request.header.length = sizeof request.header;
  request.header.cdbLength = 6;  // TEST UNIT READY: six bytes of zeros
  request.header.senseInfoLength = pt::kSenseAreaBytes;
  request.header.dataIn = 1;  // data in, of length 0
  request.header.timeOutValue = 10;
  request.header.senseInfoOffset = offsetof(pt::BufferedRequest, sense);
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(handle, kIoctlScsiPassThrough, &request, sizeof request.header, &request,
                      offsetof(pt::BufferedRequest, data), &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (ok) return "";
  return std::string("IOCTL_SCSI_PASS_THROUGH (TEST UNIT READY) on ") + device +
         " failed: " + SystemError(error);
}

std::string DriveModel(char) { return ""; }

std::optional<fs::path> EnvironmentPath(const char* name) {
  const std::wstring wide(name, name + std::strlen(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  if (value == nullptr || *value == 0) return std::nullopt;
  return fs::path(value);
}

// Opened without sharing: a second opener fails with a sharing violation until this handle
// closes, which the system does when the process ends; the file goes with the handle.
std::unique_ptr<FolderLock> FolderLock::Take(const fs::path& dir, std::string& error) {
  std::unique_ptr<FolderLock> lock(new FolderLock());
  lock->path_ = dir / kFileName;
  const HANDLE handle =
      CreateFileW(lock->path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
      error = "another cdar is writing into " + PathText(dir) + " (it holds " +
              PathText(lock->path_) + "); wait until it ends, or choose another folder";
    else
      error = "cannot lock " + PathText(dir) + ": " + SystemError(code);
    return nullptr;
  }
  lock->handle_ = reinterpret_cast<intptr_t>(handle);
  return lock;
}

FolderLock::~FolderLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool CreateUniqueFile(const fs::path& target, fs::path& created, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = UniqueName(target);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      created = name;
      return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = "cannot write " + PathText(name) + ": " + SystemError(code);
      return false;
    }
  }
  error = "cannot find a free temporary name beside " + PathText(target);
  return false;
}

bool CommitFile(const fs::path& from, const fs::path& target, bool replace, std::string& error) {
  if (MoveFileExW(from.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
    error = PathText(target) + " appeared while the track was read; it is kept, and " +
            PathText(from) + " is removed";
  else
    error =
        "cannot rename " + PathText(from) + " to " + PathText(target) + ": " + SystemError(code);
  return false;
}

std::FILE* OpenForWriting(const fs::path& path) { return _wfopen(path.c_str(), L"r+b"); }

void InstallInterruptHandler() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
}

#else

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

void UseUtf8Output() {}

// The library's own mapping of letters to CD devices: D:, E:, ... are sr0, sr1, ...
char FirstCdDrive() { return cdareader::LinuxPlatform().DeviceOf('D').empty() ? 0 : 'D'; }

std::vector<CdDrive> CdDrives() {
  std::vector<CdDrive> drives;
  const cdareader::LinuxPlatform platform;
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const std::string node = platform.DeviceOf(letter);
    if (node.empty()) break;
    drives.push_back({letter, node});
  }
  return drives;
}

bool DriveLetterOfDevice(const std::string& path, char& letter, std::string& error) {
  // A link such as /dev/cdrom stands for the device it leads to; a device the system does
  // not show as a file (as under the tests' shim) is compared by its name.
  std::error_code ec;
  const fs::path asked = fs::weakly_canonical(path, ec);
  const fs::path wanted = ec ? fs::path(path).lexically_normal() : asked;
  const cdareader::LinuxPlatform platform;
  std::string known;
  for (char c = 'D'; c <= 'Z'; ++c) {
    const std::string node = platform.DeviceOf(c);
    if (node.empty()) break;
    const fs::path device = fs::weakly_canonical(node, ec);
    if ((ec ? fs::path(node).lexically_normal() : device) == wanted ||
        fs::path(node).lexically_normal() == fs::path(path).lexically_normal()) {
      letter = c;
      return true;
    }
    if (!known.empty()) known += ", ";
    known += node + " (" + c + ":)";
  }
  error = "--drive " + path + " is no CD device; " +
          (known.empty() ? std::string("this system has none") : "the CD devices are " + known);
  return false;
}

std::string DriveAccessHint(char letter) {
  const std::string node = cdareader::LinuxPlatform().DeviceOf(letter);
  if (node.empty())
    return std::string("no CD device stands for ") + letter + ": (D:, E:, ... are sr0, sr1, ...)";
  if (access(node.c_str(), R_OK) != 0)
    return "this user cannot read " + node +
           "; reading a CD needs read access to its device (on most systems, membership of "
           "the cdrom group)";
  return "";
}

std::string DriveModel(char letter) {
  const std::string node = cdareader::LinuxPlatform().DeviceOf(letter);
  if (node.empty()) return "";
  const fs::path device = fs::path("/sys/class/block") / fs::path(node).filename() / "device";
  auto attribute = [&](const char* name) {
    std::ifstream in(device / name);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  const std::string vendor = attribute("vendor");
  const std::string model = attribute("model");
  return vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
}

std::optional<fs::path> EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) return std::nullopt;
  return fs::path(value);
}

// The lock is taken on the file that is at the path once it is held: a run that ends removes
// the file while holding the lock, so another that opened the old file before must open the
// new one.
std::unique_ptr<FolderLock> FolderLock::Take(const fs::path& dir, std::string& error) {
  std::unique_ptr<FolderLock> lock(new FolderLock());
  lock->path_ = dir / kFileName;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(lock->path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error = "cannot lock " + PathText(dir) + ": cannot make " + PathText(lock->path_) + ": " +
              ErrorText(errno);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      ::close(fd);
      if (cause == EWOULDBLOCK)
        error = "another cdar is writing into " + PathText(dir) + " (it holds " +
                PathText(lock->path_) + "); wait until it ends, or choose another folder";
      else
        error = "cannot lock " + PathText(lock->path_) + ": " + ErrorText(cause);
      return nullptr;
    }
    struct stat held = {}, there = {};
    if (::fstat(fd, &held) == 0 && ::lstat(lock->path_.c_str(), &there) == 0 &&
        held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
      lock->handle_ = fd;
      return lock;
    }
    ::close(fd);
  }
  error = "cannot lock " + PathText(dir) + ": " + PathText(lock->path_) + " keeps changing";
  return nullptr;
}

FolderLock::~FolderLock() {
  if (handle_ < 0) return;
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

bool CreateUniqueFile(const fs::path& target, fs::path& created, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = UniqueName(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      created = name;
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot write " + PathText(name) + ": " + ErrorText(errno);
      return false;
    }
  }
  error = "cannot find a free temporary name beside " + PathText(target);
  return false;
}

bool CommitFile(const fs::path& from, const fs::path& target, bool replace, std::string& error) {
  int result = 0;
  if (replace) {
    result = ::rename(from.c_str(), target.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without that rename: a hard link fails as well when the target exists.
      result = ::link(from.c_str(), target.c_str());
      if (result == 0) ::unlink(from.c_str());
    }
  }
  if (result == 0) return true;
  if (errno == EEXIST)
    error = PathText(target) + " appeared while the track was read; it is kept, and " +
            PathText(from) + " is removed";
  else
    error = "cannot rename " + PathText(from) + " to " + PathText(target) + ": " + ErrorText(errno);
  return false;
}

std::FILE* OpenForWriting(const fs::path& path) { return std::fopen(path.c_str(), "r+b"); }

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
  // A reader of the output that goes away (cdar rip | head -1) ends the printing, not the rip:
  // writes to the closed pipe fail with EPIPE and are dropped; the files and the log are still
  // written and the exit status is the rip's.
  std::signal(SIGPIPE, SIG_IGN);
}

#endif

}  // namespace cdar
