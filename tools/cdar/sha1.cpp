/*
 * Computes SHA-1 over bytes that arrive in pieces of any size. Update passes whole 64-byte blocks
 * to Block straight from the caller's memory and gathers shorter pieces in pending_, while Block
 * folds each block into state_. Final sends its padding through Update as well, then puts the
 * object back to its initial state for the next message.
 */
#include "sha1.h"

#include <algorithm>

namespace cdar {
namespace {

constexpr std::array<uint32_t, 5> kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                                   0x10325476u, 0xC3D2E1F0u};

// bits must lie between 1 and 31, since 0 would shift by the full 32, which is undefined.
uint32_t Rotate(uint32_t x, int bits) { return x << bits | x >> (32 - bits); }

}  // namespace

Sha1::Sha1() : state_(kInitialState) {}

// One 64-byte block: the 80 rounds over the message schedule, words read big-endian.
void Sha1::Block(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
    // The values move on from e down to a, so each is copied before it is overwritten.
    e = d;
    d = c;
    c = Rotate(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::Update(const uint8_t* data, size_t count) {
  totalBytes_ += count;
  while (count > 0) {
    // A block may skip the buffer only while nothing is pending, or it would be hashed ahead of
    // earlier bytes.
    if (pendingBytes_ == 0 && count >= 64) {
      Block(data);
      data += 64;
      count -= 64;
      continue;
    }
    const size_t take = std::min(count, 64 - pendingBytes_);
    std::copy(data, data + take, pending_.begin() + pendingBytes_);
    pendingBytes_ += take;
    data += take;
    count -= take;
    if (pendingBytes_ == 64) {
      Block(pending_.data());
      pendingBytes_ = 0;
    }
  }
}

// The message is followed by one 1 bit, zeros up to 8 bytes short of a block's end, and its
// length in bits as a big-endian 64-bit number.
Sha1::Digest Sha1::Final() {
  // Taken first, because the padding below goes through Update and raises totalBytes_ too.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t one = 0x80;
  Update(&one, 1);
  // The padding may need a second block: a 60-byte message has 61 bytes pending after 0x80, so 3
  // zeros complete that block and 56 more lead up to the length.
  const uint8_t zero = 0;
  while (pendingBytes_ != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(length, 8);
  Digest digest;
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  state_ = kInitialState;
  pendingBytes_ = 0;
  totalBytes_ = 0;
  return digest;
}

}  // namespace cdar
