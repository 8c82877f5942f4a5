// Helpers of the fuzz targets: reading fields from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdareader::fuzz {

// Takes bytes from the front of the input; past its end it gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Below(uint32_t limit) { return limit == 0 ? 0 : Word() % limit; }
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> rest(data_ + at_, data_ + size_);
    at_ = size_;
    return rest;
  }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace cdareader::fuzz
