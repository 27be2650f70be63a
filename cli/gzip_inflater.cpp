/*
 * Refills a 256 KB buffer through the given callback and inflates from it straight into the
 * caller's buffer, passing from one gzip member to the next until the input ends.
 */
#include "cli/gzip_inflater.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zelmor::cli {

GzipInflater::GzipInflater(ReadMore read_more) : read_more_(std::move(read_more)), input_(kInputBytes) {
  isal_inflate_init(&state_);
  state_.crc_flag = ISAL_GZIP;
}

std::size_t GzipInflater::read(void* buffer, std::size_t size) {
  for (;;) {
    if (state_.avail_in == 0 && !input_ended_) {
      const std::size_t got = read_more_(input_.data(), input_.size());
      if (got == 0) input_ended_ = true;
      compressed_read_ += got;
      state_.next_in = input_.data();
      state_.avail_in = static_cast<std::uint32_t>(got);
    }
    // Only after a finished member may the input end; with the buffer empty, the loop refills
    // first to see whether another member follows.
    if (state_.block_state == ISAL_BLOCK_FINISH) {
      if (state_.avail_in == 0) {
        if (input_ended_) return 0;
        continue;
      }
      // Another member follows.
      isal_inflate_reset(&state_);
      state_.crc_flag = ISAL_GZIP;
    }
    const std::size_t room = std::min<std::size_t>(size, UINT32_MAX);
    state_.next_out = static_cast<std::uint8_t*>(buffer);
    state_.avail_out = static_cast<std::uint32_t>(room);
    if (isal_inflate(&state_) < 0) throw std::runtime_error(kCorruptGzip);
    const std::size_t made = room - state_.avail_out;
    // A round that made nothing goes on, since returning 0 would mean the end.
    if (made > 0) return made;
    if (state_.avail_in == 0 && input_ended_ && state_.block_state != ISAL_BLOCK_FINISH)
      throw std::runtime_error(kCorruptGzip);
  }
}

}  // namespace zelmor::cli
