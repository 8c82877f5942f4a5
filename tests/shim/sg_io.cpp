#include "sg_io.h"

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
