#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "scan/hit_table.h"

namespace zelmor {

// Sites a SiteStore holds in memory before it moves them to its temporary
// file: 8 MB of them.
inline constexpr std::size_t kSitesHeldInMemory = std::size_t{1} << 20;

// The sites of a scan in the order found, however many: the latest up to
// memory_sites of them in memory, all before them in a temporary file,
// 8 bytes a site, which the system removes whatever happens to the run.
// Read back in order, from the first, as often as wanted once the adding is
// over.
class SiteStore {
 public:
  // Makes the temporary file, opened for writing and reading; null when
  // none can be had, with errno telling why.
  using OpenSpill = std::function<std::FILE*()>;

  explicit SiteStore(std::size_t memory_sites = kSitesHeldInMemory, OpenSpill open_spill = &std::tmpfile);
  ~SiteStore();
  SiteStore(const SiteStore&) = delete;
  SiteStore& operator=(const SiteStore&) = delete;

  std::vector<std::string> names;  // each motif name once, as in HitTable

  void add(std::int64_t position, std::uint32_t name);

  // The sites added, kept or not.
  std::size_t size() const { return count_; }
  bool spilled() const { return file_ != nullptr; }

  // The errno of the first failure to make, write or read the temporary
  // file; 0 while none. Once it is set no site is kept and a reader gives
  // no more: whatever was made from the store is short, and this tells it.
  int error() const { return error_; }

  // The sites from the first, in order. One reader at a time: a new one
  // starts the reading again. Moved, never copied: it points into its own
  // buffer.
  class Reader {
   public:
    Reader(Reader&&) = default;
    Reader& operator=(Reader&&) = default;

    bool at_end() const { return at_ == end_; }
    const Hit& front() const { return *at_; }
    void pop() {
      if (++at_ == end_) refill();
    }

   private:
    friend class SiteStore;
    explicit Reader(SiteStore& store);
    void refill();

    SiteStore* store_;
    std::vector<Hit> chunk_;      // read from the file
    std::size_t file_sites_ = 0;  // still to be read from the file
    bool held_given_ = false;     // the sites in memory, which come last
    const Hit* at_ = nullptr;
    const Hit* end_ = nullptr;
  };
  Reader read();

 private:
  void spill_held();
  void fail(int error);

  std::size_t memory_sites_;
  OpenSpill open_spill_;
  std::vector<Hit> held_;
  std::FILE* file_ = nullptr;
  std::size_t file_sites_ = 0;
  std::size_t count_ = 0;
  int error_ = 0;
};

}  // namespace zelmor
