#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelmor::cli {

// The line "[#####.....]  50%  1234 sites": a bar of the share read and the
// sites found so far.
std::string progress_line(double share, std::uint64_t sites);

// A one-line bar on standard error, rewritten in place a few times a second
// and erased at the end; silent unless shown (standard error a terminal and
// no -q).
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // share: 0 to 1, negative when unknown.
  void update(double share, std::uint64_t sites);
  void clear();

 private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zelmor::cli
