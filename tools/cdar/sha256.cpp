/*
 * Computes SHA-256 over a byte stream and, for a whole string, its hexadecimal form. Update cuts
 * the stream into 64-byte blocks, holding an incomplete one in pending_ between calls, and Block
 * mixes each into the eight words of state_. Final closes the message by feeding padding and
 * length through Update, reads the digest out of state_ and resets the object. Sha256Hex runs that
 * whole sequence on an object of its own.
 */
#include "sha256.h"

#include <algorithm>

namespace cdar {
namespace {

constexpr std::array<uint32_t, 8> kInitialState = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u,
                                                   0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu,
                                                   0x1F83D9ABu, 0x5BE0CD19u};

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr uint32_t kRoundConstants[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u,
    0xAB1C5ED5u, 0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu,
    0x9BDC06A7u, 0xC19BF174u, 0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu,
    0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu, 0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u,
    0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u, 0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu,
    0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u, 0xA2BFE8A1u, 0xA81A664Bu,
    0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u, 0x19A4C116u,
    0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u,
    0xC67178F2u,
};

// bits has to stay within 1 to 31; at 0 the left shift would be by 32, which is undefined.
uint32_t RotateRight(uint32_t x, int bits) { return x >> bits | x << (32 - bits); }

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

// One 64-byte block: the message schedule of 64 words (read big-endian), then 64 rounds.
void Sha256::Block(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    // The last term is a shift and not a rotation: its low bits drop out. The sums here and in the
    // rounds rely on uint32_t wrapping modulo 2^32.
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds work on copies, because the old state_ is still needed for the additions at the
  // end.
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // t1 and t2 are complete before anything moves, and the moves run from h down to a, so e still
    // gets the old d and every other value its old neighbour.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const uint8_t* data, size_t count) {
  totalBytes_ += count;
  while (count > 0) {
    if (pendingBytes_ == 0 && count >= 64) {
      Block(data);
      data += 64;
      count -= 64;
      continue;
    }
    // Fills the pending block no further than its end. With 50 bytes pending and 100 arriving, 14
    // complete the block, 64 are then hashed directly from data and the last 22 wait in pending_.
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
Sha256::Digest Sha256::Final() {
  // The length covers the message alone, so it is fixed before the padding adds to totalBytes_.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t one = 0x80;
  Update(&one, 1);
  // For a 3-byte message, 0x80 makes 4 pending bytes, 52 zeros bring them to 56, and the 8 length
  // bytes complete the block, which leaves nothing pending.
  const uint8_t zero = 0;
  while (pendingBytes_ != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(length, 8);
  Digest digest;
  // Each state word is written high byte first: byte 5 comes from word 1 shifted right by 16.
  for (int i = 0; i < 32; ++i)
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  state_ = kInitialState;
  pendingBytes_ = 0;
  totalBytes_ = 0;
  return digest;
}

std::string Sha256Hex(const std::string& text) {
  Sha256 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : sha.Final()) {
    // The high half goes first and a leading zero is kept, so 0x0F becomes "0f" and the text has
    // 64 digits for any digest.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace cdar
