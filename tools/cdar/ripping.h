// What every command of cdar writes the same way: lengths and addresses, checksums, and the
// host buffer that reads are made with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cdar {

constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSectorsPerSecond = 75;

// Sectors as "mm:ss.ff" at 75 frames a second; minutes grow past 99 when they must.
std::string FormatMsf(uint64_t sectors);
// A CRC32 or an AccurateRip checksum as 8 hexadecimal digits, upper case.
std::string FormatCrc(uint32_t crc);
// Where a sector lies, by address and within its track: "LBA 1234 (00:16.34 in the track)";
// one before the track, "LBA 0 (00:20.00 before the track)".
std::string FormatPlace(uint32_t lba, uint32_t trackStartLba);
// A stretch of sectors as times in its track, from its first sector's start to its last
// sector's end: "01:23.45-01:23.50".
std::string FormatStretch(uint32_t lba, uint32_t sectors, uint32_t trackStartLba);

// Host buffer for ReadAudio: about a second of audio, a whole number of reads of
// newSectors each so that no read is cut short at the buffer's end.
uint32_t BufferSectors(uint32_t newSectors);

// Takes the audio as it is delivered; false with a message when it cannot.
using AudioSink = std::function<bool(const uint8_t* data, size_t count, std::string& error)>;

}  // namespace cdar
