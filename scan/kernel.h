#pragma once

// The comparison at the heart of every scan, behind one plain interface so
// that kernels of different shapes can stand side by side and be chosen by
// the work (see scan/kernel_dispatch.h). A kernel takes places already
// classified and patterns already turned into per-letter class sets; it
// gives the starts where a pattern matches with at most the limit's
// mismatches. It starts no thread, reads no file and keeps no state between
// calls: the callers split the work, feed the places and use the sites.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "input/char_class.h"

namespace zelmor {

// What a pattern letter can tell apart at a place: the four nucleotides, any
// other byte that is part of the scanned letters, and a place past either end
// of them. Two spare classes make a row of per-class tables 8 entries long.
enum PlaceClass : std::uint8_t {
  kPlaceA,
  kPlaceC,
  kPlaceG,
  kPlaceT,
  kPlaceOther,
  kPlaceOutside,
  kPlaceClasses = 8
};

// The window code (input/char_class.h) each class stands for.
inline constexpr std::array<std::uint8_t, kPlaceClasses> kPlaceClassCode = {
    kInside | kNucA, kInside | kNucC, kInside | kNucG, kInside | kNucT, kInside, 0, 0xff, 0xff};

namespace detail {
constexpr std::array<std::uint8_t, 256> make_place_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t code = window_code(static_cast<unsigned char>(c));
    std::uint8_t cls = kPlaceClasses;
    for (std::uint8_t k = 0; k <= kPlaceOutside; ++k)
      if (kPlaceClassCode[k] == code) cls = k;
    t[static_cast<std::size_t>(c)] = cls;
  }
  return t;
}
}  // namespace detail

// The class of each byte of the scanned letters.
inline constexpr std::array<std::uint8_t, 256> kPlaceClassOf = detail::make_place_class_table();

constexpr bool every_byte_has_a_place_class() {
  for (std::uint8_t cls : kPlaceClassOf)
    if (cls >= kPlaceClasses) return false;
  return true;
}
static_assert(every_byte_has_a_place_class(), "a byte without a class would compare wrongly");

// A pattern as the kernels take it: one entry per letter (1 to
// kMaxPatternLetters of them), each the set of place classes that letter
// matches, bit c for class c. A letter matching nothing is 0; no letter
// matches kPlaceOutside.
using PatternClasses = std::vector<std::uint8_t>;

// The class set of a pattern letter given as a window-code mask (a letter
// matches a place when the two codes share a bit).
constexpr std::uint8_t classes_matched(std::uint8_t pattern_code) {
  std::uint8_t set = 0;
  for (int c = 0; c < kPlaceClasses; ++c)
    if (pattern_code & kPlaceClassCode[static_cast<std::size_t>(c)] && c != kPlaceOutside) set |= 1u << c;
  return set;
}

// The code of a pattern letter read as an IUPAC nucleotide code, in either
// case: N as pattern_code has it, R Y S W K M B D H V their nucleotide sets,
// A C G T their own nucleotide, any other byte nothing.
constexpr std::uint8_t iupac_pattern_code(unsigned char c) {
  switch (c | 0x20) {
    case 'r': return kNucA | kNucG;
    case 'y': return kNucC | kNucT;
    case 's': return kNucG | kNucC;
    case 'w': return kNucA | kNucT;
    case 'k': return kNucG | kNucT;
    case 'm': return kNucA | kNucC;
    case 'b': return kNucC | kNucG | kNucT;
    case 'd': return kNucA | kNucG | kNucT;
    case 'h': return kNucA | kNucC | kNucT;
    case 'v': return kNucA | kNucC | kNucG;
    default: return pattern_code(c);
  }
}

// The interactive scan's letters: A C G T in either case, N matching any
// place inside the letters, every other letter nothing.
PatternClasses exact_pattern_classes(std::string_view pattern);
// The same with the IUPAC codes of iupac_pattern_code.
PatternClasses iupac_pattern_classes(std::string_view pattern);

// A site as a kernel reports it: `offset` is the start, counted from the
// first start of the call; `mismatches` is the exact count (at most the
// limit), or 0 where the caller did not ask for it (KernelOptions). Eight
// bytes, so that a dense stretch of sites costs little memory. A new site
// is left unset, so that a kernel growing its vector of sites does not
// first zero the memory it is about to write.
struct KernelSite {
  KernelSite() {}
  std::uint32_t offset;
  std::uint32_t pattern : 27;  // index into the kernel's patterns
  std::uint32_t mismatches : 5;
};
static_assert(sizeof(KernelSite) == 8);
static_assert(std::is_trivially_copyable_v<KernelSite>);

// The largest pattern count a kernel accepts (KernelSite::pattern's range).
inline constexpr std::size_t kMaxKernelPatterns = std::size_t{1} << 27;

class SiteKernel {
 public:
  virtual ~SiteKernel() = default;

  // Compares every pattern at the starts 0 to count - 1 of `places` (classes
  // as kPlaceClassOf gives them; kPlaceOutside for places past either end of
  // the letters). The start q looks at places[q] to places[q + n - 1] for a
  // pattern of n letters, so places[count - 1 + longest - 1] must be
  // readable, `longest` being the longest pattern's length. A place of class
  // kPlaceOutside is a mismatch for every letter. Appends to `sites` every
  // (start, pattern) with at most the limit's mismatches, in order of start,
  // then pattern index.
  virtual void scan(const std::uint8_t* places, std::size_t count, std::vector<KernelSite>& sites) const = 0;
};

}  // namespace zelmor
