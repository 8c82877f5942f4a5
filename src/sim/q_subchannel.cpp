/*
 * Builds the Q frame of a sector from the layout of the virtual disc. QFrameOf finds the owning
 * track, picks the catalogue number, the ISRC or the position by the sector's place in its
 * hundred, and closes the frame with the CRC. QPositionOf works out the position, which position
 * frames encode and the drive also asks for directly. SpreadOverPw turns a finished frame into raw
 * sub-channel bytes. No state is kept, so the same disc and LBA give the same frame.
 */
#include "sim/q_subchannel.h"

#include <algorithm>

namespace cdareader::sim {
namespace {

constexpr uint32_t kFramesBeforeLba0 = 150;
constexpr int64_t kCatalogueFrame = 50;  // of every 100
constexpr int64_t kIsrcFrame = 75;

// One decimal digit per nibble: 42 becomes 0x42. The value must be below 100 to fit.
uint8_t Bcd(uint32_t value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }

void PutMsf(uint8_t* out, uint32_t frames) {
  out[0] = Bcd(frames / kFramesPerMinute % 100);
  out[1] = Bcd(frames / kFramesPerSecond % 60);
  out[2] = Bcd(frames % kFramesPerSecond);
}

// The track whose span from its INDEX 00 on holds lba: the first track holds everything
// before its INDEX 01.
const VirtualTrack& OwnerOf(const VirtualDisc& disc, int64_t lba) {
  const std::vector<VirtualTrack>& tracks = disc.tracks();
  size_t owner = 0;
  // The last track whose pregap has begun wins, which relies on the tracks being in ascending
  // order.
  for (size_t i = 1; i < tracks.size(); ++i)
    if (lba >= int64_t{tracks[i].pregapStart}) owner = i;
  return tracks[owner];
}

// Whether lba is the first sector of one of the track's indexes.
bool StartsIndex(const VirtualTrack& track, int64_t lba) {
  if (lba == int64_t{track.pregapStart} || lba == int64_t{track.start}) return true;
  return std::find(track.indexes.begin(), track.indexes.end(), lba) != track.indexes.end();
}

// ISRC characters in the 6-bit code of the Q sub-channel: digits 0-9, letters from 17 on.
uint8_t IsrcCode(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 17);
  return 0;
}

}  // namespace

uint16_t QFrameCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  // Inverted at the end, so ten zero bytes give 0xFFFF rather than 0.
  return static_cast<uint16_t>(~crc);
}

QPosition QPositionOf(const VirtualDisc& disc, int64_t lba) {
  const VirtualTrack& track = OwnerOf(disc, lba);
  QPosition position;
  position.track = track.number;
  // A negative qControl means the track has no separate Q value and its ordinary control is used.
  position.control = static_cast<uint8_t>(track.qControl >= 0 ? track.qControl : track.control);
  if (lba < int64_t{track.start}) {
    position.index = 0;
    position.relative = static_cast<uint32_t>(int64_t{track.start} - lba);
  } else {
    // The indexes list holds the starts after INDEX 01. With start 1000 and indexes {1500}, LBA
    // 990 is index 0 with relative 10, and LBA 1500 is index 2 with relative 500.
    position.index = static_cast<uint8_t>(
        1 + std::count_if(track.indexes.begin(), track.indexes.end(),
                          [&](uint32_t start) { return int64_t{start} <= lba; }));
    position.relative = static_cast<uint32_t>(lba - int64_t{track.start});
  }
  return position;
}

QFrame QFrameOf(const VirtualDisc& disc, int64_t lba) {
  QFrame q = {};
  const VirtualTrack& track = OwnerOf(disc, lba);
  // Sectors more than 150 before LBA 0 have no disc time and show 00:00:00.
  const uint32_t absolute = static_cast<uint32_t>(std::max<int64_t>(0, lba + kFramesBeforeLba0));
  // C++ keeps the sign in %, so negative LBAs are shifted into 0 to 99: -25 gives 75.
  const int64_t frame = (lba % 100 + 100) % 100;
  const bool inTrack = lba >= int64_t{track.start};
  const uint8_t control =
      static_cast<uint8_t>((track.qControl >= 0 ? track.qControl : track.control) << 4);
  if (frame == kCatalogueFrame && !disc.mcn().empty() && !StartsIndex(track, lba)) {
    q[0] = control | 2;
    for (size_t i = 0; i < 13 && i < disc.mcn().size(); ++i) {
      const uint8_t digit = static_cast<uint8_t>(disc.mcn()[i] - '0');
      // Two digits per byte, the even one high: 13 digits fill q[1] to q[6] and the high half of
      // q[7].
      q[1 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    // Only the frame part of the disc time is carried here, since the digits take the place of the
    // rest.
    q[9] = Bcd(absolute % kFramesPerSecond);
  } else if (frame == kIsrcFrame && inTrack && track.isrc.size() == 12 &&
             !StartsIndex(track, lba)) {
    q[0] = control | 3;
    // Five characters of 6 bits, two zero bits, then seven digits of 4 bits and four zero bits.
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = bits << 6 | IsrcCode(track.isrc[i]);
    bits <<= 2;
    for (int i = 5; i < 12; ++i) bits = bits << 4 | static_cast<uint64_t>(track.isrc[i] - '0');
    bits <<= 4;
    // The fields add up to 30 + 2 + 28 + 4 = 64 bits, which go out high byte first into q[1] to
    // q[8].
    for (int i = 0; i < 8; ++i) q[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    q[9] = Bcd(absolute % kFramesPerSecond);
  } else {
    const QPosition position = QPositionOf(disc, lba);
    q[0] = control | 1;
    q[1] = Bcd(position.track);
    q[2] = Bcd(position.index);
    PutMsf(&q[3], position.relative);
    q[6] = 0;
    PutMsf(&q[7], absolute);
  }
  // Must come last, as it covers all ten bytes set above.
  const uint16_t crc = QFrameCrc(q.data(), 10);
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc);
  return q;
}

void SpreadOverPw(const QFrame& frame, bool pause, uint8_t* out) {
  for (size_t i = 0; i < kRawPwBytes; ++i) {
    // Byte 0 takes bit 7 of frame[0], and byte 95 takes bit 0 of frame[11].
    const bool q = (frame[i / 8] >> (7 - i % 8) & 1) != 0;
    out[i] = static_cast<uint8_t>((pause ? 0x80 : 0) | (q ? 0x40 : 0));
  }
}

}  // namespace cdareader::sim
