#include "cli/fasta_span.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/char_class.h"

namespace zelmor::cli {

CleanedSpan clean_fasta_span(const char* from, const char* end, char* out, bool line_start) {
  const char* in = from;
  char* to = out;
  const auto stop_at_header = [&](const char* header) {
    return CleanedSpan{static_cast<std::size_t>(header - from), static_cast<std::size_t>(to - out), true,
                       true};
  };
  if (line_start && in < end && *in == '>') return stop_at_header(in);

#if defined(__SSE2__)
  // Sixteen bytes at a time, stored whole; only a block that holds a byte
  // up to ' ' needs more. Sequence lines hold a line end every few dozen
  // letters and hardly anything else that low, so most blocks are copied
  // as they are. Each white-space byte is closed up by storing the rest of
  // the block one place further left, which reads up to sixteen bytes past
  // it: the loop stops 32 bytes before the end, the rest goes byte by byte.
  const __m128i blank = _mm_set1_epi8(' ');
  bool any = false;
  while (end - in >= 32) {
    any = true;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
    auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, blank), block)));
    if (low == 0) {
      in += 16;
      to += 16;
      continue;
    }
    unsigned removed = 0;
    while (low != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(low));
      low &= low - 1;
      const auto c = static_cast<unsigned char>(in[at]);
      if (!is_white_space(c)) continue;  // other control bytes are kept, as any byte is
      if (c == '\n' && in[at + 1] == '>') {
        to += at - removed;
        return stop_at_header(in + at + 1);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at - removed),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1)));
      ++removed;
    }
    in += 16;
    to += 16 - removed;
  }
  if (any) line_start = in[-1] == '\n';
#endif

  for (; in < end; ++in) {
    const auto c = static_cast<unsigned char>(*in);
    if (line_start && c == '>') return stop_at_header(in);
    line_start = c == '\n';
    *to = static_cast<char>(c);
    to += is_white_space(c) ? 0 : 1;
  }
  return {static_cast<std::size_t>(end - from), static_cast<std::size_t>(to - out), false, line_start};
}

}  // namespace zelmor::cli
