// A sector slot as a simulated drive delivers it: the disc's bytes at the read's start error,
// the wrong bytes laid over them where it read badly, and the C2 error pointers that flag
// them. The wrong bytes of transient corruption and of damaged stretches are drawn here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/drive_faults.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {

// C2 error pointers: one bit per audio byte, byte k's bit 7 flagging audio byte 8k and bit 0
// audio byte 8k + 7.
constexpr uint32_t kC2Bytes = kSimSectorBytes / 8;  // 294
// The C2 bits followed by the block error byte (the OR of the 294) and a pad byte.
constexpr uint32_t kC2BlockBytes = kC2Bytes + 2;  // 296

struct DeliveredSector {
  int32_t startError = 0;  // of the read from the disc that delivered it
  bool corrupted = false;  // transient corruption changed some of its bytes
  bool damaged = false;    // a damaged stretch changed some of its bytes
  std::array<uint8_t, kSimSectorBytes> audio{};
  std::array<uint8_t, kC2Bytes> c2{};

  bool wrong() const { return corrupted || damaged; }
  bool flagged() const;  // some C2 bit is set
};

// A uniform draw from [0, 1).
double UnitDraw(std::mt19937_64& random);

// The changes a read lays over a sector's bytes: a nonzero byte at i is XORed into byte i.
// Changes that meet at a byte never cancel out.
class WrongBytes {
 public:
  WrongBytes() { changes_.fill(0); }
  // 1 to 4 bytes at random places: transient corruption.
  void Scatter(std::mt19937_64& random);
  // A run of 1 to 64 bytes at a random place: a read of a damaged sector.
  void Burst(std::mt19937_64& random);
  // Lays the changes over sector.audio, and sets its C2 bits for them when flag is true.
  void ApplyTo(DeliveredSector& sector, bool flag) const;

 private:
  void Change(size_t at, uint8_t value);
  std::array<uint8_t, kSimSectorBytes> changes_;
};

// The damaged stretch that holds lba, or null.
const DamageStretch* StretchOf(const std::vector<DamageStretch>& damage, int64_t lba);

// Whether lba is one of the stretch's sectors that are never read right: a share rate / 4 of
// them, chosen by the seed and the address alone, so the same ones on every read.
bool NeverReadRight(uint64_t seed, int64_t lba, double rate);

}  // namespace cdareader::sim
