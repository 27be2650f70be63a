// Every kernel, in every build, against the straightforward one on seeded
// random places and patterns: the same sites, in the same order, with the
// same mismatch counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/kernel.h"
#include "scan/kernel_dispatch.h"
#include "scan/kernel_lanes.h"
#include "scan/kernel_positions.h"
#include "scan/kernel_reference.h"

namespace zelmor {
namespace {

using Maker = std::function<std::unique_ptr<SiteKernel>(std::span<const PatternClasses>, int)>;

struct NamedKernel {
  const char* name;
  Maker make;
  bool mismatches = true;  // asked for the sites' mismatch counts
};

std::vector<NamedKernel> kernels_under_test() {
  std::vector<NamedKernel> k = {
      {"positions, portable", [](auto p, int l) { return make_position_kernel(p, l, false); }},
      {"lanes x1, portable", [](auto p, int l) { return make_lane_kernel(p, l, 1, false); }},
      {"lanes x4, portable", [](auto p, int l) { return make_lane_kernel(p, l, 4, false); }},
      {"chosen, portable", [](auto p, int l) { return choose_kernel(p, l, {false}); }},
  };
  if (processor_has_avx2()) {
    k.push_back({"positions, AVX2", [](auto p, int l) { return make_position_kernel(p, l, true); }});
    k.push_back({"lanes x2, AVX2", [](auto p, int l) { return make_lane_kernel(p, l, 2, true); }});
    k.push_back({"lanes x4, AVX2", [](auto p, int l) { return make_lane_kernel(p, l, 4, true); }});
    k.push_back({"chosen", [](auto p, int l) { return choose_kernel(p, l); }});
    k.push_back({"lanes x4, AVX2, no mismatch counts",
                 [](auto p, int l) { return make_lane_kernel(p, l, 4, true, false); }, false});
    KernelOptions without;
    without.mismatches = false;
    k.push_back({"chosen, no mismatch counts",
                 [without](auto p, int l) { return choose_kernel(p, l, without); }, false});
  }
  return k;
}

// Without `mismatches`, a kernel may give 0 for a site's count, but no other wrong count.
std::string difference(const std::vector<KernelSite>& expected, const std::vector<KernelSite>& actual,
                       bool mismatches = true) {
  std::ostringstream out;
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    const KernelSite& e = expected[i];
    const KernelSite& a = actual[i];
    if (e.offset != a.offset || e.pattern != a.pattern ||
        (e.mismatches != a.mismatches && (mismatches || a.mismatches != 0))) {
      out << "site " << i << ": " << e.offset << "/" << e.pattern << "/" << e.mismatches << " vs " << a.offset
          << "/" << a.pattern << "/" << a.mismatches << "; ";
      break;
    }
  }
  if (expected.size() != actual.size()) out << "count " << expected.size() << " vs " << actual.size();
  return out.str();
}

// Runs a kernel over places copied to a buffer that ends exactly where the
// kernel may stop reading, so that a read past it is caught under the sanitizers.
std::vector<KernelSite> run(const SiteKernel& kernel, const std::vector<std::uint8_t>& places,
                            std::size_t count, std::size_t longest) {
  std::vector<std::uint8_t> exact(places.begin(),
                                  places.begin() + static_cast<std::ptrdiff_t>(count + longest - 1));
  exact.shrink_to_fit();
  std::vector<KernelSite> sites;
  kernel.scan(exact.data(), count, sites);
  return sites;
}

class CaseMaker {
 public:
  explicit CaseMaker(std::uint32_t seed) : rng_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  // Places of the classes A C G T other, with runs past either end.
  std::vector<std::uint8_t> places(std::size_t n) {
    static const std::vector<std::uint8_t> mixes[] = {
        {kPlaceA, kPlaceC, kPlaceG, kPlaceT},
        {kPlaceA, kPlaceC, kPlaceG, kPlaceT, kPlaceOther},
        {kPlaceA, kPlaceA, kPlaceA, kPlaceA, kPlaceA, kPlaceC},
        {kPlaceA, kPlaceOther, kPlaceOther, kPlaceOther},
        {kPlaceT},
    };
    const std::vector<std::uint8_t>& mix = mixes[below(5)];
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(mix[static_cast<std::size_t>(below(static_cast<int>(mix.size())))]);
    if (chance(30))
      std::fill_n(out.begin(), std::min<std::size_t>(n, static_cast<std::size_t>(below(3))), kPlaceOutside);
    if (chance(60))
      std::fill(out.end() - std::min<std::size_t>(n, static_cast<std::size_t>(below(40))), out.end(),
                kPlaceOutside);
    return out;
  }

  // 1 to 20 letters, often a stretch of the places with a few changes, so
  // that sites come at every mismatch count.
  PatternClasses pattern(const std::vector<std::uint8_t>& places) { return pattern(places, 1 + below(20)); }

  PatternClasses pattern(const std::vector<std::uint8_t>& places, int n) {
    static const char kLetters[] = "ACGTNacgtnRYXwk";
    const bool iupac = chance(30);
    std::string text;
    const std::size_t from = static_cast<std::size_t>(below(static_cast<int>(places.size())));
    const bool copy = chance(70);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = from + static_cast<std::size_t>(i);
      if (copy && at < places.size() && places[at] <= kPlaceT)
        text += "ACGT"[places[at]];
      else
        text += kLetters[below(chance(80) ? 5 : 15)];
    }
    for (int k = below(4); k > 0; --k) text[static_cast<std::size_t>(below(n))] = kLetters[below(15)];
    PatternClasses classes = iupac ? iupac_pattern_classes(text) : exact_pattern_classes(text);
    // Now and then any set of the classes inside the letters.
    if (chance(10)) classes[static_cast<std::size_t>(below(n))] = static_cast<std::uint8_t>(below(32));
    return classes;
  }

 private:
  std::mt19937 rng_;
};

TEST(Kernels, SameSitesAsTheReferenceOnRandomCases) {
  const std::vector<NamedKernel> kernels = kernels_under_test();
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    CaseMaker make(seed);
    // Start counts around the 256-start blocks and 4096-start tiles.
    static const std::size_t kCounts[] = {1, 2, 19, 255, 256, 257, 511, 4095, 4096, 4097, 4400, 9000};
    const std::size_t count =
        make.chance(50) ? kCounts[make.below(12)] : 1 + static_cast<std::size_t>(make.below(6000));
    const std::vector<std::uint8_t> places = make.places(count + 19);
    std::vector<PatternClasses> patterns;
    const int n = make.chance(8) ? 200 + make.below(150) : 1 + make.below(70);
    std::size_t longest = 1;
    for (int p = 0; p < n; ++p) {
      patterns.push_back(make.pattern(places));
      longest = std::max(longest, patterns.back().size());
    }
    const int limit = make.below(3);
    const std::vector<KernelSite> expected =
        run(*make_reference_kernel(patterns, limit), places, count, longest);
    for (const NamedKernel& k : kernels) {
      EXPECT_EQ(difference(expected, run(*k.make(patterns, limit), places, count, longest), k.mismatches), "")
          << k.name << ": seed " << seed << ", " << count << " starts, " << n << " patterns, limit " << limit;
    }
    if (HasFailure()) return;
  }
}

TEST(Kernels, SameSitesAsTheReferenceOnEdgeCases) {
  const std::vector<NamedKernel> kernels = kernels_under_test();
  struct Case {
    const char* label;
    std::vector<std::uint8_t> places;  // then places past the end up to 19 more
    std::vector<std::string> patterns;
  };
  std::vector<std::uint8_t> random300;
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) random300.push_back(static_cast<std::uint8_t>(rng() % 4));
  std::string piece;
  for (int i = 280; i < 300; ++i) piece += "ACGT"[random300[static_cast<std::size_t>(i)]];
  // Hundreds of sites at every start, over several chunks of lanes: more
  // sites than any first guess at room for them.
  std::vector<std::string> everywhere;
  for (int p = 0; p < 700; ++p) {
    std::string pattern(static_cast<std::size_t>(1 + p % 20), 'N');
    pattern[static_cast<std::size_t>(p % 3)] = "ACGT"[p % 4];
    everywhere.push_back(pattern);
  }
  const Case cases[] = {
      // N matches every place inside the letters and nothing past an end.
      {"all N over other letters",
       std::vector<std::uint8_t>(600, kPlaceOther),
       {"N", "NN", "NNNNNNNNNNNNNNNNNNNN", "NANNNNNNNNNNNNNNNNNN"}},
      {"letters that match nothing",
       std::vector<std::uint8_t>(300, kPlaceA),
       {"X", "XA", "XXA", "AXXXA", "xAAAAAAAAAAAAAAAAAAA"}},
      {"20 letters against a run",
       std::vector<std::uint8_t>(700, kPlaceA),
       {"AAAAAAAAAAAAAAAAAAAA", "CAAAAAAAAAAAAAAAAAAC"}},
      {"sites up to the last place",
       random300,
       {piece, piece.substr(10), piece.substr(19), "NNNNNNNNNNNNNNNNNNNN"}},
      {"one start", {kPlaceA}, {"A", "AC", "ACGTA", "TTTT"}},
      {"sites at every start in every chunk",
       std::vector<std::uint8_t>(random300.begin(), random300.begin() + 40), everywhere},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> places = c.places;
    places.resize(places.size() + 19, kPlaceOutside);
    std::vector<PatternClasses> patterns;
    std::size_t longest = 1;
    for (const std::string& p : c.patterns) {
      patterns.push_back(exact_pattern_classes(p));
      longest = std::max(longest, p.size());
    }
    std::size_t sites = 0;
    for (int limit : {0, 1, 2}) {
      const std::vector<KernelSite> expected =
          run(*make_reference_kernel(patterns, limit), places, c.places.size(), longest);
      sites += expected.size();
      for (const NamedKernel& k : kernels)
        EXPECT_EQ(difference(expected, run(*k.make(patterns, limit), places, c.places.size(), longest),
                             k.mismatches),
                  "")
            << k.name << ": " << c.label << ", limit " << limit;
    }
    EXPECT_GT(sites, 0u) << c.label;
  }
}

// The lane kernel puts patterns of like lengths together in its chunks, so
// that a chunk of short ones stops early, and gives their sites back in
// pattern order: lengths that group and lengths that do not, pattern counts
// around the edges of words (64 lanes) and of chunks (up to 256), several
// chunks with sites at one start, and more chunks than it counts at once.
TEST(Kernels, SameSitesAsTheReferenceWhateverTheLengths) {
  const std::vector<NamedKernel> kernels = kernels_under_test();
  struct Case {
    const char* label;
    int count;
    std::vector<int> lengths;  // taken in turn, then the patterns shuffled
  };
  const Case cases[] = {
      {"one length only", 600, {8}},
      {"every length", 700, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"short and long", 600, {3, 20}},
      {"one long among short ones", 257, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 19}},
      {"a word's lanes and one more", 65, {2, 17}},
      {"two words' lanes less one", 127, {5, 6, 18}},
      {"a chunk's lanes", 256, {1, 20}},
      {"two chunks' lanes and one more", 513, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"many chunks", 1300, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20}},
      // Four-word chunks at limit 2 are counted for a batch of starts
      // before their sites are taken, more than 32 chunks in groups.
      {"chunks in two groups", 8300, {5, 6, 9, 14, 20}},
  };
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    CaseMaker make(++seed);
    // Runs of one letter give sites of short patterns everywhere, and of
    // long ones at the same starts.
    std::vector<std::uint8_t> places = make.places(1500);
    std::fill(places.begin() + 600, places.begin() + 700, kPlaceA);
    std::fill(places.begin() + 900, places.begin() + 960, kPlaceOther);
    const std::size_t count = places.size() - 19;
    std::vector<PatternClasses> patterns;
    std::size_t longest = 1;
    for (int p = 0; p < c.count; ++p) {
      const int n = c.lengths[static_cast<std::size_t>(p) % c.lengths.size()];
      patterns.push_back(make.chance(10) ? exact_pattern_classes(std::string(static_cast<std::size_t>(n), 'A'))
                                         : make.pattern(places, n));
      longest = std::max(longest, patterns.back().size());
    }
    std::shuffle(patterns.begin(), patterns.end(), std::mt19937(seed));
    for (int limit : {0, 1, 2}) {
      const std::vector<KernelSite> expected = run(*make_reference_kernel(patterns, limit), places, count, longest);
      for (const NamedKernel& k : kernels)
        EXPECT_EQ(difference(expected, run(*k.make(patterns, limit), places, count, longest), k.mismatches),
                  "")
            << k.name << ": " << c.label << ", limit " << limit;
    }
  }
}

// The lane kernel makes the first site of each word of lanes in the vector,
// reading its lane from the bit's place, and takes a word of two sites or
// more apart: one site at a time in every lane of several chunks, at every
// mismatch count, then two and three sites to a word, some across the edge
// between two words. Pattern j copies the places at start j / copies, with
// j % 3 letters changed, so that it matches there and nowhere else.
TEST(Kernels, SameSitesAsTheReferenceInEveryLane) {
  const std::vector<NamedKernel> kernels = kernels_under_test();
  for (int copies : {1, 2, 3}) {
    CaseMaker make(static_cast<std::uint32_t>(200 + copies));
    std::vector<std::uint8_t> places;
    for (int i = 0; i < 800; ++i) places.push_back(static_cast<std::uint8_t>(make.below(4)));
    const std::size_t count = places.size() - 19;
    std::vector<PatternClasses> patterns;
    for (int j = 0; j < 768; ++j) {
      const std::size_t from = static_cast<std::size_t>(j / copies);
      std::string text;
      for (std::size_t i = 0; i < 20; ++i) text += "ACGT"[places[from + i]];
      for (int k = 0; k < j % 3; ++k) {
        char& letter = text[static_cast<std::size_t>(3 + 7 * k)];
        letter = letter == 'A' ? 'C' : 'A';
      }
      patterns.push_back(exact_pattern_classes(text));
    }
    for (int limit : {0, 1, 2}) {
      const std::vector<KernelSite> expected =
          run(*make_reference_kernel(patterns, limit), places, count, 20);
      ASSERT_GE(expected.size(), static_cast<std::size_t>(768 / 3 * (limit + 1))) << copies << " copies";
      for (const NamedKernel& k : kernels)
        EXPECT_EQ(difference(expected, run(*k.make(patterns, limit), places, count, 20), k.mismatches), "")
            << k.name << ": " << copies << " copies, limit " << limit;
    }
  }
}

TEST(Kernels, AppendToTheSitesAlreadyGiven) {
  CaseMaker make(7);
  const std::vector<std::uint8_t> places = make.places(3000 + 19);
  std::vector<PatternClasses> patterns;
  for (int p = 0; p < 300; ++p) patterns.push_back(make.pattern(places));
  std::vector<std::uint8_t> exact = places;
  std::vector<KernelSite> expected;
  make_reference_kernel(patterns, 2)->scan(exact.data(), 3000, expected);
  ASSERT_GT(expected.size(), 0u);
  KernelSite earlier;
  earlier.offset = 4000000000u;
  earlier.pattern = 12345;
  earlier.mismatches = 1;
  for (const NamedKernel& k : kernels_under_test()) {
    std::vector<KernelSite> sites(3, earlier);
    k.make(patterns, 2)->scan(exact.data(), 3000, sites);
    ASSERT_EQ(sites.size(), expected.size() + 3) << k.name;
    const std::vector<KernelSite> kept(sites.begin(), sites.begin() + 3);
    EXPECT_EQ(difference(std::vector<KernelSite>(3, earlier), kept), "") << k.name;
    EXPECT_EQ(difference(expected, std::vector<KernelSite>(sites.begin() + 3, sites.end()), k.mismatches), "")
        << k.name;
  }
}

TEST(Kernels, PositionKernelRefusesWhatItCannotCompare) {
  const std::vector<PatternClasses> fine = {exact_pattern_classes("ACGT")};
  EXPECT_THROW(make_position_kernel(fine, -1, false), std::invalid_argument);
  EXPECT_THROW(make_position_kernel(fine, 3, false), std::invalid_argument);
  const std::vector<PatternClasses> empty = {exact_pattern_classes("ACGT"), {}};
  EXPECT_THROW(make_position_kernel(empty, 1, false), std::invalid_argument);
  const std::vector<PatternClasses> too_long = {exact_pattern_classes(std::string(21, 'A'))};
  EXPECT_THROW(make_position_kernel(too_long, 2, false), std::invalid_argument);
  const std::vector<PatternClasses> longest = {exact_pattern_classes(std::string(20, 'A'))};
  EXPECT_NO_THROW(make_position_kernel(longest, 2, false));
}

}  // namespace
}  // namespace zelmor

namespace zelmor {
namespace {

std::vector<PatternClasses> random_patterns(int count, int shortest, int longest) {
  std::mt19937 rng(static_cast<std::uint32_t>(count));
  std::vector<PatternClasses> patterns;
  for (int m = 0; m < count; ++m) {
    std::string p(static_cast<std::size_t>(
                      shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1))),
                  'A');
    for (char& c : p) c = "ACGT"[rng() % 4];
    patterns.push_back(exact_pattern_classes(p));
  }
  return patterns;
}

TEST(Kernels, ChoiceFollowsTheWork) {
  struct Case {
    int count, shortest, longest, limit;
    KernelKind expected;
  };
  const Case cases[] = {
      {1, 6, 6, 0, KernelKind::positions},    {10, 10, 20, 1, KernelKind::positions},
      {40, 10, 20, 1, KernelKind::positions}, {40, 6, 20, 2, KernelKind::positions},
      {70, 6, 20, 2, KernelKind::positions},  {150, 6, 20, 2, KernelKind::lanes},
      {500, 6, 20, 2, KernelKind::lanes},     {1000, 6, 20, 2, KernelKind::lanes},
      {10, 6, 20, 3, KernelKind::reference},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_kernel_kind(random_patterns(c.count, c.shortest, c.longest), c.limit), c.expected)
        << c.count << " patterns of " << c.shortest << " to " << c.longest << ", limit " << c.limit;
  }
  // Only patterns the position kernel can take go to it.
  std::vector<PatternClasses> with_empty = random_patterns(5, 6, 10);
  with_empty.push_back({});
  EXPECT_NE(choose_kernel_kind(with_empty, 1), KernelKind::positions);
  EXPECT_NE(choose_kernel_kind(random_patterns(5, 21, 21), 1), KernelKind::positions);
}

}  // namespace
}  // namespace zelmor
