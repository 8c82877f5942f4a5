/*
 * Draws the wrong bytes that simulated read faults lay over a sector. Scatter and Burst collect
 * XOR values in a WrongBytes, and ApplyTo then lays them over the audio and, if asked, the C2
 * bits. These draws advance the caller's generator, while NeverReadRight uses a hash and leaves no
 * trace.
 */
#include "sim/sector_faults.h"

#include <algorithm>

namespace cdareader::sim {
namespace {

constexpr uint32_t kMostScatteredBytes = 4;
constexpr uint32_t kMostBurstBytes = 64;

// SplitMix64's finaliser: a well-mixed 64-bit value of its input.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Gives 1 to 255, since XOR with 0 would change nothing.
uint8_t NonzeroByte(std::mt19937_64& random) { return static_cast<uint8_t>(1 + random() % 255); }

}  // namespace

bool DeliveredSector::flagged() const {
  return std::any_of(c2.begin(), c2.end(), [](uint8_t b) { return b != 0; });
}

double UnitDraw(std::mt19937_64& random) {
  // The top 53 bits fit a double exactly, so the result stays below 1.
  return double(random() >> 11) / double(uint64_t{1} << 53);
}

void WrongBytes::Change(size_t at, uint8_t value) {
  const uint8_t combined = changes_[at] ^ value;
  // Equal values would cancel: 0x5A over 0x5A gives 0, so 0x5A is kept.
  changes_[at] = combined != 0 ? combined : value;
}

void WrongBytes::Scatter(std::mt19937_64& random) {
  const uint32_t count = 1 + static_cast<uint32_t>(random() % kMostScatteredBytes);
  size_t places[kMostScatteredBytes];
  for (uint32_t i = 0; i < count; ++i) {
    // Distinct places, so that exactly count bytes change.
    size_t at = 0;
    do at = static_cast<size_t>(random() % kSimSectorBytes);
    while (std::find(places, places + i, at) != places + i);
    places[i] = at;
    Change(at, NonzeroByte(random));
  }
}

void WrongBytes::Burst(std::mt19937_64& random) {
  const size_t length = 1 + static_cast<size_t>(random() % kMostBurstBytes);
  // The range of starts keeps the whole run inside the sector.
  const size_t start = static_cast<size_t>(random() % (kSimSectorBytes - length + 1));
  for (size_t i = start; i < start + length; ++i) Change(i, NonzeroByte(random));
}

void WrongBytes::ApplyTo(DeliveredSector& sector, bool flag) const {
  for (size_t i = 0; i < kSimSectorBytes; ++i) {
    if (changes_[i] == 0) continue;
    sector.audio[i] ^= changes_[i];
    // Audio byte 10 sets 0x20 in c2[1].
    if (flag) sector.c2[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
  }
}

const DamageStretch* StretchOf(const std::vector<DamageStretch>& damage, int64_t lba) {
  for (const DamageStretch& stretch : damage)
    if (lba >= int64_t{stretch.firstLba} && lba <= int64_t{stretch.lastLba}) return &stretch;
  return nullptr;
}

bool NeverReadRight(uint64_t seed, int64_t lba, double rate) {
  const uint64_t draw = Mix(seed ^ Mix(static_cast<uint64_t>(lba)));
  // A rate of 0.8 makes about one sector in five permanently bad.
  return double(draw >> 11) / double(uint64_t{1} << 53) < rate / 4;
}

}  // namespace cdareader::sim
