#include "report/ruler.h"

#include <algorithm>
#include <string>

#include "input/char_class.h"
#include "report/decimal.h"
#include "report/layout.h"
#include "report/write_text.h"

namespace zelmor {

namespace {

// P <= 50: one column per letter, so P - 1 columns; "50" written at column
// 49 takes column 50 too.
void append_single_block_ruler(std::string& line, std::int64_t final_position) {
  for (std::int64_t k = 1; k < final_position; ++k) {
    if (k == 1) {
      line += '1';
    } else if (k == 49) {
      line += "50";
    } else if (k % 10 == 0) {
      line += '+';
    } else {
      line += '-';
    }
  }
}

// Columns 2 to 4 and 47 to 50 give way to the labels: a start number of up
// to four digits plus its dashes fills columns 1 to 4, and the end number
// ends in column 50. Longer start numbers push the rest of the line right;
// from block 50 on there is no end number. A label is written whole once its
// column is reached, even in a block cut short.
void append_block_ruler(std::string& line, std::int64_t final_position, std::int64_t b) {
  const std::int64_t start = kBlockWidth * b + 1;
  const std::int64_t end = kBlockWidth * b + kBlockWidth;
  const std::int64_t last_column = std::min(kBlockWidth, final_position - kBlockWidth * b);
  for (std::int64_t k = 1; k <= last_column; ++k) {
    switch (k) {
      case 1: append_number(line, start); break;
      case 2:
        if (b == 0) line += '-';
        break;
      case 3:
        if (b <= 1) line += '-';
        break;
      case 4:
        if (b <= 19) line += '-';
        break;
      case 10:
      case 20:
      case 30:
      case 40: line += '+'; break;
      case 47:
        if (b <= 18) {
          line += '-';
        } else if (b <= 49) {
          append_number(line, end);
        }
        break;
      case 48:
        if (b == 0) {
          line += '-';
        } else if (b <= 18) {
          append_number(line, end);
        }
        break;
      case 49:
        if (b == 0) line += "50";
        break;
      case 50: break;
      default: line += '-'; break;
    }
  }
}

// From block 50 on, a ruler that reaches column 46 is its start number and
// the same scale for every block; that scale, taken from the rule above once,
// spares the long rulers of a whole genome a column-by-column walk.
constexpr std::int64_t kFirstBareBlock = 50;
constexpr std::int64_t kBareScaleEnd = 46;

const std::string& bare_scale() {
  static const std::string scale = [] {
    std::string line;
    append_block_ruler(line, kBlockWidth * (kFirstBareBlock + 1), kFirstBareBlock);
    std::string start;
    append_number(start, kBlockWidth * kFirstBareBlock + 1);
    return line.substr(start.size());
  }();
  return scale;
}

}  // namespace

void append_ruler_line(std::string& text, std::int64_t final_position, std::int64_t block) {
  Decimal start_label;
  append_ruler_line(text, final_position, block, start_label);
}

void append_ruler_line(std::string& text, std::int64_t final_position, std::int64_t block,
                       Decimal& start_label) {
  if (final_position <= kBlockWidth) {
    append_single_block_ruler(text, final_position);
  } else if (block >= kFirstBareBlock && final_position - kBlockWidth * block >= kBareScaleEnd) {
    char digits[24];
    text.append(digits, start_label.put(digits, kBlockWidth * block + 1));
    text += bare_scale();
  } else {
    append_block_ruler(text, final_position, std::max<std::int64_t>(block, 0));
  }
}

void write_ruler_line(std::int64_t final_position, std::ostream& out, std::int64_t block) {
  std::string line;
  line.reserve(64);
  append_ruler_line(line, final_position, block);
  write_text(out, line);
}

std::size_t append_sequence_letters(TextReader& sequence, std::string& text, std::int64_t letters) {
  // Read in batches of no more bytes than letters are missing, so that
  // nothing beyond the last letter taken is read; every other byte is
  // passed over.
  char batch[4096];
  std::size_t taken = 0;
  while (letters > 0 && taken < static_cast<std::size_t>(letters)) {
    const std::size_t wanted = std::min(static_cast<std::size_t>(letters) - taken, sizeof batch);
    const std::size_t got = sequence.read(batch, wanted);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < got; ++i) {
      batch[kept] = batch[i];
      kept += is_letter(static_cast<unsigned char>(batch[i]));
    }
    text.append(batch, kept);
    taken += kept;
    if (got < wanted) break;  // the file has ended
  }
  return taken;
}

void write_sequence_line(TextReader& sequence, std::ostream& out, std::int64_t final_position) {
  std::string line;
  line.reserve(kBlockWidth);
  append_sequence_letters(sequence, line, std::clamp<std::int64_t>(final_position, 0, kBlockWidth));
  write_text(out, line);
}

}  // namespace zelmor
