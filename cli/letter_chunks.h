#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelmor::cli {

// Memory for the letters of records being scanned, in chunks of one size
// that are used again once nothing reads them, so that the letters held
// stay near those that pieces in flight read, however long the records.
// The reading thread that fills them should not meet fresh pages, whose
// faults cost it several times its own work: chunks used before are given
// first, and a thread of the pool's own keeps a few more made and their
// pages in, ahead of the need.
class LetterChunks {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

  struct Chunk {
    char* bytes = nullptr;  // the pool's chunk size, not cleared
    std::size_t size = 0;
    ~Chunk();
  };
  // A chunk in use; it goes back to the pool when the last holder lets go,
  // on any thread. The pool must outlive every chunk it gave.
  using Held = std::shared_ptr<Chunk>;

  // spare: how many free chunks the pool's thread keeps ahead; 0 for none,
  // and no thread. chunk_bytes: smaller only in tests.
  explicit LetterChunks(std::size_t spare = 0, std::size_t chunk_bytes = kChunkBytes);
  ~LetterChunks();
  LetterChunks(const LetterChunks&) = delete;
  LetterChunks& operator=(const LetterChunks&) = delete;

  // A chunk given back before, or one made ahead, or else a new one; any
  // thread may ask. Throws std::bad_alloc.
  Held take();

  // No chunk is wanted any more: those free, and those given back from now
  // on, are unmapped as they come, on the pool's thread (without one, those
  // free now on the caller's), so that the end of the work does not wait
  // for them all at once.
  void finish();

  std::size_t chunk_bytes() const { return chunk_bytes_; }
  // The chunks made so far, in use or free.
  std::size_t made() const;

 private:
  std::unique_ptr<Chunk> make() const;
  void make_ahead();

  std::size_t spare_, chunk_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable wanted_;
  std::vector<std::unique_ptr<Chunk>> free_;
  std::size_t made_ = 0;
  bool finished_ = false, stop_ = false;
  std::thread maker_;  // last: it starts once the rest is ready
};

// Letters of a record that lie one after another in memory: all of a
// record read whole, or its part in one letter chunk.
struct LetterRun {
  std::shared_ptr<const void> keep;  // what holds the letters: a chunk, or the record read whole
  const char* letters = nullptr;
  std::int64_t from = 0;  // the record's place of letters[0]
  std::size_t size = 0;   // letters in so far: these no longer change
};

// A run after a record's first begins with this many letters of the run
// before (all of them where the record had fewer): at least a pattern's
// letters but one, so that every start's comparisons lie within one run.
inline constexpr std::size_t kRunOverlap = 32;

// Writes records' letters one after another into chunks of a pool, as a
// reader hands them on (the reading thread's own). A record's letters in
// one chunk are a run; where a record goes on into a new chunk, the new
// run begins with the last kRunOverlap letters of the run before.
class RunWriter {
 public:
  explicit RunWriter(LetterChunks& chunks);

  // A record begins: its first run, still empty.
  LetterRun begin();
  // As LetterSink::room: room for up to `size` letters, which it lowers to
  // what the chunk has (at least 1), and for kCleanSlack bytes past them.
  // Where the record goes on into a new chunk, `added` is set to the run
  // that begins there, with the letters it takes from the run before.
  char* room(std::size_t& size, std::optional<LetterRun>& added);
  // `letters` more letters of the record's last run are in.
  void wrote(std::size_t letters);

 private:
  void new_chunk();

  LetterChunks& chunks_;
  std::size_t least_room_;    // below this the rest of a chunk is left unused
  LetterChunks::Held chunk_;  // the one being filled
  std::size_t used_ = 0;
  std::int64_t record_letters_ = 0;
};

}  // namespace zelmor::cli
