// The floors a ripper of a disc image is measured against (bench/compare runs them under GNU
// time beside the rippers):
//
//   rip_floor copy IMAGE.bin OUTDIR LENGTHS [--piece SECTORS] [--checksums]
//       reads the image with read() and writes one WAV file per track (LENGTHS: the tracks'
//       sectors, comma-separated) with write(), in pieces of SECTORS (default 75): the bytes
//       a ripper must move, nothing else. --checksums also takes each track's CRC32 and
//       AccurateRip v1 and v2 in one pass over each piece, with the fastest code this build
//       and processor have (cdar's own), and prints them.
//   rip_floor read IMAGE.bin OFFSET [--piece SECTORS]
//       reads the whole image with read() into a buffer that starts OFFSET bytes into a
//       page, and throws it away: how much the copy from the kernel costs at that alignment.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checksums.h"

namespace {

constexpr size_t kSector = 2352;
constexpr size_t kPage = 4096;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "rip_floor: %s\n", what.c_str());
  std::exit(1);
}

// Reads exactly count bytes, or fails.
void ReadAll(int fd, uint8_t* out, size_t count) {
  while (count > 0) {
    const ssize_t got = read(fd, out, count);
    if (got <= 0) Fail("the image ended early");
    out += got;
    count -= static_cast<size_t>(got);
  }
}

void WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t put = write(fd, data, count);
    if (put <= 0) Fail("a write failed");
    data += put;
    count -= static_cast<size_t>(put);
  }
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a WAV file of 16-bit stereo PCM at 44,100 Hz.
void WavHeader(uint8_t* h, uint32_t dataBytes) {
  std::memcpy(
      h, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data",
      40);
  PutLe32(h + 4, 36 + dataBytes);
  PutLe32(h + 40, dataBytes);
}

std::vector<uint32_t> Lengths(const char* text) {
  std::vector<uint32_t> lengths;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    lengths.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    if (end == p) Fail(std::string("bad track lengths: ") + text);
    p = *end == ',' ? end + 1 : end;
  }
  return lengths;
}

int Copy(const char* image, const std::string& folder, const std::vector<uint32_t>& lengths,
         size_t pieceSectors, bool checksums) {
  const int in = open(image, O_RDONLY);
  if (in < 0) Fail(std::string("cannot open ") + image);
  std::vector<uint8_t> piece(pieceSectors * kSector);
  for (size_t t = 0; t < lengths.size(); ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "/track%02zu.wav", t + 1);
    const int out = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) Fail("cannot write in " + folder);
    const uint64_t bytes = uint64_t{lengths[t]} * kSector;
    uint8_t header[44];
    WavHeader(header, static_cast<uint32_t>(bytes));
    WriteAll(out, header, sizeof header);
    cdar::TrackPlace place;
    place.samples = lengths[t] * 588;
    place.firstAudioTrack = t == 0;
    place.lastAudioTrack = t + 1 == lengths.size();
    cdar::TrackChecksums sums(place);
    for (uint64_t done = 0; done < bytes;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - done));
      ReadAll(in, piece.data(), n);
      if (checksums) sums.Update(piece.data(), n);
      WriteAll(out, piece.data(), n);
      done += n;
    }
    close(out);
    if (checksums)
      std::printf("track %02zu  CRC32 %08X  AccurateRip v1 %08X  v2 %08X\n", t + 1, sums.Crc32(),
                  sums.AccurateRipV1(), sums.AccurateRipV2());
  }
  close(in);
  return 0;
}

int ReadAt(const char* image, size_t offset, size_t pieceSectors) {
  const int in = open(image, O_RDONLY);
  if (in < 0) Fail(std::string("cannot open ") + image);
  const size_t bytes = pieceSectors * kSector;
  void* block = nullptr;
  if (posix_memalign(&block, kPage, bytes + 2 * kPage) != 0) Fail("out of memory");
  uint8_t* buffer = static_cast<uint8_t*>(block) + offset % kPage;
  uint64_t total = 0;
  for (ssize_t got; (got = read(in, buffer, bytes)) > 0;) total += static_cast<uint64_t>(got);
  close(in);
  std::free(block);
  std::printf("%llu bytes\n", static_cast<unsigned long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: rip_floor copy IMAGE.bin OUTDIR LENGTHS [--piece SECTORS] [--checksums]\n"
      "       rip_floor read IMAGE.bin OFFSET [--piece SECTORS]";
  if (argc < 4) Fail(usage);
  const std::string mode = argv[1];
  size_t piece = 75;
  bool checksums = false;
  for (int i = mode == "copy" ? 5 : 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--piece" && i + 1 < argc) {
      piece = std::strtoul(argv[++i], nullptr, 10);
    } else if (option == "--checksums") {
      checksums = true;
    } else {
      Fail(usage);
    }
  }
  if (piece == 0) Fail("--piece needs at least one sector");
  if (mode == "copy" && argc >= 5)
    return Copy(argv[2], argv[3], Lengths(argv[4]), piece, checksums);
  if (mode == "read") return ReadAt(argv[2], std::strtoul(argv[3], nullptr, 10), piece);
  Fail(usage);
}
