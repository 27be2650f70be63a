#include "scan/kernel_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/window_compare.h"

namespace zelmor {
namespace {

constexpr std::uint8_t kOutside = 5;
constexpr std::size_t kLookahead = 19;

// A stretch of window classes and the letters they stand for (X for a
// character other than A, C, G and T). `inside` classes belong to the
// sequence; the rest, up to the end of the buffer, lie past its end.
struct Stretch {
  std::vector<std::uint8_t> classes;
  std::string letters;
};

// The sites of positions [first, end) by the reference's own comparison,
// one window per position.
std::vector<Hit> reference_sites(const Stretch& s, std::int64_t start, std::size_t first, std::size_t end,
                                 const std::vector<std::string>& patterns, int limit) {
  std::vector<Hit> hits;
  for (std::size_t q = first; q < end; ++q) {
    SequenceWindow window;
    const std::size_t n = std::min<std::size_t>(kWindowPlaces, s.letters.size() > q ? s.letters.size() - q : 0);
    for (std::size_t i = 0; i < n; ++i) window.place[i] = s.letters[q + i];
    window.size = static_cast<int>(n);
    for (std::size_t m = 0; m < patterns.size(); ++m) {
      const int length = static_cast<int>(patterns[m].size());
      if (count_mismatches(length, patterns[m], window, limit) <= limit)
        hits.push_back(Hit{start + static_cast<std::int64_t>(q) + 1, static_cast<std::uint32_t>(m)});
    }
  }
  return hits;
}

// Runs the kernel on a buffer that ends exactly where the kernel may stop reading.
std::vector<Hit> kernel_sites(const Stretch& s, std::int64_t start, std::size_t first, std::size_t end,
                              const std::vector<std::string>& patterns, int limit, bool avx2) {
  std::vector<std::uint8_t> exact(s.classes.begin(), s.classes.begin() + static_cast<std::ptrdiff_t>(end + kLookahead));
  exact.shrink_to_fit();
  std::vector<Hit> hits;
  PositionKernel(patterns, limit).scan(exact.data(), start, first, end, avx2, hits);
  return hits;
}

std::string difference(const std::vector<Hit>& expected, const std::vector<Hit>& actual) {
  std::ostringstream out;
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (expected[i].position != actual[i].position || expected[i].name != actual[i].name) {
      out << "entry " << i << ": " << expected[i].position << "/" << expected[i].name << " vs "
          << actual[i].position << "/" << actual[i].name << "; ";
      break;
    }
  }
  if (expected.size() != actual.size()) out << "count " << expected.size() << " vs " << actual.size();
  return out.str();
}

class Maker {
 public:
  explicit Maker(std::uint32_t seed) : rng_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  // `inside` letters of the sequence, then kOutside up to `total` classes.
  Stretch stretch(std::size_t inside, std::size_t total) {
    static const char* const alphabets[] = {"ACGT", "ACGTX", "AAAAAAAC", "ACGTXXXXXX", "A"};
    const std::string alphabet = alphabets[below(5)];
    Stretch s;
    for (std::size_t i = 0; i < inside; ++i) {
      const char c = alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
      s.letters += c;
      s.classes.push_back(c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : c == 'T' ? 3 : 4);
    }
    s.classes.resize(std::max(total, inside), kOutside);
    return s;
  }

  // 1 to 20 letters; often a piece of the sequence (perhaps running past its
  // end) with a few changes, so that sites are found at every mismatch count.
  std::string pattern(const std::string& letters) {
    static const char kLetters[] = "ACGTNacgtnRXw";
    const int n = 1 + below(20);
    std::string out;
    const int from = letters.empty() ? 0 : below(static_cast<int>(letters.size()));
    const bool copy = !letters.empty() && chance(70);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(from + i);
      if (copy && at < letters.size() && letters[at] != 'X')
        out += letters[at];
      else
        out += kLetters[below(chance(80) ? 5 : 13)];
    }
    for (int k = below(4); k > 0; --k) out[static_cast<std::size_t>(below(n))] = kLetters[below(13)];
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(PositionKernel, SameSitesAsTheReferenceOnRandomStretches) {
  for (std::uint32_t seed = 1; seed <= 250; ++seed) {
    Maker make(seed);
    // Lengths around the 256-position blocks and 4096-position tiles.
    static const std::size_t kLengths[] = {1, 19, 20, 255, 256, 257, 511, 4095, 4096, 4097, 4400, 9000};
    const std::size_t length = make.chance(50) ? kLengths[make.below(12)] : 1 + static_cast<std::size_t>(make.below(6000));
    // Either the stretch reaches the end of the sequence, or the sequence goes
    // on past end + 19 and the kernel must look no further.
    const bool at_the_end = make.chance(60);
    const std::size_t inside = at_the_end ? length : length + kLookahead + static_cast<std::size_t>(make.below(40));
    const Stretch s = make.stretch(inside, length + kLookahead);
    const std::size_t first = make.chance(50) ? 0 : static_cast<std::size_t>(make.below(static_cast<int>(length)));
    const std::size_t end = length;
    std::vector<std::string> patterns;
    const int count = make.chance(10) ? 300 : 1 + make.below(70);
    for (int m = 0; m < count; ++m) patterns.push_back(make.pattern(s.letters));
    const int limit = 1 + make.below(2);
    const std::int64_t start = make.chance(50) ? 0 : make.below(1 << 20);

    const std::vector<Hit> expected = reference_sites(s, start, first, end, patterns, limit);
    for (bool avx2 : {true, false}) {
      EXPECT_EQ(difference(expected, kernel_sites(s, start, first, end, patterns, limit, avx2)), "")
          << "seed " << seed << ", length " << length << ", range " << first << "-" << end << ", limit "
          << limit << ", " << count << " patterns" << (avx2 ? "" : ", portable");
    }
    if (HasFailure()) return;
  }
}

TEST(PositionKernel, EdgeCases) {
  struct Case {
    const char* label;
    std::string sequence;
    bool at_the_end;
    std::vector<std::string> patterns;
  };
  const std::string random300 = [] {
    std::mt19937 rng(3);
    std::string s;
    for (int i = 0; i < 300; ++i) s += "ACGT"[rng() % 4];
    return s;
  }();
  const Case cases[] = {
      // N matches every character inside the sequence and nothing past its end.
      {"all N at the end", std::string(600, 'X'), true, {"N", "NN", "NNNNNNNNNNNNNNNNNNNN", "NANNNNNNNNNNNNNNNNNN"}},
      {"letters that match nothing", std::string(300, 'A'), true, {"R", "RA", "RRA", "ARRRA", "xAAAAAAAAAAAAAAAAAAA"}},
      {"20 letters against a run", std::string(700, 'A'), true, {"AAAAAAAAAAAAAAAAAAAA", "CAAAAAAAAAAAAAAAAAAC"}},
      {"the sequence goes on", random300, false, {random300.substr(290, 10), random300.substr(270, 20), "NNNNNNNNNNNNNNNNNNNN"}},
      {"one position", "ACGT", true, {"A", "AC", "ACGTA", "TTTT"}},
  };
  for (const Case& c : cases) {
    Stretch s;
    s.letters = c.sequence;
    for (char ch : c.sequence) s.classes.push_back(ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : ch == 'T' ? 3 : 4);
    const std::size_t end = c.at_the_end ? c.sequence.size() : c.sequence.size() - kLookahead;
    s.classes.resize(end + kLookahead, kOutside);
    for (int limit : {1, 2}) {
      const std::vector<Hit> expected = reference_sites(s, 0, 0, end, c.patterns, limit);
      for (bool avx2 : {true, false})
        EXPECT_EQ(difference(expected, kernel_sites(s, 0, 0, end, c.patterns, limit, avx2)), "")
            << c.label << ", limit " << limit << (avx2 ? "" : ", portable");
    }
  }
}

TEST(PositionKernel, RefusesWhatItCannotCompare) {
  EXPECT_THROW(PositionKernel({"ACGT"}, 0), std::invalid_argument);
  EXPECT_THROW(PositionKernel({"ACGT"}, 3), std::invalid_argument);
  EXPECT_THROW(PositionKernel({"ACGT", ""}, 1), std::invalid_argument);
  EXPECT_THROW(PositionKernel({std::string(21, 'A')}, 2), std::invalid_argument);
  EXPECT_NO_THROW(PositionKernel({std::string(20, 'A')}, 2));
}

}  // namespace
}  // namespace zelmor
