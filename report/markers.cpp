#include "report/markers.h"

#include <string>

#include "console/line_end.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

constexpr std::int64_t kBlockWidth = 50;

// A site goes to the lowest of lines 0 to 4 that is empty or whose last site
// lies elsewhere; one that shares the position of the last site of each of
// them goes to line 5, however full.
void stack_site(MarkerLayout& layout, const HitTable& hits, std::size_t index) {
  const std::int64_t position = hits.position(index);
  for (std::size_t line = 0; line + 1 < MarkerLayout::kLines; ++line) {
    std::vector<std::size_t>& sites = layout.lines[line];
    if (sites.empty() || hits.position(sites.back()) != position) {
      sites.push_back(index);
      return;
    }
  }
  layout.lines[MarkerLayout::kLines - 1].push_back(index);
}

}  // namespace

void print_marker_layout(const MarkerLayout& layout, std::int64_t block, std::ostream& out,
                         const HitTable& hits) {
  // Block -1 counts its columns as block 0 does.
  const std::int64_t offset = block > 0 ? kBlockWidth * block : 0;
  std::size_t top = MarkerLayout::kLines;
  while (top > 0 && layout.lines[top - 1].empty()) --top;

  std::string text;
  for (std::size_t line = top; line-- > 0;) {
    std::int64_t column = 1;  // where the next character will stand
    for (const std::size_t index : layout.lines[line]) {
      const std::int64_t target = hits.position(index) - offset;
      if (target > column) {
        text.append(static_cast<std::size_t>(target - column), ' ');
        column = target;
      }
      const std::string_view name = hits.name(index);
      text += name;
      column += static_cast<std::int64_t>(name.size());
    }
    text += kLineEnd;
  }
  write_text(out, text);
}

std::size_t write_marker_lines(std::ostream& out, const HitTable& hits, std::int64_t block,
                               std::size_t first_hit) {
  if (first_hit >= hits.size()) return first_hit;

  std::size_t next = first_hit;
  if (block < 0) {
    next = hits.size();
  } else {
    const std::int64_t block_end = kBlockWidth * (block + 1);
    while (next < hits.size() && hits.position(next) <= block_end) ++next;
  }
  if (next == first_hit) return first_hit;  // the next site lies beyond this block

  MarkerLayout layout;
  for (std::size_t i = first_hit; i < next; ++i) stack_site(layout, hits, i);
  print_marker_layout(layout, block, out, hits);
  return next;
}

}  // namespace zelmor
