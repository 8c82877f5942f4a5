// The interposing library for Wine's own process (LD_PRELOAD, a 32-bit library for 32-bit
// Wine, a 64-bit one for wine64): the file that CDAR_SHIM_DEVICE names, the target of the
// prefix's dosdevices/d:: link, becomes a CD device holding the simulated drive. Wine's CD-ROM code
// runs the SCSI pass-through controls as SG_IO on that file and reads its table of contents with
// the CD-ROM ioctls; both are answered here, every other call goes on to the C library. Debian's
// 32-bit Wine calls __ioctl_time64, the C library's name for ioctl in programs built with 64-bit
// time (64-bit Wine calls ioctl), so both names are defined.
#include <dlfcn.h>
#include <scsi/sg.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>

#include "cdrom_ioctl.h"
#include "sg_io.h"
#include "shim_drive.h"
#include "shim_log.h"

namespace cdar_shim {
namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

// Whether fd is open on the device file.
bool IsDevice(int fd) {
  static const struct Device {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
  } device = [] {
    Device d;
    const std::string path = Setting("CDAR_SHIM_DEVICE");
    struct stat s {};
    if (path.empty()) return d;
    if (stat(path.c_str(), &s) != 0) BadSetting("CDAR_SHIM_DEVICE=" + path + ": no such file");
    d.known = true;
    d.dev = s.st_dev;
    d.ino = s.st_ino;
    return d;
  }();
  struct stat s {};
  return device.known && fstat(fd, &s) == 0 && s.st_dev == device.dev && s.st_ino == device.ino;
}

int Ioctl(const char* name, int fd, unsigned long request, void* argument) {
  if (IsDevice(fd)) {
    if (request == SG_IO) return AnswerSgIo("d::", fd, argument);
    if (IsCdromIoctl(request)) return AnswerCdromIoctl("d::", fd, request, argument);
    // What a device answers to a request it does not know.
    Log("ioctl d:: fd=%d request=0x%lX -> ENOTTY", fd, request);
    errno = ENOTTY;
    return -1;
  }
  static IoctlFn ioctlNext = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  static IoctlFn ioctlTime64Next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "__ioctl_time64"));
  const IoctlFn next = name[0] == '_' && ioctlTime64Next != nullptr ? ioctlTime64Next : ioctlNext;
  return next(fd, request, argument);
}

}  // namespace
}  // namespace cdar_shim

extern "C" {

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  return cdar_shim::Ioctl("ioctl", fd, request, argument);
}

__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  return cdar_shim::Ioctl("__ioctl_time64", fd, request, argument);
}

}  // extern "C"
