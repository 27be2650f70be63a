/*
 * Lends out mapped chunks of memory and packs records' letters into them. The pool reuses the
 * chunk given back last or maps a new one, while a maker thread tops up the free list until finish
 * and from then on empties it. RunWriter fills one chunk at a time and carries a record's last
 * letters over into the next. mutex_ guards the free list, the count and the flags.
 */
#include "cli/letter_chunks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "cli/fasta_span.h"

namespace zelmor::cli {

LetterChunks::Chunk::~Chunk() {
  if (bytes) munmap(bytes, size);
}

std::unique_ptr<LetterChunks::Chunk> LetterChunks::make() const {
  auto chunk = std::make_unique<Chunk>();
  // Its pages taken at once, in the mapping: cheaper than a fault each.
  void* at =
      mmap(nullptr, chunk_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  chunk->bytes = static_cast<char*>(at);
  chunk->size = chunk_bytes_;
  return chunk;
}

LetterChunks::LetterChunks(std::size_t spare, std::size_t chunk_bytes)
    : spare_(spare), chunk_bytes_(chunk_bytes) {
  // Room after a run's overlap and the slack, however small the chunks.
  if (chunk_bytes_ < 4 * (kRunOverlap + kCleanSlack)) throw std::invalid_argument("letter chunks too small");
  if (spare_ == 0) return;
  try {
    maker_ = std::thread([this] { make_ahead(); });
  } catch (const std::system_error&) {
    spare_ = 0;  // the reader makes its own
  }
}

LetterChunks::~LetterChunks() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wanted_.notify_all();
  if (maker_.joinable()) maker_.join();
}

void LetterChunks::make_ahead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Until finish the maker wakes for a shortfall of free chunks, afterwards for any free chunk
    // at all; stop_ ends it in both cases.
    wanted_.wait(lock, [this] { return stop_ || (finished_ ? !free_.empty() : free_.size() < spare_); });
    if (stop_) return;
    if (finished_) {
      std::vector<std::unique_ptr<Chunk>> unused = std::move(free_);
      free_.clear();
      // Unmapping runs without the lock, so that threads taking or giving back chunks need not
      // wait for it.
      lock.unlock();
      unused.clear();
      lock.lock();
      continue;
    }
    // Counted before the lock is let go, so made() includes a chunk still being mapped; a failure
    // takes it back.
    ++made_;
    lock.unlock();
    std::unique_ptr<Chunk> chunk;
    try {
      chunk = make();
    } catch (const std::bad_alloc&) {
      lock.lock();
      --made_;
      return;  // no memory to spare: the reader makes its own, or fails
    }
    lock.lock();
    free_.push_back(std::move(chunk));
  }
}

LetterChunks::Held LetterChunks::take() {
  std::unique_ptr<Chunk> chunk;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      chunk = std::move(free_.back());
      free_.pop_back();
    } else {
      ++made_;
    }
  }
  if (spare_ > 0) wanted_.notify_one();
  if (!chunk) {
    try {
      chunk = make();
    } catch (...) {
      std::lock_guard lock(mutex_);
      --made_;
      throw;
    }
  }
  // The last to let go gives it back: most recently used first, whose pages
  // are the likeliest still in the caches.
  return Held(chunk.release(), [this](Chunk* done) {
    std::unique_ptr<Chunk> owned(done);
    bool unmap = false;
    {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(owned));
      unmap = finished_;
    }
    // Before finish a returned chunk gives the maker nothing to do, so it is woken only
    // afterwards.
    if (unmap) wanted_.notify_one();
  });
}

void LetterChunks::finish() {
  std::vector<std::unique_ptr<Chunk>> unused;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (!maker_.joinable()) {
      // Moved out under the lock but unmapped when unused goes out of scope, after the lock is
      // released.
      unused = std::move(free_);
      free_.clear();
    }
  }
  wanted_.notify_all();
}

std::size_t LetterChunks::made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

// With chunks of 1 MB, least_room_ is 4096 letters.
RunWriter::RunWriter(LetterChunks& chunks)
    : chunks_(chunks), least_room_(std::max<std::size_t>(chunks.chunk_bytes() / 256, 1)) {}

void RunWriter::new_chunk() {
  chunk_ = chunks_.take();
  used_ = 0;
}

LetterRun RunWriter::begin() {
  if (!chunk_ || chunk_->size - used_ < kCleanSlack + least_room_) new_chunk();
  record_letters_ = 0;
  return {chunk_, chunk_->bytes + used_, 0, 0};
}

char* RunWriter::room(std::size_t& size, std::optional<LetterRun>& added) {
  added.reset();
  // A small request may still use the tail of a chunk: 10 letters need only 42 bytes left, slack
  // included, while large ones need least_room_ plus the slack.
  if (chunk_->size - used_ < kCleanSlack + std::min(size, least_room_)) {
    // On into a new chunk, with the letters the run before ends with.
    const LetterChunks::Held before = chunk_;
    const std::size_t before_used = used_;
    // This drops the writer's own hold on the old chunk; before keeps it out of the pool until its
    // letters are copied.
    new_chunk();
    const std::size_t overlap = std::min<std::size_t>(kRunOverlap, static_cast<std::size_t>(record_letters_));
    std::memcpy(chunk_->bytes, before->bytes + before_used - overlap, overlap);
    // The copied letters fill the new chunk's start but are not counted again: after 1000 letters
    // the new run starts at 968 with 32 in, after 10 at 0 with 10.
    used_ = overlap;
    added = LetterRun{chunk_, chunk_->bytes, record_letters_ - static_cast<std::int64_t>(overlap), overlap};
  }
  size = std::min(size, chunk_->size - used_ - kCleanSlack);
  return chunk_->bytes + used_;
}

void RunWriter::wrote(std::size_t letters) {
  // The slack is not counted, so the next letters overwrite whatever was left there.
  used_ += letters;
  record_letters_ += static_cast<std::int64_t>(letters);
}

}  // namespace zelmor::cli
