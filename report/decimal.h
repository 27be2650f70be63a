#pragma once

#include <algorithm>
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
// count and the digits above the last four are carried: list positions and
// ruler labels seldom change them.
class Decimal {
 public:
  // Writes n at `at`, which needs 24 bytes of room, and returns the end.
  char* put(char* at, std::int64_t n) {
    const std::uint64_t in_range = near_.in_range(n);
    if (in_range < near_.size) [[likely]]
      return near_.put(at, in_range);
    return put_other(at, n);
  }

  // The numbers that have the last one's digit count (eight at most) and
  // its digits above the last four: one unsigned comparison tells them, and
  // their last four digits are one lookup (for a number of more digits the
  // range is empty). A caller that writes many numbers may hold a copy in
  // registers and go through put() for the others.
  struct Near {
    std::int64_t from = 0;
    std::uint64_t size = 0;
    const std::uint32_t* low_text = kFourDigits.text;  // of `from` on
    std::uint32_t high_text = 0;
    int unused_bits = 56;
    int digits = 1;

    std::uint64_t in_range(std::int64_t n) const {
      return static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(from);
    }
    // n = from + in_range, in_range < size.
    char* put(char* at, std::uint64_t in_range) const {
      store_last(at, high_text | std::uint64_t{low_text[in_range]} << 32, unused_bits);
      return at + digits;
    }
  };
  const Near& near() const { return near_; }

 private:
  static constexpr std::int64_t kLimit = 10000000000000000;  // 16 digits: two times eight

  char* put_other(char* at, std::int64_t n) {
    if (n < 0 || n >= kLimit) return std::to_chars(at, at + 24, n).ptr;
    if (n < shortest_ || n >= longer_) count_digits(n);
    const auto u = static_cast<std::uint64_t>(n);
    if (digits_ <= 8) {
      const std::int64_t high = n / 10000;
      near_.from = std::max(shortest_, high * 10000);
      near_.size = static_cast<std::uint64_t>(std::min(longer_, high * 10000 + 10000) - near_.from);
      near_.low_text = kFourDigits.text + (near_.from - high * 10000);
      near_.high_text = kFourDigits.text[high];
      near_.unused_bits = unused_bits_;
      near_.digits = digits_;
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
    near_.size = 0;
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
  Near near_;
};

}  // namespace zelmor
