/*
 * Draws a one-line progress bar on standard error. An update too soon after the last drawing is
 * dropped; otherwise the new line is written over the old one. Clearing also forgets that a line
 * was drawn, so the next update draws at once. The state has no lock, so calls on one object must
 * not overlap.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>

#include "report/write_text.h"

namespace zelmor::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kInterval = std::chrono::milliseconds(200);

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text; the loop sends the rest.
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;  // a lost terminal is no reason to stop the scan
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string progress_line(double share, std::uint64_t sites) {
  std::string line = "zelmor: ";
  if (share >= 0) {
    share = std::clamp(share, 0.0, 1.0);
    // Rounded down, as the percentage is, so only a full share looks finished: 0.995 gives 29
    // marks and 99%.
    const int filled = static_cast<int>(share * kBarWidth);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    line += "] ";
    const int percent = static_cast<int>(share * 100);
    // Padded to three digits, so the site count does not shift as the share grows.
    if (percent < 100) line += ' ';
    if (percent < 10) line += ' ';
    append_number(line, percent);
    line += "%  ";
  }
  append_number(line, static_cast<std::int64_t>(sites));
  line += sites == 1 ? " site" : " sites";
  return line;
}

void Progress::update(double share, std::uint64_t sites) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < kInterval) return;
  last_ = now;
  drawn_ = true;
  std::string text = "\r";
  text += progress_line(share, sites);
  // Erases what a longer earlier line left to the right.
  text += "\x1b[K";
  write_stderr(text);
}

void Progress::clear() {
  if (!drawn_) return;
  drawn_ = false;
  write_stderr("\r\x1b[K");
}

}  // namespace zelmor::cli
