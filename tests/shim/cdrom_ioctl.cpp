/*
 * Turns table of contents requests into READ TOC commands on the simulated drive and unpacks the
 * raw reply into the caller's structure. A caller asks IsCdromIoctl first, because
 * AnswerCdromIoctl treats whatever is neither CDROMSTOP nor CDROMREADTOCHDR as CDROMREADTOCENTRY.
 * Both reads go through ReadToc while the shared drive's lock is held, and failures come back as
 * -1 with errno set.
 */
#include "cdrom_ioctl.h"

#include <linux/cdrom.h>

#include <cerrno>
#include <cstring>

#include "shim_drive.h"
#include "shim_log.h"

namespace cdar_shim {
namespace {

namespace sim = cdareader::sim;

constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kReplyBytes = 12;  // a header and one descriptor
// LBA 0 lies at MSF 00:02:00, and 2 seconds of 75 frames are 150.
constexpr uint32_t kPregapFrames = 150;

// READ TOC format 0 from a track (0xAA: the lead-out), addresses in MSF form or as LBAs.
bool ReadToc(ShimDrive& shim, uint8_t track, bool msf, uint8_t* reply, int& error) {
  uint8_t cdb[10] = {
      0x43, static_cast<uint8_t>(msf ? 0x02 : 0x00), 0, 0, 0, 0, track, 0, kReplyBytes, 0};
  // Bytes that a short reply leaves unwritten then read as zero, not as stack contents.
  std::memset(reply, 0, kReplyBytes);
  const sim::CommandResult result = shim.drive.Execute(cdb, sizeof cdb, reply, kReplyBytes);
  // Four bytes complete the header; the entry request checks the descriptor itself.
  if (result.status == sim::kStatusGood && result.transferred >= 4) return true;
  error = (result.sense[2] & 0x0F) == kNotReady ? ENOMEDIUM : EIO;
  return false;
}

const char* ErrorName(int error) { return error == ENOMEDIUM ? "ENOMEDIUM" : "EIO"; }

}  // namespace

bool IsCdromIoctl(unsigned long request) {
  return request == CDROMREADTOCHDR || request == CDROMREADTOCENTRY || request == CDROMSTOP;
}

int AnswerCdromIoctl(const char* device, int fd, unsigned long request, void* argument) {
  // Answered before the null check because a stop carries no argument.
  if (request == CDROMSTOP) {
    Log("CDROMSTOP %s fd=%d -> 0", device, fd);
    return 0;
  }
  if (argument == nullptr) {
    errno = EFAULT;
    return -1;
  }
  ShimDrive& shim = TheDrive();
  std::lock_guard<std::mutex> guard(shim.lock);
  uint8_t reply[kReplyBytes];
  int error = 0;
  if (request == CDROMREADTOCHDR) {
    auto* header = static_cast<cdrom_tochdr*>(argument);
    if (!ReadToc(shim, 0, false, reply, error)) {
      Log("CDROMREADTOCHDR %s fd=%d -> %s", device, fd, ErrorName(error));
      errno = error;
      return -1;
    }
    header->cdth_trk0 = reply[2];
    header->cdth_trk1 = reply[3];
    Log("CDROMREADTOCHDR %s fd=%d -> first=%u last=%u", device, fd, header->cdth_trk0,
        header->cdth_trk1);
    return 0;
  }

  auto* entry = static_cast<cdrom_tocentry*>(argument);
  const uint8_t track = entry->cdte_track;
  const bool lba = entry->cdte_format == CDROM_LBA;
  if (!lba && entry->cdte_format != CDROM_MSF) {
    Log("CDROMREADTOCENTRY %s fd=%d track=%u format=%u -> EINVAL", device, fd, track,
        entry->cdte_format);
    errno = EINVAL;
    return -1;
  }
  // The driver asks for MSF addresses and converts them to the form the caller wants.
  if (!ReadToc(shim, track, true, reply, error) || reply[6] != track) {
    // error is still 0 when the command succeeded but the descriptor names another track.
    if (error == 0) error = EIO;
    Log("CDROMREADTOCENTRY %s fd=%d track=%u -> %s", device, fd, track, ErrorName(error));
    errno = error;
    return -1;
  }
  // One byte holds both fields: 0x14 gives control 4, a data track, and ADR 1.
  entry->cdte_ctrl = reply[5] & 0x0F;
  entry->cdte_adr = reply[5] >> 4;
  entry->cdte_datamode = (entry->cdte_ctrl & CDROM_DATA_TRACK) ? 1 : 0;
  const uint8_t m = reply[9], s = reply[10], f = reply[11];
  if (lba) {
    // The sum becomes signed before the subtraction, so addresses below 00:02:00 come out
    // negative: 00:00:00 gives -150, 01:00:00 gives 4500 - 150 = 4350.
    entry->cdte_addr.lba = static_cast<int>((m * 60u + s) * 75u + f) - int{kPregapFrames};
    Log("CDROMREADTOCENTRY %s fd=%d track=%u format=lba -> ctrl=%u adr=%u lba=%d", device, fd,
        track, entry->cdte_ctrl, entry->cdte_adr, entry->cdte_addr.lba);
  } else {
    entry->cdte_addr.msf.minute = m;
    entry->cdte_addr.msf.second = s;
    entry->cdte_addr.msf.frame = f;
    Log("CDROMREADTOCENTRY %s fd=%d track=%u format=msf -> ctrl=%u adr=%u msf=%02u:%02u:%02u",
        device, fd, track, entry->cdte_ctrl, entry->cdte_adr, m, s, f);
  }
  entry->cdte_format = lba ? CDROM_LBA : CDROM_MSF;
  return 0;
}

}  // namespace cdar_shim
