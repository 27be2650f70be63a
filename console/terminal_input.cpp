#include "console/terminal_input.h"

#include "console/screen_control.h"

namespace zelmor {

namespace {

constexpr unsigned char kEscape = static_cast<unsigned char>(screen_control::kEscape);
// A sequence longer than this is no key any terminal sends; it is cut here
// so that a stream of garbage cannot grow one key without bound.
constexpr std::size_t kMaxSequence = 32;

KeyDecode complete(Key::Kind kind, std::size_t length) { return {true, kind, length}; }
KeyDecode waiting() { return {}; }

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// How many continuation bytes a UTF-8 lead byte announces; 0 for a byte that
// leads nothing (ASCII, a stray continuation, an invalid byte).
std::size_t continuation_count(unsigned char c) {
  if (c >= 0xc2 && c <= 0xdf) return 1;
  if (c >= 0xe0 && c <= 0xef) return 2;
  if (c >= 0xf0 && c <= 0xf4) return 3;
  return 0;
}

// "\e[" then parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F)
// and one final byte (0x40-0x7E). The Linux console's F1 to F5 are
// "\e[[A" to "\e[[E": a second '[' there is followed by the final byte.
KeyDecode decode_csi(std::string_view bytes, bool more_may_follow) {
  std::size_t i = 2;
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() > 3) return complete(Key::Kind::sequence, 4);
    return more_may_follow ? waiting() : complete(Key::Kind::sequence, 3);
  }
  for (; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) return complete(Key::Kind::sequence, i + 1);
    // Anything else breaks the sequence off: it belongs to the next key.
    if (c < 0x20 || c > 0x3f) return complete(Key::Kind::sequence, i);
    if (i + 1 >= kMaxSequence) return complete(Key::Kind::sequence, i + 1);
  }
  return more_may_follow ? waiting() : complete(Key::Kind::sequence, bytes.size());
}

KeyDecode decode_escape(std::string_view bytes, bool more_may_follow) {
  if (bytes.size() < 2) return more_may_follow ? waiting() : complete(Key::Kind::sequence, 1);
  const unsigned char next = static_cast<unsigned char>(bytes[1]);
  if (next == '[') return decode_csi(bytes, more_may_follow);
  if (next == 'O') {
    if (bytes.size() >= 3) return complete(Key::Kind::sequence, 3);
    return more_may_follow ? waiting() : complete(Key::Kind::sequence, 2);
  }
  // Escape held with a printable key (Alt+key) is one keypress; before a
  // control byte or another Escape the Escape stood alone.
  if (next >= 0x20 && next <= 0x7e) return complete(Key::Kind::sequence, 2);
  return complete(Key::Kind::sequence, 1);
}

KeyDecode decode_utf8(std::string_view bytes, bool more_may_follow) {
  const std::size_t needed = continuation_count(static_cast<unsigned char>(bytes[0]));
  std::size_t have = 0;
  while (have < needed && 1 + have < bytes.size() &&
         is_continuation(static_cast<unsigned char>(bytes[1 + have])))
    ++have;
  if (have == needed) return complete(Key::Kind::text, 1 + needed);
  // A byte that is no continuation ends the character early: what came
  // before is the key, and that byte starts the next one.
  if (1 + have < bytes.size() || !more_may_follow) return complete(Key::Kind::text, 1 + have);
  return waiting();
}

}  // namespace

KeyDecode decode_key(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return more_may_follow ? waiting() : KeyDecode{true, Key::Kind::none, 0};
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == kEscape) return decode_escape(bytes, more_may_follow);
  if (continuation_count(first) > 0) return decode_utf8(bytes, more_may_follow);
  return complete(Key::Kind::text, 1);
}

namespace {

// Digits at bytes[i...]: their value, or -1 when there are none or the value
// leaves 1 to kMaxCursorNumber. i is left after the digits.
int read_number(std::string_view bytes, std::size_t& i) {
  const std::size_t start = i;
  long value = 0;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
    if (value <= kMaxCursorNumber) value = value * 10 + (bytes[i] - '0');
    ++i;
  }
  if (i == start || value < 1 || value > kMaxCursorNumber) return -1;
  return static_cast<int>(value);
}

}  // namespace

std::optional<CursorAnswer> parse_cursor_answer(std::string_view bytes) {
  for (std::size_t begin = 0; begin + 1 < bytes.size(); ++begin) {
    if (static_cast<unsigned char>(bytes[begin]) != kEscape ||
        bytes[begin + 1] != screen_control::kIntroducer)
      continue;
    std::size_t i = begin + 2;
    const int row = read_number(bytes, i);
    if (row < 0 || i >= bytes.size() || bytes[i] != screen_control::kSeparator) continue;
    ++i;
    const int col = read_number(bytes, i);
    if (col < 0 || i >= bytes.size() || bytes[i] != screen_control::kPositionFinal) continue;
    return CursorAnswer{row, col, begin, i + 1};
  }
  return std::nullopt;
}

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// How the line mode echoes a byte: a control character other than tab and
// line feed as ^X when ECHOCTL is on, everything else as itself.
void echo_byte(const LineRules& rules, unsigned char c, std::string& echo) {
  if (!rules.echo) return;
  if (rules.echo_control && is_control(c) && c != '\t' && c != '\n') {
    echo += '^';
    echo += static_cast<char>(c ^ 0x40);
  } else {
    echo += static_cast<char>(c);
  }
}

bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

void LineEditor::append(unsigned char c, std::string& echo) {
  if (line_.size() >= kMaxTypedLine) return;
  line_.push_back(static_cast<char>(c));
  echo_byte(rules_, c, echo);
}

void LineEditor::erase_one(std::string& echo, bool echoed) {
  if (line_.empty()) return;
  std::size_t from = line_.size() - 1;
  if (rules_.utf8) {
    while (from > 0 && (static_cast<unsigned char>(line_[from]) & 0xc0) == 0x80) --from;
  }
  const unsigned char first = static_cast<unsigned char>(line_[from]);
  line_.resize(from);
  if (!echoed) return;
  // A control character took two columns (^X).
  const int columns = rules_.echo_control && is_control(first) && first != '\t' ? 2 : 1;
  for (int i = 0; i < columns; ++i) echo += "\b \b";
}

LineEditor::Step LineEditor::take(unsigned char c, std::string& echo) {
  if (literal_) {
    literal_ = false;
    if (rules_.echo && rules_.echo_control) echo += "\b";  // over the ^ shown for it
    append(c, echo);
    return Step::more;
  }
  if (c == '\r') {
    if (rules_.ignore_cr) return Step::more;
    if (rules_.cr_to_nl) c = '\n';
  } else if (c == '\n' && rules_.nl_to_cr) {
    c = '\r';
  }
  if (c == '\n' || (c != 0 && (c == rules_.end_of_line || c == rules_.end_of_line_2))) {
    line_.push_back(static_cast<char>(c));
    if (c == '\n') {
      if (rules_.echo || rules_.echo_newline) echo += '\n';
    } else {
      echo_byte(rules_, c, echo);
    }
    return Step::line;
  }
  if (c != 0 && c == rules_.end_of_file) return line_.empty() ? Step::end_of_input : Step::line;
  if (c != 0 && c == rules_.erase) {
    if (rules_.echo && rules_.echo_erase) {
      erase_one(echo, true);
    } else {
      erase_one(echo, false);
      echo_byte(rules_, c, echo);
    }
    return Step::more;
  }
  if (c != 0 && c == rules_.kill) {
    if (rules_.echo && rules_.echo_kill && rules_.echo_kill_erase && rules_.echo_erase) {
      while (!line_.empty()) erase_one(echo, true);
    } else {
      line_.clear();
      echo_byte(rules_, c, echo);
      if (rules_.echo && rules_.echo_kill) echo += '\n';
    }
    return Step::more;
  }
  if (rules_.extended && c != 0 && c == rules_.word_erase) {
    bool seen_word = false;
    while (!line_.empty()) {
      const unsigned char last = static_cast<unsigned char>(line_.back());
      if (is_word_byte(last)) {
        seen_word = true;
      } else if (seen_word) {
        break;
      }
      erase_one(echo, rules_.echo && rules_.echo_erase);
    }
    return Step::more;
  }
  if (rules_.extended && c != 0 && c == rules_.literal_next) {
    literal_ = true;
    if (rules_.echo && rules_.echo_control) echo += '^';
    return Step::more;
  }
  append(c, echo);
  return Step::more;
}

std::string LineEditor::take_line() {
  std::string line;
  line.swap(line_);
  return line;
}

}  // namespace zelmor
