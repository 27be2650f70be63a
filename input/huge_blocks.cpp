#include "input/huge_blocks.h"

#include <cstdlib>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace zelmor {

HugeBlocks::HugeBlocks(std::size_t bytes, Touch touch) {
  if (bytes == 0) return;
  if (bytes > static_cast<std::size_t>(-1) - kBlockBytes) throw std::bad_alloc();
  const std::size_t size = (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  void* const data = std::aligned_alloc(kBlockBytes, size);
  if (data == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  ::madvise(data, size, MADV_HUGEPAGE);  // only a hint: refused, it is ordinary memory
#endif
  data_ = static_cast<char*>(data);
  size_ = size;
  if (touch == Touch::now) {
    // One store a page: the first of a huge page makes all of it.
    constexpr std::size_t kPageBytes = 4096;
    for (std::size_t at = 0; at < size; at += kPageBytes) static_cast<volatile char*>(data)[at] = 0;
  }
}

HugeBlocks::~HugeBlocks() { std::free(data_); }

}  // namespace zelmor
