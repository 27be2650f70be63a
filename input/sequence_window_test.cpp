/*
 * Runs the window over short in-memory files, from the first fill through the steps of
 * shift_window and next_nucleotide to the draining that follows the end. The first test tabulates
 * what the fill takes and which letters come after it; the second follows one file until the
 * window is empty.
 */
#include "input/sequence_window.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zelmor {
namespace {

// Takes the length from size, as a zero byte may be one of the characters.
std::string held(const SequenceWindow& w) { return std::string(w.place.data(), w.size); }

TEST(SequenceWindow, FirstFillTakesTheFirst21CharactersAsTheyStand) {
  struct Case {
    std::string file;
    std::string window;
    bool ended;
    std::string next;  // the letters next_nucleotide then supplies
  };
  const Case cases[] = {
      {"ACGTACGTACGTACGTACGTA\nCC\n", "ACGTACGTACGTACGTACGTA", false, "CC"},
      {"12 45-ACGTACGTACGTACGTTT\n", "12 45-ACGTACGTACGTACG", false, "TTT"},
      {std::string("A\0\x80\tGGGGGGGGGGGGGGGGGG\n", 23), std::string("A\0\x80\tGGGGGGGGGGGGGGGGG", 21), false,
       "G"},
      // A short first line: its line feed is dropped and letters follow.
      {"ACGT\nGG 1 GGGGGGGGGGGGGGGGGGGG\n", "ACGTGGGGGGGGGGGGGGGGG", false, "GGGGG"},
      {"AAAAAAAAAAAAAAAAAAAA\nC\nGT", "AAAAAAAAAAAAAAAAAAAAC", false, "GT"},
      {"\nACGTACGTACGTACGTACGTAC", "ACGTACGTACGTACGTACGTA", false, "C"},
      // The file ends during the fill.
      {"ACGT\n", "ACGT", true, ""},
      {"AC\r\nG T\n", "ACGT", true, ""},
      {"ACGT\x1a"
       "ACGTACGTACGTACGTACGTACGT",
       "ACGT", true, ""},
      {"", "", true, ""},
      {"\n", "", true, ""},
  };
  for (const Case& c : cases) {
    std::stringbuf buf(c.file);
    TextReader reader(buf);
    SequenceWindow w;
    fill_window(w, reader);
    EXPECT_EQ(held(w), c.window) << c.file;
    EXPECT_EQ(w.ended_in_fill, c.ended) << c.file;
    EXPECT_EQ(w.place[kWindowPlaces], '\0');
    if (c.ended) continue;
    std::string next;
    // Each letter supplied costs one shift, and so does the attempt that meets the end: for CC the
    // position goes from 1 to 4, which is 2 + 2.
    std::int64_t position = 1;
    for (;;) {
      position = shift_window(position, w);
      if (next_nucleotide(w, reader) == 1) break;
      next.push_back(w.place[kWindowPlaces - 1]);
    }
    EXPECT_EQ(next, c.next) << c.file;
    EXPECT_EQ(position, static_cast<std::int64_t>(2 + c.next.size()));
  }
}

TEST(SequenceWindow, TerminatorReachesPlaceZeroAfter20MoreShifts) {
  std::stringbuf buf("ACGTACGTACGTACGTACGTA\n");
  TextReader reader(buf);
  SequenceWindow w;
  fill_window(w, reader);
  std::int64_t position = shift_window(1, w);
  ASSERT_EQ(next_nucleotide(w, reader), 1);
  // The terminator does not restore the size as a letter would, so it stays at the 20 left by the
  // shift.
  EXPECT_EQ(w.size, 20);
  EXPECT_EQ(w.place[20], '\0');
  EXPECT_EQ(held(w), "CGTACGTACGTACGTACGTA");
  int shifts = 0;
  while (!w.empty()) {
    position = shift_window(position, w);
    ++shifts;
    for (int i = w.size; i <= kWindowPlaces; ++i) EXPECT_EQ(w.place[i], '\0');
  }
  EXPECT_EQ(shifts, 20);
  // One shift before the end was met and 20 after it, counted from 1.
  EXPECT_EQ(position, 22);
}

}  // namespace
}  // namespace zelmor
