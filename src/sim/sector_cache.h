// The sector slots a simulated drive holds in its cache, each as it was delivered, in the
// order they go: the slot dropped next first. The drive decides what is read; this store
// keeps what the cache settings (DriveCache) say a real drive of that kind would keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/drive_faults.h"
#include "sim/sector_faults.h"

namespace cdareader::sim {

class SectorCache {
 public:
  SectorCache() = default;
  // A copy holds the same slots in the same order (its index points into its own list).
  SectorCache(const SectorCache& other);
  SectorCache& operator=(const SectorCache& other);
  SectorCache(SectorCache&&) = default;
  SectorCache& operator=(SectorCache&&) = default;

  // The slot of lba, or null.
  const DeliveredSector* Find(int64_t lba) const;
  // A read served lba from the cache: a Recent cache keeps it longest now.
  void Served(const DriveCache& settings, int64_t lba);
  // A read whose first sector is not held goes to the disc: a Segment is emptied.
  void Missed(const DriveCache& settings);
  // A read from the disc begins: the buffer of None is emptied for its read-ahead.
  void DiscRead(const DriveCache& settings);
  // A sector read from the disc, delivered or read ahead: held as the settings say, the slot
  // dropped first (least recently filled or served) going when the cache is full.
  void Fill(const DriveCache& settings, int64_t lba, const DeliveredSector& sector, bool readAhead);
  void Clear();

  size_t size() const { return order_.size(); }
  // The LBAs held, the slot dropped next first.
  std::vector<int64_t> Lbas() const;

 private:
  using Slots = std::list<std::pair<int64_t, DeliveredSector>>;
  Slots order_;  // front: dropped next
  std::unordered_map<int64_t, Slots::iterator> where_;
};

}  // namespace cdareader::sim
