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
  static void class_bits(const std::uint8_t* places, std::uint32_t (&out)[kClasses]) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places));
    for (int c = 0; c < kClasses; ++c)
      out[c] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(c)))));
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
