// The SG_IO ioctl as a Linux CD device answers it: runs the request's command block on the
// simulated drive and fills the header's status, sense and residue fields.
#pragma once

namespace cdar_shim {

// Answers SG_IO on fd, open on the simulated device named device (for the log), with the
// sg_io_hdr at header. Returns the ioctl's result: 0, or -1 with errno set for a header the
// kernel would refuse.
int AnswerSgIo(const char* device, int fd, void* header);

}  // namespace cdar_shim
