// The interposing library for native programs (LD_PRELOAD): the machine gets CD devices that
// hold the simulated drive. The block class folder (/sys/class/block) lists them in place of
// any real sr device, their nodes (/dev/srN) open, and SG_IO and the CD-ROM ioctls on them
// are answered by the drive; every other call goes on to the C library.
//
//   CDAR_SHIM_NODES=sr0,sr1   the devices (default sr0; empty: none, and no real one either)
//   CDAR_SHIM_ACCESS=rw|ro|none   what this user may do with their nodes: open them for
//                             reading and writing (default), for reading only, or not at all
//                             (EACCES, as without membership of the cdrom group)
//
// Each node is a memory file reopened with the caller's flags, so that each open gets its own
// descriptor and file status flags; the ioctls find the node by the file's inode. Every node
// holds the same drive.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom_ioctl.h"
#include "sg_io.h"
#include "shim_drive.h"
#include "shim_log.h"

namespace cdar_shim {
namespace {

constexpr char kBlockClassDir[] = "/sys/class/block";
constexpr char kDeviceDir[] = "/dev/";

enum class Access { ReadWrite, ReadOnly, None };

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenAtFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using AccessFn = int (*)(const char*, int);
using ReaddirFn = dirent* (*)(DIR*);
using Readdir64Fn = dirent64* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);

int RealOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  static const OpenAtFn next = Next<OpenAtFn>("openat");
  return next(dirFd, path, flags, mode);
}

bool IsCdName(const std::string& name) {
  return name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
         std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Node {
  std::string name;   // sr0, ...
  int memoryFd = -1;  // the file it opens
  ino_t inode = 0;
  dev_t device = 0;
};

struct Devices {
  std::vector<Node> nodes;
  Access access = Access::ReadWrite;
  std::string blockDir = kBlockClassDir;  // or a stand-in when the system has none
  std::mutex lock;
  // Folder streams of the block class folder: how many of the names each has listed.
  std::map<DIR*, size_t> listings;
  dirent entry{};
  dirent64 entry64{};
};

Devices& TheDevices() {
  static Devices* devices = [] {
    auto* d = new Devices();
    const char* names = std::getenv("CDAR_SHIM_NODES");
    const std::string text = names != nullptr ? names : "sr0";
    for (size_t begin = 0; begin < text.size();) {
      const size_t comma = std::min(text.find(',', begin), text.size());
      const std::string name = text.substr(begin, comma - begin);
      if (!IsCdName(name)) BadSetting("CDAR_SHIM_NODES: \"" + name + "\" is no CD device name");
      Node node;
      node.name = name;
      node.memoryFd = memfd_create(("cdar-shim-" + name).c_str(), MFD_CLOEXEC);
      struct stat s {};
      if (node.memoryFd < 0 || fstat(node.memoryFd, &s) != 0)
        BadSetting("no memory file for /dev/" + name);
      node.inode = s.st_ino;
      node.device = s.st_dev;
      d->nodes.push_back(node);
      begin = comma + 1;
    }
    const std::string access = Setting("CDAR_SHIM_ACCESS");
    if (access == "ro")
      d->access = Access::ReadOnly;
    else if (access == "none")
      d->access = Access::None;
    else if (!access.empty() && access != "rw")
      BadSetting("CDAR_SHIM_ACCESS=" + access + ": none of rw, ro, none");
    // Without a block class folder (a container without sysfs) an empty folder stands in.
    struct stat s {};
    if (stat(kBlockClassDir, &s) != 0) {
      char made[] = "/tmp/cdar-shim-block-XXXXXX";
      if (mkdtemp(made) == nullptr) BadSetting("no stand-in for " + std::string(kBlockClassDir));
      d->blockDir = made;
    }
    return d;
  }();
  return *devices;
}

// The node of a path ("/dev/sr0"), or null.
const Node* NodeOfPath(const char* path) {
  if (path == nullptr || std::strncmp(path, kDeviceDir, sizeof kDeviceDir - 1) != 0) return nullptr;
  for (const Node& node : TheDevices().nodes)
    if (node.name == path + sizeof kDeviceDir - 1) return &node;
  return nullptr;
}

// The node fd is open on, or null.
const Node* NodeOfFd(int fd) {
  struct stat s {};
  if (fstat(fd, &s) != 0) return nullptr;
  for (const Node& node : TheDevices().nodes)
    if (s.st_ino == node.inode && s.st_dev == node.device) return &node;
  return nullptr;
}

bool IsBlockDir(DIR* dir) {
  const Devices& d = TheDevices();
  struct stat a {
  }, b{};
  return dir != nullptr && fstat(dirfd(dir), &a) == 0 && stat(d.blockDir.c_str(), &b) == 0 &&
         a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

std::string FlagNames(int flags) {
  std::string text;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      text = "O_RDONLY";
      break;
    case O_WRONLY:
      text = "O_WRONLY";
      break;
    default:
      text = "O_RDWR";
      break;
  }
  const struct {
    int flag;
    const char* name;
  } others[] = {{O_NONBLOCK, "O_NONBLOCK"}, {O_CLOEXEC, "O_CLOEXEC"}, {O_EXCL, "O_EXCL"},
                {O_CREAT, "O_CREAT"},       {O_TRUNC, "O_TRUNC"},     {O_APPEND, "O_APPEND"}};
  for (const auto& o : others)
    if (flags & o.flag) text += std::string("|") + o.name;
  return text;
}

// An open of a device node: the memory file reopened with the caller's flags, or EACCES.
int OpenNode(const Node& node, int flags) {
  const char* name = node.name.c_str();
  Devices& d = TheDevices();
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (d.access == Access::None || (writes && d.access == Access::ReadOnly)) {
    Log("open /dev/%s flags=%s -> EACCES", name, FlagNames(flags).c_str());
    errno = EACCES;
    return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(node.memoryFd);
  const int fd =
      RealOpenAt(AT_FDCWD, self.c_str(), flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_DIRECTORY), 0);
  Log("open /dev/%s flags=%s -> %d", name, FlagNames(flags).c_str(), fd);
  return fd;
}

int Open(int dirFd, const char* path, int flags, mode_t mode) {
  if (const Node* node = NodeOfPath(path)) return OpenNode(*node, flags);
  Devices& d = TheDevices();
  if (path != nullptr && d.blockDir != kBlockClassDir && std::strcmp(path, kBlockClassDir) == 0)
    return RealOpenAt(dirFd, d.blockDir.c_str(), flags, mode);
  return RealOpenAt(dirFd, path, flags, mode);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// The next of the shim's names that a stream of the block class folder lists after its real
// entries, or null when it has listed them all.
const char* NextName(DIR* dir) {
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> guard(d.lock);
  size_t& listed = d.listings[dir];
  return listed < d.nodes.size() ? d.nodes[listed++].name.c_str() : nullptr;
}

// A folder stream's next entry; in the block class folder the real sr devices are left out
// and the shim's follow the other entries.
template <typename Entry, typename Fn>
Entry* Readdir(DIR* dir, Fn next, Entry& made) {
  if (!IsBlockDir(dir)) return next(dir);
  for (Entry* real; (real = next(dir)) != nullptr;)
    if (!IsCdName(real->d_name)) return real;
  const char* name = NextName(dir);
  if (name == nullptr) return nullptr;
  std::memset(&made, 0, sizeof made);
  made.d_ino = 0x5C000 + static_cast<unsigned>(std::strtoul(name + 2, nullptr, 10));
  made.d_reclen = sizeof made;
  made.d_type = DT_LNK;  // sysfs class entries are links to the device
  std::snprintf(made.d_name, sizeof made.d_name, "%s", name);
  return &made;
}

}  // namespace
}  // namespace cdar_shim

using namespace cdar_shim;

extern "C" {

#define CDAR_SHIM_EXPORT __attribute__((visibility("default")))

CDAR_SHIM_EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Open(AT_FDCWD, path, flags, mode);
}

CDAR_SHIM_EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Open(AT_FDCWD, path, flags, mode);
}

CDAR_SHIM_EXPORT int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Open(dirFd, path, flags, mode);
}

CDAR_SHIM_EXPORT int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Open(dirFd, path, flags, mode);
}

// The fortified forms, for opens without a mode.
CDAR_SHIM_EXPORT int __open_2(const char* path, int flags) {
  return Open(AT_FDCWD, path, flags, 0);
}

CDAR_SHIM_EXPORT int __open64_2(const char* path, int flags) {
  return Open(AT_FDCWD, path, flags, 0);
}

CDAR_SHIM_EXPORT int access(const char* path, int mode) {
  const Node* node = NodeOfPath(path);
  if (node == nullptr) {
    static const AccessFn next = Next<AccessFn>("access");
    return next(path, mode);
  }
  const Access allowed = TheDevices().access;
  const bool denied =
      allowed == Access::None || ((mode & W_OK) != 0 && allowed == Access::ReadOnly);
  Log("access /dev/%s mode=%d -> %s", node->name.c_str(), mode, denied ? "EACCES" : "0");
  if (!denied) return 0;
  errno = EACCES;
  return -1;
}

CDAR_SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (const Node* node = NodeOfFd(fd)) {
    const char* name = node->name.c_str();
    if (request == SG_IO) return AnswerSgIo(name, fd, argument);
    if (IsCdromIoctl(request)) return AnswerCdromIoctl(name, fd, request, argument);
    Log("ioctl %s fd=%d request=0x%lX -> ENOTTY", name, fd, request);
    errno = ENOTTY;
    return -1;
  }
  static const IoctlFn next = Next<IoctlFn>("ioctl");
  return next(fd, request, argument);
}

CDAR_SHIM_EXPORT dirent* readdir(DIR* dir) {
  static const ReaddirFn next = Next<ReaddirFn>("readdir");
  return Readdir(dir, next, TheDevices().entry);
}

CDAR_SHIM_EXPORT dirent64* readdir64(DIR* dir) {
  static const Readdir64Fn next = Next<Readdir64Fn>("readdir64");
  return Readdir(dir, next, TheDevices().entry64);
}

CDAR_SHIM_EXPORT int closedir(DIR* dir) {
  {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> guard(d.lock);
    d.listings.erase(dir);
  }
  static const ClosedirFn next = Next<ClosedirFn>("closedir");
  return next(dir);
}

}  // extern "C"
