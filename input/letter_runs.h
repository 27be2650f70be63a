#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/char_class.h"

namespace zelmor {

// Letters among raw sequence bytes, eight bytes at a time in plain integer
// arithmetic (the same answer as is_letter, byte for byte): a sequence file
// is mostly letters, so whole words of them are counted or copied at once
// and only the words holding a line end are taken apart.
namespace letter_words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = 0x8080808080808080u;

inline std::uint64_t load(const char* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  } else {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(at[i]);
    return word;
  }
}

// The high bit of every byte of `word` that is a letter (byte 0 lowest).
inline std::uint64_t letter_bits(std::uint64_t word) {
  const std::uint64_t folded = (word | (0x20 * kOnes)) & ~kHigh;   // upper case to lower, 7 bits
  const std::uint64_t from_a = folded + (0x80 - 'a') * kOnes;      // high bit: 'a' or beyond
  const std::uint64_t past_z = folded + (0x80 - 'z' - 1) * kOnes;  // high bit: beyond 'z'
  return from_a & ~past_z & ~word & kHigh;
}

// How many letters letter_bits found.
inline std::size_t letters_in(std::uint64_t bits) {
  return static_cast<std::size_t>(((bits >> 7) * kOnes) >> 56);
}

}  // namespace letter_words

// Letters among raw sequence bytes, 16 at a time, in the compiler's generic
// vectors (of a size every target's registers hold): the same rule as
// letter_bits, a byte folded to lower case and counted from 'a'.
namespace letter_vectors {

typedef unsigned char Bytes __attribute__((vector_size(16)));

inline Bytes load(const char* at) {
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// 1 in every byte that is a letter, 0 elsewhere.
inline Bytes letter_ones(Bytes bytes) {
  const Bytes from_a = (bytes | 0x20) - 'a';
  return std::bit_cast<Bytes>(from_a < 26) & 1;
}

}  // namespace letter_vectors

// The letters among bytes [at, at + size). This count is all the reading
// does to a file's bytes, on one thread for all: vectors for the bulk.
inline std::size_t count_letters(const char* at, std::size_t size) {
  using namespace letter_words;
  std::size_t count = 0;
  std::size_t i = 0;
  constexpr std::size_t kVector = sizeof(letter_vectors::Bytes);
  while (size - i >= kVector) {
    // Up to 255 vectors summed bytewise before the bytes could overflow.
    letter_vectors::Bytes sums = {};
    const std::size_t stop = i + kVector * std::min<std::size_t>((size - i) / kVector, 255);
    for (; i < stop; i += kVector) sums += letter_vectors::letter_ones(letter_vectors::load(at + i));
    for (std::size_t k = 0; k < kVector; ++k) count += sums[k];
  }
  while (size - i >= 8) {
    // Up to 255 words summed bytewise before the bytes could overflow.
    std::uint64_t sums = 0;
    const std::size_t stop = i + 8 * std::min<std::size_t>((size - i) / 8, 255);
    for (; i < stop; i += 8) sums += letter_bits(load(at + i)) >> 7;
    // The eight byte sums added in 16-bit lanes (at most 2040 in all).
    constexpr std::uint64_t kEvenBytes = 0x00ff00ff00ff00ffu;
    const std::uint64_t pairs = (sums & kEvenBytes) + ((sums >> 8) & kEvenBytes);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001u) >> 48);
  }
  for (; i < size; ++i) count += is_letter(static_cast<unsigned char>(at[i]));
  return count;
}

// Copies the letters among bytes [from, from + size) to `to`, in order, and
// returns how many; `to` may be `from` (the letters kept in place) or any
// place that does not overlap what is still to be read.
inline std::size_t keep_letters(char* to, const char* from, std::size_t size) {
  using namespace letter_words;
  std::size_t kept = 0;
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    const std::uint64_t word = load(from + i);
    std::uint64_t letters = letter_bits(word);
    if (letters == kHigh) {
      std::memmove(to + kept, from + i, 8);
      kept += 8;
      continue;
    }
    while (letters != 0) {
      to[kept++] = from[i + static_cast<std::size_t>(std::countr_zero(letters)) / 8];
      letters &= letters - 1;
    }
  }
  for (; i < size; ++i) {
    to[kept] = from[i];
    kept += is_letter(static_cast<unsigned char>(from[i]));
  }
  return kept;
}

// Where the last `letters` letters among bytes [at, at + size) begin: the
// offset of the first of them (size when `letters` is 0). There must be at
// least that many. The bytes are read from the end, so a short tail costs
// little however long the bytes before it.
inline std::size_t start_of_last_letters(const char* at, std::size_t size, std::size_t letters) {
  using namespace letter_words;
  std::size_t p = size;
  for (; letters > 0 && p % 8 != 0; --p) {
    if (is_letter(static_cast<unsigned char>(at[p - 1])) && --letters == 0) return p - 1;
  }
  for (; letters > 0 && p >= 8; p -= 8) {
    std::uint64_t bits = letter_bits(load(at + p - 8));
    const std::size_t in_word = letters_in(bits);
    if (in_word < letters) {
      letters -= in_word;
      continue;
    }
    for (; letters > 1; --letters) bits &= ~(std::uint64_t{1} << (63 - std::countl_zero(bits)));
    return p - 8 + static_cast<std::size_t>(63 - std::countl_zero(bits)) / 8;
  }
  return letters == 0 ? p : 0;
}

// The offset of letter `n` (counted from 0) among bytes [at, at + size), or
// size when there are no more than n.
inline std::size_t offset_of_letter(const char* at, std::size_t size, std::size_t n) {
  using namespace letter_words;
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    std::uint64_t bits = letter_bits(load(at + i));
    const std::size_t in_word = letters_in(bits);
    if (in_word <= n) {
      n -= in_word;
      continue;
    }
    for (; n > 0; --n) bits &= bits - 1;
    return i + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
  }
  for (; i < size; ++i) {
    if (is_letter(static_cast<unsigned char>(at[i])) && n-- == 0) return i;
  }
  return size;
}

}  // namespace zelmor
