// Two byte buffers for copy benchmarks, 64-byte aligned and placed so that the
// destination does not start a few bytes after the source modulo 4 KB: two
// separate heap vectors of a frame's size land 16 bytes apart modulo 4 KB,
// which is a slow case of the C library's copy and makes a reference of it
// mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bench {

class AlignedPair {
 public:
  explicit AlignedPair(size_t bytes, uint8_t fill = 0) : size_(bytes) {
    const size_t span = (bytes + 4095) / 4096 * 4096;
    // The second buffer 1 KB + 64 past a page boundary of the first's end.
    const size_t total = 2 * span + 4096;
    base_ = static_cast<uint8_t*>(std::aligned_alloc(4096, total));
    first_ = base_;
    second_ = base_ + span + 1024 + 64;
    std::memset(base_, fill, total);
  }
  ~AlignedPair() { std::free(base_); }
  AlignedPair(const AlignedPair&) = delete;
  AlignedPair& operator=(const AlignedPair&) = delete;

  uint8_t* first() { return first_; }
  uint8_t* second() { return second_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* base_ = nullptr;
  uint8_t* first_ = nullptr;
  uint8_t* second_ = nullptr;
};

}  // namespace bench
