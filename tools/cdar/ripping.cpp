/*
 * Turns sector counts, disc addresses and checksums into cdar's text, and works out how many
 * sectors one read buffer holds.
 */
#include "ripping.h"

#include <cstdio>

namespace cdar {

std::string FormatMsf(uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02u.%02u",
                static_cast<unsigned long long>(sectors / (60 * kSectorsPerSecond)),
                static_cast<unsigned>(sectors / kSectorsPerSecond % 60),
                static_cast<unsigned>(sectors % kSectorsPerSecond));
  return text;
}

std::string FormatCrc(uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
  return text;
}

std::string FormatPlace(uint32_t lba, uint32_t trackStartLba) {
  // A stream that goes on from an earlier track began before this one.
  if (lba < trackStartLba)
    return "LBA " + std::to_string(lba) + " (" + FormatMsf(trackStartLba - lba) +
           " before the track)";
  return "LBA " + std::to_string(lba) + " (" + FormatMsf(lba - trackStartLba) + " in the track)";
}

// A stretch that begins before the track is shown from 00:00.00 with its full length, because the
// unsigned difference would wrap.
std::string FormatStretch(uint32_t lba, uint32_t sectors, uint32_t trackStartLba) {
  const uint32_t into = lba >= trackStartLba ? lba - trackStartLba : 0;
  return FormatMsf(into) + "-" + FormatMsf(into + sectors);
}

// With 26 sectors a read, 75 / 26 gives 2 reads and so 52 sectors; from 75 up, the buffer holds
// one read. Zero gets a plain second and never reaches the division.
uint32_t BufferSectors(uint32_t newSectors) {
  if (newSectors == 0) return kSectorsPerSecond;
  return newSectors * (newSectors >= kSectorsPerSecond ? 1 : kSectorsPerSecond / newSectors);
}

}  // namespace cdar
