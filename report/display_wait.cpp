/*
 * Holds a display's letters, sites and drawn text until they are wanted. WaitingBytes is a byte
 * store addressed by offset: what lies below memory_ goes into chunks made on demand, the rest
 * into a temporary file, or into more chunks when no file can be had. The mutex guards the chunk
 * list, the file, the held end and the failure flag, while copying to and from chunks runs outside
 * it. DisplayWait lays sites and text end to end in such stores and records in each piece where
 * its share begins.
 */
#include "report/display_wait.h"

#include <algorithm>
#include <cstring>

namespace zelmor {

WaitingBytes::~WaitingBytes() {
  // fclose must not be given null, and the file exists only if something went past the memory
  // part. A tmpfile is deleted when closed.
  if (file_) std::fclose(file_);
}

template <typename Use>
void WaitingBytes::each_chunk(std::uint64_t at, std::size_t size, Use use) {
  const std::uint64_t end = std::min<std::uint64_t>(at + size, memory_.load(std::memory_order_relaxed));
  if (at >= end) return;
  const auto first = static_cast<std::size_t>(at / kChunkBytes);
  // Uses the last byte, not the end, so a range that stops exactly on a chunk boundary does not
  // create the next chunk.
  const auto last = static_cast<std::size_t>((end - 1) / kChunkBytes);
  std::vector<char*> chunks;
  {
    const std::lock_guard lock(mutex_);
    if (chunks_.size() <= last) chunks_.resize(last + 1);
    // The pointers are copied out under the lock because another caller may resize chunks_ and
    // move its elements, though not the memory they point to.
    for (std::size_t c = first; c <= last; ++c) {
      if (chunks_[c].data() == nullptr) chunks_[c] = HugeBlocks(kChunkBytes);
      chunks.push_back(chunks_[c].data());
    }
    held_end_ = std::max(held_end_, end);
  }
  // A chunk, once made, never moves, and no two callers put the same
  // bytes: the copying needs no lock.
  for (std::uint64_t from = at; from < end;) {
    // With chunks of 100 bytes, a range of 100 from 250 becomes two parts: 50 bytes at offset 50
    // of chunk 2, then 50 at offset 0 of chunk 3.
    const auto in_chunk = static_cast<std::size_t>(from % kChunkBytes);
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes - in_chunk, end - from));
    use(chunks[static_cast<std::size_t>(from / kChunkBytes) - first], in_chunk,
        static_cast<std::size_t>(from - at), part);
    from += part;
  }
}

void WaitingBytes::put(std::uint64_t at, const char* bytes, std::size_t size) {
  if (size == 0) return;
  const auto copy_in = [bytes](char* chunk, std::size_t in_chunk, std::size_t from, std::size_t part) {
    std::memcpy(chunk + in_chunk, bytes + from, part);
  };
  each_chunk(at, size, copy_in);
  const std::uint64_t memory = memory_.load(std::memory_order_relaxed);
  if (at + size <= memory) return;
  // The file starts where the memory part ends. With memory 1000, 300 bytes put at 900 leave 100
  // in chunks and write 200 at file offset 0.
  const std::uint64_t skip = at < memory ? memory - at : 0;
  {
    const std::lock_guard lock(mutex_);
    held_end_ = std::max<std::uint64_t>(held_end_, at + size);
    // A failed tmpfile is remembered, so it is not tried again on each put.
    if (!file_ && !no_file_) {
      file_ = std::tmpfile();
      no_file_ = file_ == nullptr;
    }
    if (file_) {
      if (std::fseek(file_, static_cast<long>(at + skip - memory), SEEK_SET) != 0 ||
          std::fwrite(bytes + skip, 1, size - skip, file_) != size - skip)
        failed_ = true;
      return;
    }
    // No file to be had: the memory part grows instead.
    if (memory_.load(std::memory_order_relaxed) < at + size)
      memory_.store(at + size, std::memory_order_relaxed);
  }
  // Copies the whole range again under the raised limit; the part already in memory is just
  // rewritten with the same bytes.
  each_chunk(at, size, copy_in);
}

void WaitingBytes::make_room(std::uint64_t from, std::uint64_t end) {
  // One thread at a time makes chunks ahead; another one that comes along returns at once instead
  // of waiting. This lock also guards made_.
  const std::unique_lock maker(maker_, std::try_to_lock);
  if (!maker.owns_lock()) return;
  end = std::min<std::uint64_t>(end, memory_.load(std::memory_order_relaxed));
  // Skips chunks that lie wholly before `from`. The mark moves forward only, so chunks passed over
  // are left to each_chunk to make when needed.
  made_ = std::max(made_, static_cast<std::size_t>(from / kChunkBytes));
  for (std::size_t c = made_; c * kChunkBytes < end; c = ++made_) {
    {
      const std::lock_guard lock(mutex_);
      if (c < chunks_.size() && chunks_[c].data() != nullptr) continue;
    }
    HugeBlocks chunk(kChunkBytes, HugeBlocks::Touch::now);  // with the lock free
    const std::lock_guard lock(mutex_);
    if (chunks_.size() <= c) chunks_.resize(c + 1);
    // A put may have made this chunk while the lock was free. That one may already hold bytes and
    // must stay; the new one is then dropped.
    if (chunks_[c].data() == nullptr) chunks_[c] = std::move(chunk);
  }
}

void WaitingBytes::get(std::uint64_t at, char* bytes, std::size_t size) {
  if (size == 0) return;
  std::uint64_t end = 0;
  {
    const std::lock_guard lock(mutex_);
    end = std::min<std::uint64_t>(held_end_, at + size);
  }
  std::size_t got = 0;
  if (end > at) {
    each_chunk(at, static_cast<std::size_t>(end - at),
               [bytes, &got](const char* chunk, std::size_t in_chunk, std::size_t from, std::size_t part) {
                 std::memcpy(bytes + from, chunk + in_chunk, part);
                 got = from + part;
               });
  }
  const std::uint64_t memory = memory_.load(std::memory_order_relaxed);
  if (at + size > memory) {
    const std::uint64_t skip = at < memory ? memory - at : 0;
    const std::lock_guard lock(mutex_);
    // Reads the file only if the memory part came out complete, or the result would have a gap.
    // The seek is also what C requires between writing a stream and reading it.
    if (got == skip && file_ && std::fseek(file_, static_cast<long>(at + skip - memory), SEEK_SET) == 0)
      got += std::fread(bytes + skip, 1, size - static_cast<std::size_t>(skip), file_);
  }
  // The caller gets `size` bytes in any case: what could not be read is zeroed and failed()
  // reports it.
  if (got < size) {
    std::memset(bytes + got, 0, size - got);
    const std::lock_guard lock(mutex_);
    failed_ = true;
  }
}

std::string_view WaitingBytes::view(std::uint64_t at, std::size_t size, std::string& spare) {
  if (size == 0) return {};
  {
    const std::lock_guard lock(mutex_);
    const std::uint64_t end = at + size;
    const auto chunk = static_cast<std::size_t>(at / kChunkBytes);
    // A range held in memory within a single chunk is returned without copying. Anything else is
    // gathered in `spare`, and that view lasts only until `spare` changes.
    if (end <= std::min(held_end_, memory_.load(std::memory_order_relaxed)) &&
        (end - 1) / kChunkBytes == chunk && chunk < chunks_.size() && chunks_[chunk].data() != nullptr)
      return {chunks_[chunk].data() + at % kChunkBytes, size};
  }
  spare.resize(size);
  get(at, spare.data(), size);
  return spare;
}

void WaitingBytes::read(std::uint64_t at, std::uint64_t size, const std::function<void(std::string_view)>& use) {
  const std::uint64_t end = at + size;
  std::uint64_t in_memory = 0;
  {
    const std::lock_guard lock(mutex_);
    // Up to here the chunks are handed to `use` directly. The rest goes through a buffer of at
    // most one chunk, which the next round overwrites, so `use` must not keep the view.
    in_memory = std::min({end, held_end_, memory_.load(std::memory_order_relaxed)});
  }
  if (at < in_memory) {
    each_chunk(at, static_cast<std::size_t>(in_memory - at),
               [&use](const char* chunk, std::size_t in_chunk, std::size_t, std::size_t part) {
                 use(std::string_view(chunk + in_chunk, part));
               });
  }
  std::vector<char> buffer;
  for (std::uint64_t from = std::max(at, in_memory); from < end;) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, end - from)));
    get(from, buffer.data(), buffer.size());
    use(std::string_view(buffer.data(), buffer.size()));
    from += buffer.size();
  }
}

// Errors in put() and get() are not returned to their callers, so this has to be asked after the
// work; no function here clears the flag.
bool WaitingBytes::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

void DisplayWait::keep_letters(std::int64_t from, std::string_view letters) {
  letters_.put(static_cast<std::uint64_t>(from), letters.data(), letters.size());
}

void DisplayWait::keep_piece(WaitingPiece piece, std::span<const Hit> sites) {
  // Counted in sites, not bytes: after 5 kept sites, a piece with 3 gets sites_from 5 and the next
  // one 8. The store's offsets are these times sizeof(Hit).
  piece.sites_from = sites_kept_;
  piece.site_count = sites.size();
  sites_.put(sites_kept_ * sizeof(Hit), reinterpret_cast<const char*>(sites.data()), sites.size_bytes());
  sites_kept_ += sites.size();
  pieces_.push_back(piece);
}

void DisplayWait::keep_drawn(WaitingPiece piece, const TextBuffer& text) {
  piece.drawn = true;
  piece.sites_from = sites_kept_;
  // The markers are already part of the drawn text, so sites_of() yields an empty list for such a
  // piece.
  piece.site_count = 0;
  piece.text_from = text_kept_;
  text.for_each_part([this](std::string_view part) {
    // The buffer's parts are laid end to end, so one start and one size describe the whole text.
    text_.put(text_kept_, part.data(), part.size());
    text_kept_ += part.size();
  });
  piece.text_size = text_kept_ - piece.text_from;
  pieces_.push_back(piece);
}

void DisplayWait::sites_of(const WaitingPiece& piece, std::vector<Hit>& sites) {
  sites.resize(piece.site_count);
  sites_.get(piece.sites_from * sizeof(Hit), reinterpret_cast<char*>(sites.data()),
             piece.site_count * sizeof(Hit));
}

std::string_view DisplayWait::letters_of(const WaitingPiece& piece, std::string& spare) {
  return letters_.view(static_cast<std::uint64_t>(piece.letters_from), piece.letter_count, spare);
}

}  // namespace zelmor
