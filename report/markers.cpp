#include "report/markers.h"

#include <string>

#include "report/layout.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

// Each site goes to the line its rank among the sites at its position gives.
MarkerLayout stack_sites(const HitTable& hits, std::size_t first, std::size_t end) {
  MarkerLayout layout;
  std::size_t rank = 0;
  for (std::size_t i = first; i < end; ++i) {
    rank = i > first && hits.position(i) == hits.position(i - 1) ? rank + 1 : 0;
    layout.lines[marker_line(rank)].push_back(i);
  }
  return layout;
}

}  // namespace

void print_marker_layout(const MarkerLayout& layout, std::int64_t block, std::ostream& out,
                         const HitTable& hits) {
  const std::int64_t offset = block_offset(block);
  std::size_t top = kMarkerLines;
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
  const std::size_t next = block_sites_end(hits, block, first_hit);
  if (next == first_hit) return first_hit;  // no site left, or the next lies beyond this block
  print_marker_layout(stack_sites(hits, first_hit, next), block, out, hits);
  return next;
}

}  // namespace zelmor
