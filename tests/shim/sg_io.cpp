#include "sg_io.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shim_drive.h"
#include "shim_log.h"

namespace cdar_shim {
namespace {

namespace sim = cdareader::sim;

constexpr size_t kMaxCdbBytes = 16;
constexpr uint8_t kHostError = 0x07;    // DID_ERROR: the command was lost between host and drive
constexpr uint8_t kDriverSense = 0x08;  // DRIVER_SENSE: sense data was written
constexpr size_t kDescriptorSenseBytes = 8;

// The commands the kernel lets a user without CAP_SYS_RAWIO send through SG_IO: the
// read-safe ones on any open of the device, the write-safe ones on an open for writing
// (among the CD commands: SET CD SPEED, MODE SELECT, PREVENT ALLOW MEDIUM REMOVAL...).
// Vendor commands (0xD4, 0xD8) are in neither list.
bool Allowed(uint8_t opcode, bool writable) {
  static const uint8_t kReadSafe[] = {
      0x00, 0x03, 0x08, 0x12, 0x1A, 0x1B, 0x1C, 0x23, 0x25, 0x28, 0x2B, 0x2F, 0x37, 0x3C, 0x3E,
      0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4D, 0x4E, 0x51, 0x52, 0x5A, 0x5C,
      0x88, 0x8F, 0x9E, 0xA0, 0xA3, 0xA4, 0xA8, 0xAC, 0xAD, 0xB9, 0xBA, 0xBC, 0xBE};
  static const uint8_t kWriteSafe[] = {0x04, 0x0A, 0x15, 0x19, 0x1E, 0x2A, 0x2E, 0x35, 0x3B, 0x3F,
                                       0x41, 0x4C, 0x53, 0x54, 0x55, 0x58, 0x5B, 0x5D, 0x8A, 0x93,
                                       0xA1, 0xA2, 0xA6, 0xA7, 0xAA, 0xAE, 0xB6, 0xBB, 0xBF};
  for (uint8_t c : kReadSafe)
    if (c == opcode) return true;
  if (!writable) return false;
  for (uint8_t c : kWriteSafe)
    if (c == opcode) return true;
  return false;
}

bool IsReadCommand(uint8_t opcode) {
  return opcode == 0xBE || opcode == 0x28 || opcode == 0xD4 || opcode == 0xD8;
}

const char* DirectionName(int direction) {
  switch (direction) {
    case SG_DXFER_NONE:
      return "none";
    case SG_DXFER_TO_DEV:
      return "to-dev";
    case SG_DXFER_FROM_DEV:
      return "from-dev";
    case SG_DXFER_TO_FROM_DEV:
      return "to-from-dev";
    default:
      return "unknown";
  }
}

// Fixed-format sense (0x70) in the format the drive is set to deliver; returns its length.
size_t SenseBytes(const ShimDrive& shim, const uint8_t* fixed, uint8_t* out) {
  if (shim.senseFormat == SenseFormat::Fixed) {
    std::memcpy(out, fixed, sim::kFixedSenseBytes);
    return sim::kFixedSenseBytes;
  }
  // Descriptor format: key, ASC and ASCQ in bytes 1 to 3, no descriptors.
  std::memset(out, 0, kDescriptorSenseBytes);
  out[0] = 0x72;
  out[1] = fixed[2] & 0x0F;
  out[2] = fixed[12];
  out[3] = fixed[13];
  return kDescriptorSenseBytes;
}

}  // namespace

int AnswerSgIo(const char* device, int fd, void* header) {
  auto* h = static_cast<sg_io_hdr_t*>(header);
  if (h == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (h->interface_id != 'S' || h->cmd_len == 0 || h->cmd_len > kMaxCdbBytes ||
      h->cmdp == nullptr || h->iovec_count != 0 ||
      (h->dxfer_direction != SG_DXFER_NONE && h->dxfer_len > 0 && h->dxferp == nullptr)) {
    Log("SG_IO %s fd=%d interface=%c cmd_len=%u iovec_count=%u -> EINVAL", device, fd,
        h->interface_id > ' ' ? h->interface_id : '?', h->cmd_len, h->iovec_count);
    errno = EINVAL;
    return -1;
  }
  ShimDrive& shim = TheDrive();
  std::lock_guard<std::mutex> guard(shim.lock);
  const int mode = fcntl(fd, F_GETFL);
  const bool writable = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
  if (!shim.privileged && !Allowed(h->cmdp[0], writable)) {
    Log("SG_IO %s fd=%d cdb=%s opened %s -> EPERM", device, fd, Hex(h->cmdp, h->cmd_len).c_str(),
        writable ? "for writing" : "read-only");
    errno = EPERM;
    return -1;
  }
  const uint8_t* cdb = h->cmdp;
  const bool dataIn =
      h->dxfer_direction == SG_DXFER_FROM_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV;
  auto* data = static_cast<uint8_t*>(h->dxferp);
  const uint32_t room = dataIn ? h->dxfer_len : 0;

  h->status = 0;
  h->masked_status = 0;
  h->msg_status = 0;
  h->host_status = 0;
  h->driver_status = 0;
  h->sb_len_wr = 0;
  // The residue counts the data-in bytes that did not come; data out goes whole, and a
  // command without data has none to miss.
  h->resid = dataIn ? static_cast<int>(h->dxfer_len) : 0;
  h->duration = 1;
  h->info = SG_INFO_OK;

  if (IsReadCommand(cdb[0]) && shim.NextReadLost()) {
    h->host_status = kHostError;
    h->info = SG_INFO_CHECK;
    Log("SG_IO %s fd=%d cdb=%s dir=%s len=%u -> host=%02X", device, fd,
        Hex(cdb, h->cmd_len).c_str(), DirectionName(h->dxfer_direction), h->dxfer_len,
        h->host_status);
    return 0;
  }

  const sim::CommandResult result =
      shim.drive.Execute(cdb, h->cmd_len, room ? data : nullptr, room);
  h->status = result.status;
  h->masked_status = static_cast<unsigned char>((result.status >> 1) & 0x7F);
  if (dataIn)
    h->resid = static_cast<int>(h->dxfer_len - std::min(result.transferred, h->dxfer_len));
  uint8_t sense[sim::kFixedSenseBytes] = {};
  size_t senseLength = 0;
  if (result.status != sim::kStatusGood) {
    h->info = SG_INFO_CHECK;
    senseLength = SenseBytes(shim, result.sense, sense);
    const size_t n = std::min<size_t>(senseLength, h->mx_sb_len);
    if (n > 0 && h->sbp != nullptr) {
      std::memcpy(h->sbp, sense, n);
      h->sb_len_wr = static_cast<unsigned char>(n);
      h->driver_status = kDriverSense;
    }
  }
  Log("SG_IO %s fd=%d cdb=%s dir=%s len=%u timeout=%u -> status=%02X resid=%d sense=%s", device, fd,
      Hex(cdb, h->cmd_len).c_str(), DirectionName(h->dxfer_direction), h->dxfer_len, h->timeout,
      h->status, h->resid, senseLength ? Hex(sense, senseLength).c_str() : "-");
  return 0;
}

}  // namespace cdar_shim
