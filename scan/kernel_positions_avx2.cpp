// The position-sliced kernel compiled for AVX2 (this file alone is built
// with -mavx2 on x86). It is only entered where the processor has AVX2.
#include "scan/kernel_positions_body.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace zelmor::position_kernel {

#if defined(__AVX2__)

namespace {

struct Avx2Ops {
  // One table lookup per eight kinds; each kind's bit is then moved to the
  // top of its byte, where the byte mask takes it.
  static void kind_bits(const std::uint8_t* places, const Plan& plan, std::uint32_t* out) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places));
    const int count = plan.kind_count + 1;
    for (int group = 0; 8 * group < count; ++group) {
      const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.lookup + 16 * group));
      const __m256i member = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(table), x);
      for (int j = 0; j < 8 && 8 * group + j < count; ++j) {
        const __m256i top = _mm256_sll_epi16(member, _mm_cvtsi32_si128(7 - j));
        out[8 * group + j] = static_cast<std::uint32_t>(_mm256_movemask_epi8(top));
      }
    }
  }
  static bool all_ones(const Word& w) {
    const __m256i v = reinterpret_cast<const __m256i&>(w);
    return _mm256_testc_si256(v, _mm256_set1_epi64x(-1)) != 0;
  }
  static bool all_zero(const Word& w) {
    const __m256i v = reinterpret_cast<const __m256i&>(w);
    return _mm256_testz_si256(v, v) != 0;
  }
};

}  // namespace

bool scan_range_avx2(const Plan& plan, const std::uint8_t* classes, std::size_t first, std::size_t end,
                     BlockSites* scratch, EmitFn emit, void* context) {
  scan_range_for<Avx2Ops>(plan, classes, first, end, scratch, emit, context);
  return true;
}

#else

bool scan_range_avx2(const Plan&, const std::uint8_t*, std::size_t, std::size_t, BlockSites*, EmitFn, void*) {
  return false;
}

#endif

}  // namespace zelmor::position_kernel
