/*
 * Checks the exact text of the progress line, without a terminal or a clock.
 */
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace zelmor::cli {
namespace {

TEST(ProgressLine, ShareAndSites) {
  const struct {
    double share;
    std::uint64_t sites;
    const char* want;
  } cases[] = {
      {0.0, 0, "zelmor: [..............................]   0%  0 sites"},
      {0.5, 1, "zelmor: [###############...............]  50%  1 site"},
      {1.0, 1234, "zelmor: [##############################] 100%  1234 sites"},
      {1.5, 2, "zelmor: [##############################] 100%  2 sites"},
      {-1.0, 7, "zelmor: 7 sites"},
  };
  // A share of 1.5 is clamped to a full bar, a negative one drops both bar and percentage, and one
  // site takes the singular.
  for (const auto& c : cases) EXPECT_EQ(progress_line(c.share, c.sites), c.want) << c.share;
}

}  // namespace
}  // namespace zelmor::cli
