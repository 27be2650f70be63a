#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zelmor {

// Numbers in decimal without a call or a division loop per number: eight
// digits at a time, as two lookups of four digits, with no chain of
// dependent steps from one number to the next (carrying packed digits from
// number to number had one, and was slower; so were the eight digits worked
// out by multiplications side by side in one register). Only the digit
// count is carried: list positions and ruler labels seldom change it.
class Decimal {
 public:
  // Writes n at `at`, which needs 24 bytes of room, and returns the end.
  char* put(char* at, std::int64_t n) {
    // A number of up to eight digits with the last one's digit count, in
    // one unsigned comparison (a number of more digits always goes the
    // longer way, whose range is empty).
    if (static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(shortest_) < in_range_) [[likely]] {
      store_last(at, eight_digits(static_cast<std::uint64_t>(n)), unused_bits_);
      return at + digits_;
    }
    return put_other(at, n);
  }

 private:
  static constexpr std::int64_t kLimit = 10000000000000000;  // 16 digits: two times eight

  char* put_other(char* at, std::int64_t n) {
    if (n < 0 || n >= kLimit) return std::to_chars(at, at + 24, n).ptr;
    if (n < shortest_ || n >= longer_) count_digits(n);
    const auto u = static_cast<std::uint64_t>(n);
    if (digits_ <= 8) {
      store_last(at, eight_digits(u), unused_bits_);
    } else {
      store(at, eight_digits(u / 100000000), digits_ - 8);
      store(at + digits_ - 8, eight_digits(u % 100000000), 8);
    }
    return at + digits_;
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
    unused_bits_ = 8 * (8 - digits_);
    in_range_ = digits_ <= 8 ? static_cast<std::uint64_t>(longer_ - shortest_) : 0;
  }

  // The eight digits of n < 10^8, leading zeros included, as characters, the
  // most significant in the lowest byte: two halves of four digits, each
  // looked up. The table is 40 KB, but the numbers of a list mostly grow
  // by little, so its lookups walk it in order.
  static std::uint64_t eight_digits(std::uint64_t n) {
    const std::uint64_t high = n / 10000;
    return kFourDigits.text[high] | std::uint64_t{kFourDigits.text[n - high * 10000]} << 32;
  }

  // The four digits of each number below 10^4 as characters, the most
  // significant in the lowest byte.
  struct FourDigits {
    std::uint32_t text[10000];
  };
  static constexpr FourDigits kFourDigits = [] {
    FourDigits table{};
    for (std::uint32_t n = 0; n < 10000; ++n) {
      table.text[n] =
          (0x30 + n / 1000) | (0x30 + n / 100 % 10) << 8 | (0x30 + n / 10 % 10) << 16 | (0x30 + n % 10) << 24;
    }
    return table;
  }();

  // The last `digits` of eight characters, as eight bytes.
  static void store(char* at, std::uint64_t text, int digits) { store_last(at, text, 8 * (8 - digits)); }
  // The same, with the bits of the characters left out given.
  static void store_last(char* at, std::uint64_t text, int unused_bits) {
    if constexpr (std::endian::native == std::endian::little) {
      text >>= unused_bits;
    } else {
      text = __builtin_bswap64(text) << unused_bits;
    }
    std::memcpy(at, &text, sizeof text);
  }

  int digits_ = 1;        // of the last number, which lay in [shortest_, longer_)
  int unused_bits_ = 56;  // of the eight characters of such a number
  std::int64_t shortest_ = 0;
  std::int64_t longer_ = 10;
  std::uint64_t in_range_ = 10;  // longer_ - shortest_, or 0 past eight digits
};

}  // namespace zelmor
