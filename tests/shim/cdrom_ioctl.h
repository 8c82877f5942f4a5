// The Linux CD-ROM ioctls that Wine's CD-ROM code sends, answered the way the kernel's CD
// driver does: the two that read the table of contents (CDROMREADTOCHDR, CDROMREADTOCENTRY)
// become a READ TOC command on the simulated drive, whose reply is converted into the
// ioctl's structure; CDROMSTOP (sent when the multimedia service closes the drive) succeeds,
// since the drive plays nothing.
#pragma once

namespace cdar_shim {

// Whether request is one of the CD-ROM ioctls answered here.
bool IsCdromIoctl(unsigned long request);

// Answers it on fd, open on the simulated device named device (for the log). Returns 0, or -1 with
// errno set: ENOMEDIUM when the drive is not ready, EIO when it refuses the command.
int AnswerCdromIoctl(const char* device, int fd, unsigned long request, void* argument);

}  // namespace cdar_shim
