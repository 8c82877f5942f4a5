/*
 * Keeps delivered sectors in a list ordered by when they will be dropped, with a map from LBA to
 * list node for lookup. Both must change together: each node has one map entry pointing at it.
 * Settings come with each call, so a changed capacity takes effect at the next Fill that adds a
 * sector.
 */
#include "sim/sector_cache.h"

#include <iterator>
#include <utility>

namespace cdareader::sim {
namespace {

// Slots a cache of these settings holds: None holds the read-ahead alone.
size_t Capacity(const DriveCache& settings) {
  return settings.kind == CacheKind::None ? settings.readAhead : settings.sectors;
}

}  // namespace

SectorCache::SectorCache(const SectorCache& other) : order_(other.order_) {
  // The other map's iterators point into the other list, so the map is rebuilt over the copied
  // nodes.
  for (auto it = order_.begin(); it != order_.end(); ++it) where_[it->first] = it;
}

SectorCache& SectorCache::operator=(const SectorCache& other) {
  if (this != &other) {
    // Copying first leaves this cache intact if an allocation throws; moving the list keeps its
    // node iterators valid.
    SectorCache copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const DeliveredSector* SectorCache::Find(int64_t lba) const {
  const auto it = where_.find(lba);
  return it == where_.end() ? nullptr : &it->second->second;
}

void SectorCache::Served(const DriveCache& settings, int64_t lba) {
  if (settings.kind != CacheKind::Recent) return;
  const auto it = where_.find(lba);
  // Splicing relinks the node without copying the sector, and its iterator in where_ stays valid.
  if (it != where_.end()) order_.splice(order_.end(), order_, it->second);
}

void SectorCache::Missed(const DriveCache& settings) {
  if (settings.kind == CacheKind::Segment) Clear();
}

void SectorCache::DiscRead(const DriveCache& settings) {
  if (settings.kind == CacheKind::None) Clear();
}

void SectorCache::Fill(const DriveCache& settings, int64_t lba, const DeliveredSector& sector,
                       bool readAhead) {
  if (settings.kind == CacheKind::None && !readAhead) return;
  const size_t capacity = Capacity(settings);
  if (capacity == 0) return;
  const auto it = where_.find(lba);
  if (it != where_.end()) {
    it->second->second = sector;
    order_.splice(order_.end(), order_, it->second);
    return;
  }
  // After a cut from 10 slots to 8, two go here and the third oldest is reused below.
  while (order_.size() > capacity) {  // the settings shrank
    where_.erase(order_.front().first);
    order_.pop_front();
  }
  if (order_.size() == capacity) {
    // Full: the slot dropped next takes the new sector, its node reused.
    where_.erase(order_.front().first);
    order_.front() = {lba, sector};
    order_.splice(order_.end(), order_, order_.begin());
  } else {
    order_.emplace_back(lba, sector);
  }
  where_[lba] = std::prev(order_.end());
}

void SectorCache::Clear() {
  order_.clear();
  where_.clear();
}

std::vector<int64_t> SectorCache::Lbas() const {
  std::vector<int64_t> lbas;
  lbas.reserve(order_.size());
  for (const auto& slot : order_) lbas.push_back(slot.first);
  return lbas;
}

}  // namespace cdareader::sim
