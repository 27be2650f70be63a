#include "scan/site_store.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zelmor {

namespace {

// Sites read from the file at one go.
constexpr std::size_t kReadSites = std::size_t{1} << 16;

// errno after a failed call, or EIO where the call set none.
int failure_reason() { return errno != 0 ? errno : EIO; }

}  // namespace

SiteStore::SiteStore(std::size_t memory_sites, OpenSpill open_spill)
    : memory_sites_(std::max<std::size_t>(memory_sites, 1)), open_spill_(std::move(open_spill)) {}

SiteStore::~SiteStore() {
  if (file_) std::fclose(file_);
}

void SiteStore::fail(int error) {
  if (error_ == 0) error_ = error;
  std::vector<Hit>().swap(held_);
}

void SiteStore::add(std::int64_t position, std::uint32_t name) {
  ++count_;
  if (error_ != 0) return;
  held_.push_back(Hit{position, name});
  if (held_.size() >= memory_sites_) spill_held();
}

void SiteStore::spill_held() {
  if (!file_) {
    errno = 0;
    file_ = open_spill_ ? open_spill_() : nullptr;
    if (!file_) return fail(failure_reason());
  }
  errno = 0;
  if (std::fwrite(held_.data(), sizeof(Hit), held_.size(), file_) != held_.size())
    return fail(failure_reason());
  file_sites_ += held_.size();
  held_.clear();
}

SiteStore::Reader SiteStore::read() { return Reader(*this); }

SiteStore::Reader::Reader(SiteStore& store) : store_(&store) {
  if (store.error_ == 0 && store.file_) {
    // What the file buffers must reach it before it is read from its start.
    errno = 0;
    if (std::fflush(store.file_) != 0 || std::fseek(store.file_, 0, SEEK_SET) != 0) {
      store.fail(failure_reason());
    } else {
      file_sites_ = store.file_sites_;
      chunk_.resize(std::min(file_sites_, std::min(store.memory_sites_, kReadSites)));
    }
  }
  refill();
}

void SiteStore::Reader::refill() {
  at_ = end_ = nullptr;
  while (at_ == end_ && store_->error_ == 0) {
    if (file_sites_ > 0) {
      const std::size_t want = std::min(file_sites_, chunk_.size());
      errno = 0;
      const std::size_t got = std::fread(chunk_.data(), sizeof(Hit), want, store_->file_);
      if (got != want) {
        // A file that ends early lost sites as surely as one that fails.
        store_->fail(std::ferror(store_->file_) ? failure_reason() : EIO);
        break;
      }
      file_sites_ -= got;
      at_ = chunk_.data();
      end_ = at_ + got;
    } else if (!held_given_) {
      held_given_ = true;
      at_ = store_->held_.data();
      end_ = at_ + store_->held_.size();
    } else {
      break;
    }
  }
  if (store_->error_ != 0) at_ = end_ = nullptr;
}

}  // namespace zelmor
