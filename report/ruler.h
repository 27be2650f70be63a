#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "input/text_reader.h"
#include "report/decimal.h"

namespace zelmor {

// The ruler line of a block, without a line end. For P <= 50 the single-block
// form (columns 1 to P - 1, block ignored); otherwise block b's columns 1 to
// 50, cut after column P - 50b. Labels: the start number 50b + 1 from column
// 1, the end number 50b + 50 ending in column 50 for blocks 0 to 49.
void write_ruler_line(std::int64_t final_position, std::ostream& out, std::int64_t block);

// The next letters of the sequence, without a line end: min(P, 50) positions,
// each filled by the next letter of the file; everything else is passed over.
// Once the file has ended the line simply stops: a position past the end of
// the sequence writes nothing.
void write_sequence_line(TextReader& sequence, std::ostream& out, std::int64_t final_position);

// write_ruler_line into a string: appends the line to text.
void append_ruler_line(std::string& text, std::int64_t final_position, std::int64_t block);
// The same for blocks drawn one after another: the start labels, 50 apart,
// are carried in start_label rather than converted afresh.
void append_ruler_line(std::string& text, std::int64_t final_position, std::int64_t block,
                       Decimal& start_label);

// Appends the next letters of the sequence to text, at most `letters` of
// them, passing over everything else, and returns how many it appended; fewer
// only once the file has ended. The sequence lines of n blocks are the next
// n × min(P, 50) letters, so they can be read at one go.
std::size_t append_sequence_letters(TextReader& sequence, std::string& text, std::int64_t letters);

}  // namespace zelmor
