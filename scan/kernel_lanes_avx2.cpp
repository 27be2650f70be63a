// The lane kernel's scan compiled for AVX2 (this file alone is built with
// -mavx2 on x86). It is only entered where the processor has AVX2.
#include "scan/kernel_lanes_body.h"

namespace zelmor::lane_kernel {

#if defined(__AVX2__)

template <int Limit, int Words>
void scan_avx2(const std::uint8_t* places, std::size_t count, const MotifChunk<Words>* chunks,
               std::size_t chunk_count, int longest, const std::uint32_t* pattern_of, bool mismatches,
               std::vector<KernelSite>& sites) {
  scan_starts<Limit, Words>(places, count, chunks, chunk_count, longest, pattern_of, mismatches, sites);
}

#define ZELMOR_LANES_FOR(Limit)                                                                          \
  template void scan_avx2<Limit, 1>(const std::uint8_t*, std::size_t, const MotifChunk<1>*, std::size_t, \
                                    int, const std::uint32_t*, bool, std::vector<KernelSite>&);          \
  template void scan_avx2<Limit, 2>(const std::uint8_t*, std::size_t, const MotifChunk<2>*, std::size_t, \
                                    int, const std::uint32_t*, bool, std::vector<KernelSite>&);          \
  template void scan_avx2<Limit, 4>(const std::uint8_t*, std::size_t, const MotifChunk<4>*, std::size_t, \
                                    int, const std::uint32_t*, bool, std::vector<KernelSite>&);
ZELMOR_LANES_FOR(0)
ZELMOR_LANES_FOR(1)
ZELMOR_LANES_FOR(2)
#undef ZELMOR_LANES_FOR

#endif

}  // namespace zelmor::lane_kernel
