#include "inflate/deflate_decoder.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmor::inflate {

namespace {

// A table entry: bits 0-4 the bits to take (for a length or distance, its
// code's and its extra bits together: the shift on the decoding's critical
// path then waits for one mask only), 5-7 the kind, 8-11 the extra bits (or
// a subtable's index bits), 16-31 the value (a byte or two, a distance
// base, or a subtable's offset; for a length, its base less 3 in bits 16-23
// and, where bit 12 is set, a literal that comes before it in bits 24-31).
// The kinds as they stand in an entry, so that telling one takes a mask.
enum Kind : std::uint32_t {
  kLiteral = 0 << 5,
  kLength = 1 << 5,
  kEndOfBlock = 2 << 5,
  kSubtable = 3 << 5,
  kInvalid = 4 << 5
};
constexpr std::uint32_t entry(std::uint32_t bits, Kind kind, std::uint32_t extra, std::uint32_t value) {
  return bits | kind | (extra << 8) | (value << 16);
}
constexpr std::uint32_t bits_of(std::uint32_t e) { return e & 31; }
constexpr std::uint32_t kind_of(std::uint32_t e) { return e & (7u << 5); }
constexpr std::uint32_t extra_of(std::uint32_t e) { return (e >> 8) & 15; }
constexpr std::uint32_t value_of(std::uint32_t e) { return e >> 16; }
constexpr std::uint32_t kLeadLiteral = 1u << 12;
constexpr std::uint32_t kMinLength = 3;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// kLowBits[n]: the n lowest bits set (a load costs less than making it).
constexpr std::array<std::uint64_t, 16> kLowBits = [] {
  std::array<std::uint64_t, 16> masks{};
  for (unsigned n = 0; n < 16; ++n) masks[n] = (std::uint64_t{1} << n) - 1;
  return masks;
}();

// The leaf entry a symbol's code leads to, for each of the three codes.
std::uint32_t literal_length_leaf(unsigned symbol, unsigned bits) {
  if (symbol < 256) return entry(bits, kLiteral, 1, symbol);
  if (symbol == 256) return entry(bits, kEndOfBlock, 0, 0);
  if (symbol < 286) {
    const std::uint32_t extra = kLengthExtra[symbol - 257];
    return entry(bits + extra, kLength, extra, kLengthBase[symbol - 257] - kMinLength);
  }
  return entry(bits, kInvalid, 0, 0);
}
std::uint32_t distance_leaf(unsigned symbol, unsigned bits) {
  if (symbol < 30)
    return entry(bits + kDistanceExtra[symbol], kLength, kDistanceExtra[symbol], kDistanceBase[symbol]);
  return entry(bits, kInvalid, 0, 0);
}
std::uint32_t code_length_leaf(unsigned symbol, unsigned bits) { return entry(bits, kLiteral, 0, symbol); }

unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
  return reversed;
}

// A Huffman decoding table: a primary table of 2^primary entries, then the
// subtables for the longer codes.
template <std::size_t Capacity>
struct Table {
  unsigned primary = 0;
  // Not cleared: a build writes every entry a decoding can reach (a decoder
  // is made for every trial of a possible block start, and clearing its
  // tables cost as much as many trials' decoding).
  std::array<std::uint32_t, Capacity> entries;

  // Builds the table from code lengths (0 = no code). False for an
  // over-subscribed code and for an incomplete one, except that a code of
  // one symbol of length 1, or of none, is allowed where `lone_allowed` (as
  // zlib allows them for the literal/length and distance codes); the codes
  // missing from it decode as invalid.
  template <typename Leaf>
  bool build(const std::uint8_t* lengths, unsigned count, unsigned primary_bits, bool lone_allowed,
             Leaf leaf) {
    primary = primary_bits;
    std::array<unsigned, 16> per_length{};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= 15; ++length) {
      left = 2 * left - static_cast<int>(per_length[length]);
      if (left < 0) return false;
      if (per_length[length] != 0) longest = length;
    }
    if (left > 0 && !(lone_allowed && longest <= 1)) return false;
    const std::size_t primary_size = std::size_t{1} << primary;
    std::fill(entries.begin(), entries.begin() + primary_size, entry(0, kInvalid, 0, 0));
    // First canonical code of each length.
    std::array<unsigned, 16> next_code{};
    unsigned code = 0;
    for (unsigned length = 1; length <= 15; ++length) {
      code = (code + per_length[length - 1]) << 1;
      next_code[length] = code;
    }
    next_code[1] = 0;
    // The longest code under each primary prefix sizes its subtable.
    std::array<unsigned, 16> codes = next_code;
    std::array<std::uint8_t, 1u << 11> longest_under;
    std::fill(longest_under.begin(), longest_under.begin() + primary_size, std::uint8_t{0});
    for (unsigned s = 0; s < count; ++s) {
      const unsigned length = lengths[s];
      if (length <= primary) {
        if (length != 0) ++codes[length];
        continue;
      }
      const unsigned prefix = reverse_bits(codes[length]++ >> (length - primary), primary);
      longest_under[prefix] = static_cast<std::uint8_t>(std::max<unsigned>(longest_under[prefix], length));
    }
    std::size_t used = primary_size;
    for (unsigned prefix = 0; prefix < primary_size && longest > primary; ++prefix) {
      if (longest_under[prefix] == 0) continue;
      const unsigned sub_bits = longest_under[prefix] - primary;
      const std::size_t sub_size = std::size_t{1} << sub_bits;
      if (used + sub_size > Capacity) return false;
      entries[prefix] = entry(primary, kSubtable, sub_bits, static_cast<std::uint32_t>(used));
      std::fill(entries.begin() + used, entries.begin() + used + sub_size, entry(0, kInvalid, 0, 0));
      used += sub_size;
    }
    codes = next_code;
    for (unsigned s = 0; s < count; ++s) {
      const unsigned length = lengths[s];
      if (length == 0) continue;
      const unsigned reversed = reverse_bits(codes[length]++, length);
      if (length <= primary) {
        for (std::size_t at = reversed; at < primary_size; at += std::size_t{1} << length)
          entries[at] = leaf(s, length);
      } else {
        const unsigned prefix = reversed & ((1u << primary) - 1);
        const std::uint32_t link = entries[prefix];
        const unsigned rest = length - primary;
        const std::size_t base = value_of(link);
        for (std::size_t at = reversed >> primary; at < (std::size_t{1} << extra_of(link));
             at += std::size_t{1} << rest)
          entries[base + at] = leaf(s, rest);
      }
    }
    return true;
  }

  // Makes every primary entry of a short literal code that the entry's
  // remaining bits follow with a second whole code, a literal or a length
  // with its extra bits, an entry of both: two literals (the extra field
  // counts them), or a literal and the length after it. Sequence text is
  // mostly literals, or mostly short matches with single literals between
  // them, and a literal that breaks a run of matches costs a mispredicted
  // branch.
  void pair_literals() {
    const std::size_t primary_size = std::size_t{1} << primary;
    std::array<std::uint32_t, 1u << 11> single;
    std::copy(entries.begin(), entries.begin() + primary_size, single.begin());
    for (std::size_t i = 0; i < primary_size; ++i) {
      const std::uint32_t first = single[i];
      if (kind_of(first) != kLiteral || bits_of(first) >= primary) continue;
      const std::uint32_t second = single[i >> bits_of(first)];
      if (bits_of(first) + bits_of(second) > primary) continue;
      if (kind_of(second) == kLiteral)
        entries[i] =
            entry(bits_of(first) + bits_of(second), kLiteral, 2, value_of(first) | (value_of(second) << 8));
      else if (kind_of(second) == kLength)
        entries[i] = entry(bits_of(first) + bits_of(second), kLength, extra_of(second),
                           value_of(second) | (value_of(first) << 8)) |
                     kLeadLiteral;
    }
  }
};

using LiteralLengthTable = Table<2048>;
using DistanceTable = Table<1024>;
using CodeLengthTable = Table<128>;

constexpr unsigned kLiteralLengthBits = 10;
constexpr unsigned kDistanceBits = 8;

struct FixedTables {
  LiteralLengthTable literal_length;
  DistanceTable distance;
  FixedTables() {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literal_length.build(lengths.data(), 288, kLiteralLengthBits, false, literal_length_leaf);
    literal_length.pair_literals();
    std::array<std::uint8_t, 32> distances{};
    distances.fill(5);
    distance.build(distances.data(), 32, kDistanceBits, false, distance_leaf);
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;  // little-endian hosts only, as the bit order of deflate wants
}

// Up to 57 bits from `bit` on; bytes past the end read as zero.
std::uint64_t peek_bits(const std::uint8_t* data, std::size_t size, std::uint64_t bit) {
  const std::size_t byte = bit / 8;
  std::uint64_t word = 0;
  if (byte + 8 <= size) {
    word = load64(data + byte);
  } else {
    for (std::size_t i = 0; i < 8 && byte + i < size; ++i) word |= std::uint64_t{data[byte + i]} << (8 * i);
  }
  return word >> (bit % 8);
}

template <typename Out>
class Decoder {
  using T = typename Out::value_type;

 public:
  Decoder(const std::uint8_t* data, std::size_t size, bool last, std::ptrdiff_t valid_from, Out& out,
          std::vector<MemberEnd>& ends, bool until_clean)
      : begin_(data),
        end_(data + size),
        size_(size),
        last_(last),
        valid_from_(valid_from),
        until_clean_(until_clean),
        out_(out),
        ends_(ends) {}

  DecodeResult run(Point from, std::uint64_t stop_bit, std::size_t max_out) {
    o_ = out_.size();
    grow(o_ + 4096);
    DecodeResult result = run_blocks(from, stop_bit, max_out);
    result.blocks = blocks_;
    // Bits read past the end, or about to be, may be what made the data
    // look corrupt: with the bytes after them it may well be valid.
    if (result.stop == Stop::corrupt && !last_ && position() + 64 > std::uint64_t{size_} * 8)
      result.stop = Stop::ran_out;
    out_.resize(o_);
    return result;
  }

 private:
  // Output room kept free at every refill in a Huffman block: the literals
  // that 63 bits can hold, a longest copy and the 16-byte overrun of a copy.
  static constexpr std::size_t kSlack = 64 + 258 + 16;

  // A literal entry's one or two bytes (the first in the low byte), both
  // stored: the second is overwritten when there is only one.
  static void store_pair(T* to, std::uint32_t pair) {
    if constexpr (sizeof(T) == 1) {
      const auto both = static_cast<std::uint16_t>(pair);
      std::memcpy(to, &both, 2);
    } else {
      const std::uint32_t both = (pair & 255) | ((pair >> 8) << 16);
      std::memcpy(to, &both, 4);
    }
  }

  // Takes all the room reserved at once (a resize within it costs nothing);
  // past it, doubles the room and copies the symbols decoded in one go (the
  // vector's own growth moves them one at a time through the allocator).
  void grow(std::size_t size) {
    size = std::max(size, out_.size() + kSlack);
    if (size <= out_.capacity()) {
      out_.resize(out_.capacity());
      return;
    }
    Out more;
    more.reserve(std::max(size, 2 * out_.capacity()));
    more.resize(more.capacity());
    if (o_ != 0) std::memcpy(more.data(), out_.data(), o_ * sizeof(T));
    out_.swap(more);
  }
  void make_room(std::size_t n) {
    if (o_ + n + kSlack > out_.size()) grow(std::max(out_.size() * 2, o_ + n + kSlack));
  }

  void seek_byte(std::size_t byte) {
    p_ = begin_ + std::min(byte, size_);
    over_ = byte > size_ ? byte - size_ : 0;
    buf_ = 0;
    count_ = 0;
  }
  std::uint64_t position() const { return (static_cast<std::uint64_t>(p_ - begin_) + over_) * 8 - count_; }
  // At least 56 bits in the buffer; past the end of the bytes, zeros. False
  // once the zeros are well past anything a symbol could use.
  bool refill() {
    if (end_ - p_ >= 8) {
      buf_ |= load64(p_) << count_;
      p_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    while (count_ <= 56) {
      if (p_ < end_) {
        buf_ |= std::uint64_t{*p_++} << count_;
      } else {
        if (over_ >= 16) return false;
        ++over_;
      }
      count_ += 8;
    }
    return true;
  }
  std::uint32_t take(unsigned n) {
    const auto value = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
    buf_ >>= n;
    count_ -= n;
    return value;
  }
  bool past_end() const { return position() > std::uint64_t{size_} * 8; }

  DecodeResult run_blocks(Point from, std::uint64_t stop_bit, std::size_t max_out) {
    seek_byte(from.bit / 8);
    if (from.next != Next::end) {
      if (!refill()) return {Stop::ran_out, from};
      take(from.bit % 8);
    }
    Next next = from.next;
    for (;;) {
      if (past_end()) return {Stop::ran_out, {}};
      const std::uint64_t at = position();
      if (next == Next::end) return {Stop::ended, {at, Next::end}};
      if (next == Next::header && last_ && at == std::uint64_t{size_} * 8)
        return {Stop::ended, {at, Next::end}};
      if (at >= stop_bit || (o_ >= max_out && at > from.bit)) return {Stop::reached, {at, next}};
      if (until_clean_ && at > from.bit && window_clean()) return {Stop::reached, {at, next}, 0, true};
      Stop stop = Stop::reached;
      if (next == Next::header) {
        stop = member_header(at / 8);
        next = Next::block;
      } else {
        bool final_block = false;
        stop = block(final_block);
        if (stop == Stop::reached) ++blocks_;
        if (stop == Stop::reached && final_block) {
          stop = trailer();
          next = Next::header;
        }
      }
      if (stop != Stop::reached) return {stop, {}};
    }
  }

  Stop member_header(std::size_t at) {
    const std::uint8_t* h = begin_ + at;
    const std::size_t start = at;
    const auto have = [&](std::size_t n) { return at + n <= size_; };
    if (!have(10)) return Stop::ran_out;
    if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8 || (h[3] & 0xe0) != 0) return Stop::corrupt;
    const unsigned flags = h[3];
    at += 10;
    if (flags & 4) {
      if (!have(2)) return Stop::ran_out;
      at += 2 + (begin_[at] | (std::size_t{begin_[at + 1]} << 8));
    }
    for (const unsigned zero_ended : {8u, 16u}) {
      if (!(flags & zero_ended)) continue;
      const void* zero = at < size_ ? std::memchr(begin_ + at, 0, size_ - at) : nullptr;
      if (!zero) return Stop::ran_out;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - begin_) + 1;
    }
    if (flags & 2) {
      if (!have(2)) return Stop::ran_out;
      const std::uint32_t crc = libdeflate_crc32(0, begin_ + start, at - start);
      if ((begin_[at] | (unsigned{begin_[at + 1]} << 8)) != (crc & 0xffff)) return Stop::corrupt;
      at += 2;
    }
    if (at > size_) return Stop::ran_out;
    seek_byte(at);
    valid_from_ = static_cast<std::ptrdiff_t>(o_);
    return Stop::reached;
  }

  Stop trailer() {
    const std::size_t at = (position() + 7) / 8;
    if (at + 8 > size_) return Stop::ran_out;
    MemberEnd end;
    end.at = o_;
    std::memcpy(&end.crc, begin_ + at, 4);
    std::memcpy(&end.size, begin_ + at + 4, 4);
    ends_.push_back(end);
    seek_byte(at + 8);
    return Stop::reached;
  }

  Stop block(bool& final_block) {
    if (!refill()) return Stop::ran_out;
    final_block = take(1) != 0;
    switch (take(2)) {
      case 0: return stored_block();
      case 1: return huffman_block(fixed_tables().literal_length, fixed_tables().distance);
      case 2: {
        const Stop stop = dynamic_header();
        if (stop != Stop::reached) return stop;
        return huffman_block(literal_length_, distance_);
      }
      default: return Stop::corrupt;
    }
  }

  Stop stored_block() {
    if (past_end()) return Stop::ran_out;
    const std::size_t at = (position() + 7) / 8;
    if (at + 4 > size_) return Stop::ran_out;
    const unsigned length = begin_[at] | (unsigned{begin_[at + 1]} << 8);
    const unsigned complement = begin_[at + 2] | (unsigned{begin_[at + 3]} << 8);
    if (length != (~complement & 0xffff)) return Stop::corrupt;
    if (at + 4 + length > size_) return Stop::ran_out;
    make_room(length);
    T* o = out_.data() + o_;
    const std::uint8_t* from = begin_ + at + 4;
    for (unsigned i = 0; i < length; ++i) o[i] = from[i];
    o_ += length;
    seek_byte(at + 4 + length);
    return Stop::reached;
  }

  Stop dynamic_header() {
    if (!refill()) return Stop::ran_out;
    const unsigned literal_count = take(5) + 257;
    const unsigned distance_count = take(5) + 1;
    const unsigned code_length_count = take(4) + 4;
    if (literal_count > 286 || distance_count > 30) return Stop::corrupt;
    std::array<std::uint8_t, 19> code_lengths{};
    for (unsigned i = 0; i < code_length_count; ++i) {
      if (count_ < 3 && !refill()) return Stop::ran_out;
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    if (!code_length_.build(code_lengths.data(), 19, 7, false, code_length_leaf)) return Stop::corrupt;
    std::array<std::uint8_t, 286 + 30> lengths{};
    const unsigned total = literal_count + distance_count;
    for (unsigned i = 0; i < total;) {
      if (!refill()) return Stop::ran_out;
      const std::uint32_t e = code_length_.entries[buf_ & 127];
      take(bits_of(e));
      const unsigned symbol = value_of(e);
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      unsigned repeat = 0;
      std::uint8_t value = 0;
      if (symbol == 16) {
        if (i == 0) return Stop::corrupt;
        value = lengths[i - 1];
        repeat = 3 + take(2);
      } else if (symbol == 17) {
        repeat = 3 + take(3);
      } else {
        repeat = 11 + take(7);
      }
      if (i + repeat > total) return Stop::corrupt;
      std::fill(lengths.begin() + i, lengths.begin() + i + repeat, value);
      i += repeat;
    }
    if (lengths[256] == 0) return Stop::corrupt;
    if (!literal_length_.build(lengths.data(), literal_count, kLiteralLengthBits, true, literal_length_leaf))
      return Stop::corrupt;
    literal_length_.pair_literals();
    if (!distance_.build(lengths.data() + literal_count, distance_count, kDistanceBits, true, distance_leaf))
      return Stop::corrupt;
    return Stop::reached;
  }

  template <typename L, typename D>
  Stop huffman_block(const L& literal_length, const D& distance) {
    const std::uint64_t literal_mask = (std::uint64_t{1} << literal_length.primary) - 1;
    const std::uint64_t distance_mask = (std::uint64_t{1} << distance.primary) - 1;
    const std::ptrdiff_t valid_from = valid_from_;
    // The hot state in locals, which stores of bytes cannot alias; back in
    // the members around every call out and at the end.
    std::uint64_t buf = buf_;
    unsigned count = count_;
    const std::uint8_t* p = p_;
    std::size_t o = o_;
    T* out = out_.data();
    std::size_t room_end = out_.size() - kSlack;
    const auto save = [&] {
      buf_ = buf;
      count_ = count;
      p_ = p;
      o_ = o;
    };
    const auto load = [&] {
      buf = buf_;
      count = count_;
      p = p_;
      o = o_;
      out = out_.data();
      room_end = out_.size() - kSlack;
    };
    const auto fill = [&] {
      if (end_ - p >= 8) {
        buf |= load64(p) << count;
        p += (63 - count) >> 3;
        count |= 56;
        return true;
      }
      save();
      const bool filled = refill();
      load();
      return filled;
    };
    const auto take_bits = [&](unsigned n) {
      const auto value = static_cast<std::uint32_t>(buf & ((std::uint64_t{1} << n) - 1));
      buf >>= n;
      count -= n;
      return value;
    };
    // A length or distance entry's value plus its extra bits, the code and
    // the extra bits taken together.
    const auto take_with_extra = [&](std::uint32_t e) {
      const unsigned total = bits_of(e), extra = extra_of(e);
      const auto value = value_of(e) + static_cast<std::uint32_t>((buf >> (total - extra)) & kLowBits[extra]);
      buf >>= total;
      count -= total;
      return value;
    };
    const auto look = [&](const auto& table, std::uint64_t mask) {
      std::uint32_t e = table.entries[buf & mask];
      if (kind_of(e) == kSubtable)
        e = table.entries[value_of(e) + ((buf >> bits_of(e)) & ((std::uint64_t{1} << extra_of(e)) - 1))] +
            bits_of(e);
      return e;
    };
    const auto finish = [&](Stop stop) {
      save();
      return stop;
    };
    for (;;) {
      // The next code is looked up before the refill, which only adds bits
      // above those held, so that the look-up need not wait for the
      // refill's load; with fewer bits held than a code may take, it is
      // looked up again after it.
      std::uint32_t e = look(literal_length, literal_mask);
      const bool short_of_a_code = count < 15;
      if (!fill()) return finish(Stop::ran_out);
      if (short_of_a_code) e = look(literal_length, literal_mask);
      // Room for the literals one refill can hold and one longest copy.
      if (o > room_end) {
        save();
        make_room(0);
        load();
      }
      // Literals while the buffer holds a whole code (15 bits at most); a
      // pair entry's two bytes go out in one store.
      while (kind_of(e) == kLiteral) {
        take_bits(bits_of(e));
        store_pair(out + o, value_of(e));
        o += extra_of(e);
        if (count < 15) break;
        e = look(literal_length, literal_mask);
      }
      if (kind_of(e) == kLiteral) continue;
      if (kind_of(e) != kLength) {
        take_bits(bits_of(e));
        return finish(kind_of(e) == kEndOfBlock ? Stop::reached : Stop::corrupt);
      }
      // A length code with its extra bits, a distance code with its extra
      // bits: 48 bits at most, each code taken with its extra bits at once.
      if (count < 48 && !fill()) return finish(Stop::ran_out);
      // The literal the entry may hold first is stored in any case: where
      // there is none, the copy overwrites it.
      out[o] = static_cast<T>(value_of(e) >> 8);
      o += (e & kLeadLiteral) != 0;
      const std::size_t length = kMinLength + (take_with_extra(e) & 255);
      const std::uint32_t d = look(distance, distance_mask);
      if (kind_of(d) != kLength) {
        take_bits(bits_of(d));
        return finish(Stop::corrupt);
      }
      const std::size_t dist = take_with_extra(d);
      const std::ptrdiff_t source = static_cast<std::ptrdiff_t>(o) - static_cast<std::ptrdiff_t>(dist);
      if (source < valid_from) return finish(Stop::corrupt);
      T* to = out + o;
      if (source < 0) {
        // Only 16-bit symbols have markers (valid_from is never negative for bytes).
        for (std::size_t i = 0; i < length; ++i) {
          const std::ptrdiff_t s = source + static_cast<std::ptrdiff_t>(i);
          to[i] = s < 0 ? static_cast<T>(kMarkerBase + kWindow + s) : out[static_cast<std::size_t>(s)];
        }
      } else {
        const T* from = out + source;
        constexpr std::size_t kStep = 16 / sizeof(T);
        if (dist >= kStep) {
          // 16-byte copies may run past the end into the slack; most
          // matches in sequence text take one.
          std::memcpy(to, from, 16);
          for (std::size_t i = kStep; i < length; i += kStep) std::memcpy(to + i, from + i, 16);
        } else if (dist == 1) {
          std::fill(to, to + length, *from);
        } else {
          for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        }
      }
      o += length;
    }
  }

  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  std::size_t size_;
  bool last_;
  std::ptrdiff_t valid_from_;
  // Whether the last kWindow symbols of the member hold no marker, so that
  // what follows can be decoded into bytes.
  // Read from the end back, a few symbols at a time, up to the first
  // marker: where markers are left, one is seldom far back, and this is
  // asked at every block's end.
  bool window_clean() const {
    const std::ptrdiff_t low = std::max(static_cast<std::ptrdiff_t>(o_) - kWindow, valid_from_);
    if (low < 0) return false;
    constexpr std::size_t kStep = 64;
    std::size_t i = o_;
    for (; i >= static_cast<std::size_t>(low) + kStep; i -= kStep) {
      unsigned any = 0;
      for (std::size_t j = i - kStep; j < i; ++j) any |= out_[j];
      if (any >= kMarkerBase) return false;
    }
    unsigned any = 0;
    for (std::size_t j = static_cast<std::size_t>(low); j < i; ++j) any |= out_[j];
    return any < kMarkerBase;
  }

  bool until_clean_;
  Out& out_;
  std::vector<MemberEnd>& ends_;
  std::size_t o_ = 0;
  std::size_t blocks_ = 0;
  const std::uint8_t* p_ = nullptr;
  std::size_t over_ = 0;  // zero bytes read past the end
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;
  CodeLengthTable code_length_;
  LiteralLengthTable literal_length_;
  DistanceTable distance_;
};

}  // namespace

void* allocate_large(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) {
    void* memory = std::malloc(std::max<std::size_t>(bytes, 1));
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  void* memory = nullptr;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (posix_memalign(&memory, kHugePage, rounded) != 0) throw std::bad_alloc();
  madvise(memory, rounded, MADV_HUGEPAGE);  // only a hint: 4 KB pages serve as well
  return memory;
}

void free_large(void* memory) noexcept { std::free(memory); }

DecodeResult decode(const std::uint8_t* data, std::size_t size, bool last, Point from, std::uint64_t stop_bit,
                    std::size_t max_out, std::ptrdiff_t valid_from, Symbols& out,
                    std::vector<MemberEnd>& ends, bool until_clean) {
  Decoder<Symbols> decoder(data, size, last, valid_from, out, ends, until_clean);
  return decoder.run(from, stop_bit, max_out);
}

DecodeResult decode(const std::uint8_t* data, std::size_t size, bool last, Point from, std::uint64_t stop_bit,
                    std::size_t max_out, std::ptrdiff_t valid_from, Bytes& out,
                    std::vector<MemberEnd>& ends) {
  Decoder<Bytes> decoder(data, size, last, std::max<std::ptrdiff_t>(valid_from, 0), out, ends, false);
  return decoder.run(from, stop_bit, max_out);
}

// A chunk's first few hundred kilobytes are mostly markers (sequence text is
// mostly matches, and a match from a stretch of markers copies markers),
// and later ones a few in a hundred. Sixteen symbols are narrowed at once,
// and looked up in one table of every symbol's byte: where two or fewer of
// them are markers, two places only (groups without markers, with a few and
// with many alternate, and a branch on none would be mispredicted about as
// often as one on more than two), and where more, all sixteen, without a
// branch per marker.
bool resolve_markers(const std::uint16_t* symbols, std::size_t count, std::uint8_t* out,
                     const std::uint8_t* window, std::size_t window_size) {
  // Marker m stands for window[m - lowest]; one below lowest reaches past the window.
  const std::size_t lowest = kMarkerBase + kWindow - window_size;
  const auto resolve_one = [&](std::size_t at) {
    const std::uint16_t symbol = symbols[at];
    if (symbol < kMarkerBase) {
      out[at] = static_cast<std::uint8_t>(symbol);
    } else {
      if (symbol < lowest) return false;
      out[at] = window[symbol - lowest];
    }
    return true;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // The first sixteen one at a time: in place, their bytes lie over their
  // own symbols, which the groups below read after storing their bytes.
  for (; i < std::min<std::size_t>(count, 16); ++i)
    if (!resolve_one(i)) return false;
  // byte_of[s]: symbol s's byte; the entries between kMarkerBase and
  // lowest are never read.
  alignas(64) std::uint8_t byte_of[kMarkerBase + kWindow];
  if (i + 16 <= count) {
    for (unsigned s = 0; s < kMarkerBase; ++s) byte_of[s] = static_cast<std::uint8_t>(s);
    if (window_size != 0) std::memcpy(byte_of + lowest, window, window_size);
  }
  const __m128i zero = _mm_setzero_si128();
  // A marker's place past kMarkerBase, and how many places lie before the window.
  const __m128i marker_base = _mm_set1_epi16(static_cast<short>(kMarkerBase));
  const __m128i before_window = _mm_set1_epi16(static_cast<short>(lowest - kMarkerBase));
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i + 8));
    // Markers saturate to 255 here, and are mended below.
    const __m128i narrow = _mm_packus_epi16(a, b);
    const __m128i high = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    unsigned markers = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero))) & 0xffff;
    // A marker before the window: its place past kMarkerBase is below
    // before_window (a byte's wraps round to far above it).
    const __m128i short_a = _mm_subs_epu16(before_window, _mm_sub_epi16(a, marker_base));
    const __m128i short_b = _mm_subs_epu16(before_window, _mm_sub_epi16(b, marker_base));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(short_a, short_b), zero)) != 0xffff) return false;
    // The markers read where they are (a copy through the stack would have
    // each read wait for the copy's store).
    const std::uint16_t* const lane = symbols + i;
    const unsigned others = markers & (markers - 1);
    if ((others & (others - 1)) == 0) {  // none, one or two markers
      // Straight over the bytes stored: a store of the whole sixteen after
      // byte stores into them would wait for those.
      // The lowest and the highest, the same one where there is one only,
      // a byte's own place where there is none: no branch on how many.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), narrow);
      const unsigned j = static_cast<unsigned>(std::countr_zero(markers | 0x8000u));
      const unsigned k = static_cast<unsigned>(31 - std::countl_zero(markers | 1u));
      out[i + j] = byte_of[lane[j]];
      out[i + k] = byte_of[lane[k]];
      continue;
    }
    // Gathered into two words and stored as those: a wide store of bytes
    // gathered on the stack would wait for the byte stores.
    std::uint64_t first = 0, second = 0;
    for (int j = 7; j >= 0; --j) {
      first = first << 8 | byte_of[lane[j]];
      second = second << 8 | byte_of[lane[j + 8]];
    }
    std::memcpy(out + i, &first, 8);
    std::memcpy(out + i + 8, &second, 8);
  }
#endif
  for (; i < count; ++i)
    if (!resolve_one(i)) return false;
  return true;
}

namespace {

// The Kraft sum of four code-length code lengths (3 bits each), in 128ths;
// a sum over 128, which no complete code has, as 255, so that five of them
// still sum to 128 only where the code is complete.
constexpr std::array<std::uint8_t, 4096> kKraftOfFour = [] {
  std::array<std::uint8_t, 4096> table{};
  for (unsigned w = 0; w < 4096; ++w) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned length = (w >> (3 * i)) & 7;
      if (length != 0) sum += 128u >> length;
    }
    table[w] = static_cast<std::uint8_t>(sum > 128 ? 255 : sum);
  }
  return table;
}();

// Whether the code-length code of a dynamic block header at `bit` fills
// the code space exactly: its lengths' Kraft sum, four lengths to a look-up.
bool code_length_code_complete(const std::uint8_t* data, std::size_t size, std::uint64_t bit) {
  const unsigned code_length_count = static_cast<unsigned>((peek_bits(data, size, bit) >> 13) & 15) + 4;
  const std::uint64_t lengths =
      peek_bits(data, size, bit + 17) & ((std::uint64_t{1} << (3 * code_length_count)) - 1);
  const unsigned kraft = unsigned{kKraftOfFour[lengths & 4095]} + kKraftOfFour[(lengths >> 12) & 4095] +
                         kKraftOfFour[(lengths >> 24) & 4095] + kKraftOfFour[(lengths >> 36) & 4095] +
                         kKraftOfFour[(lengths >> 48) & 4095];
  return kraft == 128;
}

}  // namespace

bool may_start_dynamic_block(const std::uint8_t* data, std::size_t size, std::uint64_t bit) {
  const std::uint64_t head = peek_bits(data, size, bit);
  if (((head >> 1) & 3) != 2) return false;
  if (((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
  return code_length_code_complete(data, size, bit);
}

bool may_start_stored_block(const std::uint8_t* data, std::size_t size, std::size_t byte) {
  if (byte + 5 > size || (data[byte] & 6) != 0) return false;
  const unsigned length = data[byte + 1] | (unsigned{data[byte + 2]} << 8);
  const unsigned complement = data[byte + 3] | (unsigned{data[byte + 4]} << 8);
  return length == (~complement & 0xffff);
}

std::uint64_t next_possible_block(const std::uint8_t* data, std::size_t size, std::uint64_t bit,
                                  std::uint64_t end) {
  // A word of bits tests many places at once for what every block header
  // holds (a dynamic block's type with HLIT and HDIST at most 29; at a
  // byte's start, a stored block's type); the few places that pass get the
  // full tests. A header's first 13 bits lie within the 56 a word holds
  // from each of its first 44 places.
  constexpr unsigned kPlaces = 44;
  while (bit < end) {
    const std::uint64_t w = peek_bits(data, size, bit);
    const std::uint64_t dynamic = ~(w >> 1) & (w >> 2) & ~((w >> 4) & (w >> 5) & (w >> 6) & (w >> 7)) &
                                  ~((w >> 9) & (w >> 10) & (w >> 11) & (w >> 12));
    const std::uint64_t byte_starts = std::uint64_t{0x0101010101010101} << ((8 - bit % 8) % 8);
    const std::uint64_t stored = ~(w >> 1) & ~(w >> 2) & byte_starts;
    const unsigned places = static_cast<unsigned>(std::min<std::uint64_t>(kPlaces, end - bit));
    // Every candidate tested, the results gathered into a word: a branch
    // on each test's outcome would be mispredicted about as often as taken.
    const std::uint64_t in_range = (std::uint64_t{1} << places) - 1;
    std::uint64_t pass = 0;
    for (std::uint64_t c = dynamic & in_range; c != 0; c &= c - 1) {
      const unsigned j = static_cast<unsigned>(std::countr_zero(c));
      pass |= std::uint64_t{code_length_code_complete(data, size, bit + j)} << j;
    }
    for (std::uint64_t c = stored & in_range; c != 0; c &= c - 1) {
      const unsigned j = static_cast<unsigned>(std::countr_zero(c));
      pass |= std::uint64_t{may_start_stored_block(data, size, (bit + j) / 8)} << j;
    }
    if (pass != 0) return bit + static_cast<unsigned>(std::countr_zero(pass));
    bit += places;
  }
  return end;
}

}  // namespace zelmor::inflate
