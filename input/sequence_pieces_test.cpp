/*
 * Checks the bulk reading path against plain byte-by-byte reading, on random bytes and on files
 * chosen for their edge cases. The letter scans come first, compared with a loop over is_letter,
 * since SequencePieces counts, keeps and locates letters with them. The main piece test then goes
 * through read_until, take, window_chars and display_letters in the order a caller needs: bytes
 * are read, then cut, and then their letters are taken out. What it expects comes from fill_window
 * and next_nucleotide on a second reader over the same bytes.
 */
#include "input/sequence_pieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/char_class.h"
#include "input/letter_runs.h"
#include "input/sequence_window.h"

namespace zelmor {
namespace {

std::string random_bytes(std::mt19937& rng, std::size_t size, bool mostly_letters) {
  std::string out(size, '\0');
  for (char& c : out) {
    const unsigned r = rng();
    // With mostly_letters, seven draws in eight pick from the twelve letters; the eighth, and any
    // draw without it, may give any byte, a carriage return or a Ctrl-Z included.
    c = mostly_letters && r % 8 != 0 ? "ACGTacgtNnZz"[r / 8 % 12] : static_cast<char>(r / 8 % 256);
  }
  return out;
}

TEST(LetterRuns, AgreeWithTheByteClassesAtEveryOffsetAndLength) {
  std::mt19937 rng(11);
  // Every byte value, and runs of letters long enough for whole words.
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  bytes += random_bytes(rng, 300, true) + random_bytes(rng, 300, false);
  for (std::size_t from = 0; from < 24; ++from) {
    for (std::size_t size = 0; from + size <= bytes.size(); size += 1 + size / 8) {
      const std::string_view part = std::string_view(bytes).substr(from, size);
      std::string letters;
      for (char c : part)
        if (is_letter(static_cast<unsigned char>(c))) letters += c;
      EXPECT_EQ(count_letters(part.data(), part.size()), letters.size()) << from << "+" << size;
      std::string copy(part);
      copy.resize(keep_letters(copy.data(), copy.data(), copy.size()));
      EXPECT_EQ(copy, letters) << "in place, " << from << "+" << size;
      std::string elsewhere(part.size(), '?');
      elsewhere.resize(keep_letters(elsewhere.data(), part.data(), part.size()));
      EXPECT_EQ(elsewhere, letters) << from << "+" << size;
      for (std::size_t last = 0; last <= letters.size(); last += 1 + last / 4) {
        // Exactly `last` letters must remain from `start` on, and `start` must stand on a letter:
        // take() cuts here, so that the carry begins with the next piece's first letter.
        const std::size_t start = start_of_last_letters(part.data(), part.size(), last);
        EXPECT_EQ(count_letters(part.data() + start, part.size() - start), last) << from << "+" << size;
        if (last > 0) {
          EXPECT_TRUE(is_letter(static_cast<unsigned char>(part[start]))) << from << "+" << size;
        }
        // Letters count from 0 here: the offset is that of letters[last], with `last` letters
        // before it. Asking for one past the last letter gives the size of the part.
        const std::size_t at = offset_of_letter(part.data(), part.size(), last);
        EXPECT_EQ(count_letters(part.data(), at), std::min(last, letters.size())) << from << "+" << size;
        if (last < letters.size()) {
          EXPECT_EQ(part[at], letters[last]) << from << "+" << size;
        } else {
          EXPECT_EQ(at, part.size()) << from << "+" << size;
        }
      }
    }
  }
  // Counts past 255 words and vectors, where the byte sums are gathered.
  const std::string many(32 * 1000 + 5, 'a');
  EXPECT_EQ(count_letters(many.data(), many.size()), many.size());
  const std::string mixed = random_bytes(rng, 32 * 700 + 13, true);
  std::size_t letters = 0;
  for (char c : mixed) letters += is_letter(static_cast<unsigned char>(c));
  for (std::size_t from = 0; from < 40; from += 13)
    EXPECT_EQ(count_letters(mixed.data() + from, mixed.size() - from),
              letters - count_letters(mixed.data(), from))
        << from;
  EXPECT_EQ(count_letters(mixed.data(), mixed.size()), letters);
}

// The window characters as the window takes them one by one, and the
// display's letters: every letter before the end, the first line included.
struct Expected {
  std::string chars;
  std::string letters;
};

Expected read_one_by_one(const std::string& file) {
  std::stringbuf buf(file);
  TextReader reader(buf);
  SequenceWindow window;
  fill_window(window, reader);
  Expected out{std::string(window.place.data(), static_cast<std::size_t>(window.size)), {}};
  // The window is not shifted here: next_nucleotide puts each letter into place 20 over the one
  // before, and it is copied from there at once.
  if (!window.ended_in_fill) {
    while (next_nucleotide(window, reader) == 0) out.chars += window.place[kWindowPlaces - 1];
  }
  for (char c : file.substr(0, file.find('\x1a')))
    if (is_letter(static_cast<unsigned char>(c))) out.letters += c;
  return out;
}

TEST(SequencePieces, PiecesCutAnywhereGiveTheWindowsCharactersAndTheDisplaysLetters) {
  std::mt19937 rng(5);
  const std::string line60 = random_bytes(rng, 60, true);
  const std::string cases[] = {
      "",
      "ACGT",                                             // a first line short of the window
      "ACGTACGTACGTACGTACGTA\nCCGGTTAA\n",                // exactly 21
      "12 x-ACGT\tACGTACGTACGTAAAA\nTTTT\r\nGG GG 17\n",  // the window takes the first line as it stands
      "AC\nGTAAAACCCCGGGGTTTTAAAACCCC\n",                 // the line feed of a short first line dropped
      line60 + "\n" + line60 + "\r\n" + line60 + "\n" + line60,
      std::string(21, '9') + "\n" + std::string(5000, '-') + "ACGT" + std::string(9000, '\n') + "TTGA\n",
      line60 + line60 + "\x1a" + line60,  // nothing after a Ctrl-Z
      random_bytes(rng, 3000, true),
      random_bytes(rng, 3000, false),
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const std::string& file = cases[c];
    const Expected expected = read_one_by_one(file);
    for (std::int64_t step : {1, 2, 7, 19, 50, 61, 1000}) {
      for (std::int64_t ahead : {0, 1, 21, 40}) {
        // With look at 0, known() does not pass the end asked for, so take() swaps buffers; with
        // 100,000, more than any case holds, the whole file is read at once and take() copies
        // while `end` is below known().
        for (std::int64_t look : {0, 100'000}) {
          std::stringbuf buf(file);
          TextReader reader(buf);
          SequencePieces pieces(reader);
          // A first look far ahead leaves most of what was read for later pieces.
          pieces.read_until(look);
          const std::string what = "case " + std::to_string(c) + ", pieces of " + std::to_string(step) +
                                   ", reading " + std::to_string(ahead) + " ahead, first look " +
                                   std::to_string(look);
          ASSERT_EQ(pieces.fill_size(),
                    std::min<std::int64_t>(21, static_cast<std::int64_t>(expected.chars.size())))
              << what;
          std::int64_t first = 0;
          RawBytes raw;
          for (bool last = false; !last;) {
            // The first piece must reach fill_size(), because the first fill's characters are not
            // in the carry and take() cannot cut among them: with 21 filled and a step of 2, the
            // cuts are 21, 23, 25.
            const std::int64_t next = std::max(first + step, pieces.fill_size());
            pieces.read_until(next + ahead);
            // If the letters run out exactly at `next` before the end is met, one more round
            // follows, and its piece has no characters of its own.
            last = pieces.ended() && pieces.known() <= next;
            const std::int64_t cut = last ? pieces.known() : next;
            const std::int64_t known = pieces.known();
            const std::int64_t end = next + ahead;
            pieces.take(raw, cut, end);
            std::string start;
            const std::string_view chars = pieces.window_chars(raw, first, start);
            // At least up to `end`, as far as known; whatever lies beyond is right too.
            EXPECT_GE(static_cast<std::int64_t>(chars.size()), std::min(end, known) - first) << what;
            EXPECT_EQ(chars,
                      std::string_view(expected.chars).substr(static_cast<std::size_t>(first), chars.size()))
                << what << ", from " << first;
            // Display letters wherever a piece's characters hold them.
            const std::int64_t from = first == 0 ? 0 : first - pieces.skipped();
            std::string letter_start;
            const std::string_view letters = pieces.display_letters(chars, first, from, cut, letter_start);
            // Display letter j is window character j + skipped() after the head, so the characters
            // may end before letter `cut` does: 21 characters of nines hold 0 letters although
            // `cut` is 21.
            const std::int64_t held =
                std::min(cut, first + static_cast<std::int64_t>(chars.size()) - pieces.skipped());
            EXPECT_EQ(letters, std::string_view(expected.letters)
                                   .substr(static_cast<std::size_t>(std::max<std::int64_t>(from, 0)),
                                           static_cast<std::size_t>(std::max<std::int64_t>(held - from, 0))))
                << what << ", from " << first;
            first = cut;
          }
          EXPECT_EQ(first, static_cast<std::int64_t>(expected.chars.size())) << what;
        }
      }
    }
  }
}

TEST(SequencePieces, BytesHeldStayInProportionToTheLettersWhateverTheFileHolds) {
  // A million bytes with one letter in a thousand: the piece's bytes are the
  // letters and a little more, not the file.
  std::string file(21, 'A');
  file += '\n';
  for (int i = 0; i < 1000; ++i) file += std::string(999, '7') + "C";
  std::stringbuf buf(file);
  TextReader reader(buf);
  SequencePieces pieces(reader);
  pieces.read_until(1021);
  EXPECT_TRUE(pieces.ended() || pieces.known() == 1021);
  RawBytes raw;
  pieces.take(raw, pieces.known(), pieces.known());
  // After a round the carry holds at most 2 * letters + 4096 bytes, or the letters alone once
  // squeezed: with 1000 letters that is 6096, far below the limit here.
  EXPECT_LT(raw.size(), 100'000u);
  std::string start;
  EXPECT_EQ(pieces.window_chars(raw, 0, start), std::string(21, 'A') + std::string(1000, 'C'));
}

}  // namespace
}  // namespace zelmor
