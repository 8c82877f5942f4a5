// SHA-256 of a byte stream taken piece by piece, for the line that seals the rip log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cdar {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  void Update(const uint8_t* data, size_t count);
  // Pads the message and returns its digest; the object then starts over.
  Digest Final();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingBytes_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of text as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string Sha256Hex(const std::string& text);

}  // namespace cdar
