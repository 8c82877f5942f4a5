// SHA-1 of a byte stream taken piece by piece, for the MusicBrainz disc ID.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cdar {

class Sha1 {
 public:
  using Digest = std::array<uint8_t, 20>;

  Sha1();
  void Update(const uint8_t* data, size_t count);
  // Pads the message and returns its digest; the object then starts over.
  Digest Final();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 5> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};

}  // namespace cdar
