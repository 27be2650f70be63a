#pragma once

#include <cstddef>
#include <utility>

namespace zelmor {

// Memory for a big buffer that lives long and is filled once: whole blocks
// of 2 MB, aligned to 2 MB, which the system is asked to back with huge
// pages, so that filling one costs a single page fault instead of 512.
// Where huge pages cannot be had it is ordinary memory, left as it is (not
// cleared). Throws std::bad_alloc when there is no memory.
class HugeBlocks {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

  HugeBlocks() = default;
  // At least `bytes` bytes (none for 0), rounded up to whole blocks.
  // Touched, the memory is made at once, by the calling thread: threads
  // that first touch the same huge page together would each have the
  // system clear a page for it and all but one of those thrown away, which
  // on a virtual machine costs many times the page's filling.
  enum class Touch { later, now };
  explicit HugeBlocks(std::size_t bytes, Touch touch = Touch::later);
  ~HugeBlocks();
  HugeBlocks(HugeBlocks&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  HugeBlocks& operator=(HugeBlocks&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  HugeBlocks(const HugeBlocks&) = delete;
  HugeBlocks& operator=(const HugeBlocks&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zelmor
