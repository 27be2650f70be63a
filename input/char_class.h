#pragma once

#include <array>
#include <cstdint>

namespace zelmor {

// Byte classes on 7-bit ASCII; bytes 128 to 255 belong to no class.
enum CharClass : std::uint8_t {
  kLetter = 1,
  kPunctuation = 2,
  kWhiteSpace = 4,
};

// Nucleotide codes, one bit each, so that "same nucleotide" is one AND.
enum Nucleotide : std::uint8_t {
  kNucA = 1,
  kNucC = 2,
  kNucG = 4,
  kNucT = 8,
  // Every character that entered the sequence window carries this bit, so
  // a pattern N (which holds it too) matches any of them and nothing past
  // the end of the sequence.
  kInside = 16,
  kPatternN = kNucA | kNucC | kNucG | kNucT | kInside,
};

struct CharInfo {
  std::uint8_t classes = 0;
  std::uint8_t nucleotide = 0;  // A/C/G/T in either case, else 0
};

constexpr std::array<CharInfo, 256> make_char_table() {
  std::array<CharInfo, 256> t{};
  for (int c = 0; c < 256; ++c) {
    CharInfo info;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) info.classes |= kLetter;
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
      info.classes |= kPunctuation;
    if ((c >= 9 && c <= 13) || c == ' ') info.classes |= kWhiteSpace;
    switch (c) {
      case 'A':
      case 'a': info.nucleotide = kNucA; break;
      case 'C':
      case 'c': info.nucleotide = kNucC; break;
      case 'G':
      case 'g': info.nucleotide = kNucG; break;
      case 'T':
      case 't': info.nucleotide = kNucT; break;
      default: break;
    }
    t[static_cast<std::size_t>(c)] = info;
  }
  return t;
}

inline constexpr std::array<CharInfo, 256> kCharTable = make_char_table();

constexpr bool is_letter(unsigned char c) { return kCharTable[c].classes & kLetter; }
constexpr bool is_punctuation(unsigned char c) { return kCharTable[c].classes & kPunctuation; }
constexpr bool is_white_space(unsigned char c) { return kCharTable[c].classes & kWhiteSpace; }

// Code of a sequence character inside the window: kInside plus its nucleotide.
constexpr std::uint8_t window_code(unsigned char c) {
  return static_cast<std::uint8_t>(kInside | kCharTable[c].nucleotide);
}

// Code of a pattern letter: N matches anything inside the sequence; A, C, G
// and T their own nucleotide; any other letter nothing.
constexpr std::uint8_t pattern_code(unsigned char c) {
  return (c == 'N' || c == 'n') ? std::uint8_t{kPatternN} : kCharTable[c].nucleotide;
}

}  // namespace zelmor
