#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zelmor {

// A number in decimal, carried from one to the next: list positions mostly
// repeat or grow by a little, ruler labels grow by 50, and adding to packed
// decimal digits (four bits a digit) in a register costs less than
// converting afresh.
class Decimal {
 public:
  // Writes n at `at`, which needs 24 bytes of room, and returns the end.
  char* put(char* at, std::int64_t n) {
    const std::uint64_t step = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(value_);
    if (step <= 99 && n < kLimit) {  // value_ holds a number, n lies just above it
      packed_ = add(packed_, (step / 10) << 4 | step % 10);
    } else if (n >= 0 && n < kLimit) {
      packed_ = pack(n);
    } else {
      value_ = kLimit;
      return std::to_chars(at, at + 24, n).ptr;
    }
    value_ = n;
    // The digit count from n itself, not from the packed digits: the next
    // entry's place depends on it, and it seldom changes.
    if (n < shortest_ || n >= longer_) [[unlikely]]
      count_digits(n);
    return unpack(at, digits_);
  }

 private:
  static constexpr std::int64_t kLimit = 1000000000000000;  // 15 digits fit in 60 bits

  static std::uint64_t pack(std::int64_t n) {
    std::uint64_t packed = 0;
    for (int shift = 0; n > 0; shift += 4, n /= 10) packed |= static_cast<std::uint64_t>(n % 10) << shift;
    return packed;
  }

  // Packed decimal addition: a 6 added to every digit makes a digit's carry
  // a binary one; the digits that gave no carry take their 6 back.
  static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t t1 = a + 0x0666666666666666u;
    const std::uint64_t t2 = t1 + b;
    const std::uint64_t no_carry = ~(t2 ^ t1 ^ b) & 0x1111111111111110u;
    return t2 - ((no_carry >> 2) | (no_carry >> 3));
  }

  // Eight packed digits as eight characters, the most significant first.
  static std::uint64_t characters(std::uint64_t eight) {
    eight = (eight | (eight << 16)) & 0x0000FFFF0000FFFFu;
    eight = (eight | (eight << 8)) & 0x00FF00FF00FF00FFu;
    eight = (eight | (eight << 4)) & 0x0F0F0F0F0F0F0F0Fu;
    std::uint64_t text = 0x3030303030303030u | __builtin_bswap64(eight);
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
  }

  // Sets digits_ to the digit count of n (0 <= n < kLimit) and the range of
  // numbers with that many.
  void count_digits(std::int64_t n) {
    digits_ = 1;
    shortest_ = 0;
    longer_ = 10;
    while (n >= longer_) {
      ++digits_;
      shortest_ = longer_;
      longer_ *= 10;
    }
  }

  char* unpack(char* at, int digits) const {
    const std::uint64_t low = characters(packed_ & 0xFFFFFFFFu);
    if (digits <= 8) {
      store(at, low, digits);
      return at + digits;
    }
    store(at, characters(packed_ >> 32), digits - 8);
    store(at + digits - 8, low, 8);
    return at + digits;
  }

  // The last `digits` of eight characters, as eight bytes.
  static void store(char* at, std::uint64_t text, int digits) {
    if constexpr (std::endian::native == std::endian::little) {
      text >>= 8 * (8 - digits);
    } else {
      text <<= 8 * (8 - digits);
    }
    std::memcpy(at, &text, sizeof text);
  }

  std::uint64_t packed_ = 0;
  std::int64_t value_ = kLimit;  // kLimit: nothing packed
  int digits_ = 1;               // of value_, which lies in [shortest_, longer_)
  std::int64_t shortest_ = 0;
  std::int64_t longer_ = 10;
};

}  // namespace zelmor
