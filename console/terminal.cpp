// The real console: all of the program's termios handling, and the only
// escape sequence the console itself writes:
//   "\e[6n"   asks the terminal where the cursor is; it answers "\e[row;colR".
// (The prompts write "\e[%d;%d;H" and "\e[K" as ordinary text; every
// sequence is spelled in console/screen_control.h.)
//
// Terminal settings: from the open to the close the console holds the
// terminal in key mode: non-canonical input (VMIN 1, VTIME 0) with echo off
// and no carriage-return translation, so that Enter arrives as 13; signals
// (Ctrl-C) stay on. So every byte typed, however early or fast (typed ahead,
// pasted), reaches the console as it was typed and is read once, in order,
// by whichever question or name comes next. Lines (file names, zelmor-step's
// answers) are edited and echoed by the console as the terminal's own line
// mode would, by the settings the user had (LineEditor). The settings found
// at open are put back on every end: the close, exit, and the handlers of
// SIGINT, SIGTERM, SIGHUP, SIGQUIT (restore, then the signal's default
// action) and SIGTSTP (restore, stop, key mode again once continued).

#include "console/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>

#include "console/screen_control.h"
#include "console/terminal_input.h"

namespace zelmor {

ConsoleTier decide_tier(bool input_is_terminal, bool output_is_terminal, const char* term) {
  if (!input_is_terminal) return ConsoleTier::none;
  const bool capable = term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
  return output_is_terminal && capable ? ConsoleTier::terminal : ConsoleTier::dumb;
}

namespace {

constexpr std::size_t kFlushAt = 4096;
constexpr int kKeyGapMs = 40;         // the bytes of one key arrive together
constexpr int kCursorAnswerMs = 200;  // a terminal answers well within this

// What the signal handlers and the exit handler need: plain data only.
int g_tty_fd = -1;
struct termios g_saved;
struct termios g_key_mode;
volatile sig_atomic_t g_key_mode_on = 0;  // key mode is in effect
volatile sig_atomic_t g_keys_wanted = 0;  // the console holds key mode (again after a stop)

void restore_terminal() {
  if (g_key_mode_on && g_tty_fd >= 0) {
    tcsetattr(g_tty_fd, TCSANOW, &g_saved);
    g_key_mode_on = 0;
  }
}

void enter_key_mode() {
  if (g_tty_fd < 0) return;
  g_key_mode_on = 1;  // set first: a signal in between then restores
  tcsetattr(g_tty_fd, TCSANOW, &g_key_mode);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void set_default(int sig) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal();
  set_default(sig);
  unblock(sig);
  raise(sig);
  errno = saved_errno;
}

void on_stop_signal(int sig);

void install(int sig, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal();
  set_default(sig);
  unblock(sig);
  raise(sig);  // stops here until continued
  install(sig, on_stop_signal);
  if (g_keys_wanted) enter_key_mode();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // The shell may have changed the settings while the program was stopped.
  if (g_keys_wanted) enter_key_mode();
  errno = saved_errno;
}

// Every signal the console takes while it drives the terminal, in the order
// taken, with its handler; each one's previous action is given back after.
struct TakenSignal {
  int sig;
  void (*handler)(int);
};
constexpr TakenSignal kTakenSignals[] = {
    {SIGINT, on_ending_signal},  {SIGTERM, on_ending_signal}, {SIGHUP, on_ending_signal},
    {SIGQUIT, on_ending_signal}, {SIGTSTP, on_stop_signal},   {SIGCONT, on_continue},
};

struct SavedAction {
  int sig;
  struct sigaction action;
};

class RealConsole;
RealConsole* g_live = nullptr;

void at_exit();

class RealConsole final : public TerminalConsole {
 public:
  RealConsole(int input_fd, int output_fd, ConsoleTier tier)
      : in_fd_(input_fd), out_fd_(output_fd), tier_(tier) {
    // A reader that went away must not kill the program: writes fail instead.
    signal(SIGPIPE, SIG_IGN);
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(at_exit);
    }
    if (g_live == nullptr) g_live = this;
    // A second console on a terminal that one already drives reads it as a
    // plain input.
    if (tier_ != ConsoleTier::none) {
      if (g_tty_fd < 0)
        take_terminal();
      else
        tier_ = ConsoleTier::none;
    }
  }

  ~RealConsole() override {
    flush();
    if (owns_terminal_) give_back_terminal();
    if (g_live == this) g_live = nullptr;
  }

  ConsoleTier tier() const override { return tier_; }
  bool output_failed() const override { return output_failed_; }
  int output_error() const override { return output_error_; }

  Key read_key() override {
    flush();
    if (tier_ == ConsoleTier::none || !cooked_.empty()) {
      const int c = next_line_byte();
      if (c < 0) return {};
      return {Key::Kind::text, std::string(1, static_cast<char>(c))};
    }
    for (;;) {
      Key key = read_keypress();
      if (!is_late_answer(key)) return key;
    }
  }

  int read_byte() override {
    flush();
    return next_line_byte();
  }

  std::string read_line(std::size_t keep) override {
    flush();
    std::string line;
    for (int c = next_line_byte(); c >= 0 && c != '\n'; c = next_line_byte())
      if (line.size() < keep) line.push_back(static_cast<char>(c));
    return line;
  }

  std::optional<int> ask_cursor_row() override {
    if (tier_ != ConsoleTier::terminal || !owns_terminal_ || cursor_silent_ || input_ended_)
      return std::nullopt;
    flush();
    if (output_failed_) return std::nullopt;
    if (!write_all(screen_control::kPositionQuery.data(), screen_control::kPositionQuery.size())) {
      fail_output();
      return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCursorAnswerMs);
    std::string got;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      char chunk[64];
      const long n = read_ready(chunk, sizeof chunk, static_cast<int>(left.count()));
      if (n < 0) break;  // input ended
      if (n == 0) continue;
      got.append(chunk, static_cast<std::size_t>(n));
      if (const std::optional<CursorAnswer> a = parse_cursor_answer(got)) {
        keep_typed_ahead(std::string_view(got).substr(0, a->begin));
        keep_typed_ahead(std::string_view(got).substr(a->end));
        return a->row - 1;
      }
    }
    // No answer: keep what came as keys, and stop asking a terminal that
    // stays silent (each query would cost the whole wait again).
    keep_typed_ahead(got);
    cursor_silent_ = true;
    late_answer_ = true;
    return std::nullopt;
  }

  void flush() override {
    if (out_.empty()) return;
    if (!output_failed_ && !write_all(out_.data(), out_.size())) fail_output();
    out_.clear();
  }

 protected:
  void emit(std::string_view text) override {
    if (output_failed_) return;
    out_.append(text);
    if (out_.size() >= kFlushAt) flush();
  }

 private:
  void take_terminal() {
    if (tcgetattr(in_fd_, &g_saved) != 0) {
      tier_ = ConsoleTier::none;
      return;
    }
    g_key_mode = g_saved;
    g_key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Enter must arrive as the carriage return it is.
    g_key_mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    g_key_mode.c_cc[VMIN] = 1;
    g_key_mode.c_cc[VTIME] = 0;
    g_tty_fd = in_fd_;
    owns_terminal_ = true;
    line_rules_ = line_rules_of(g_saved);
    echo_on_output_ = same_terminal(in_fd_, out_fd_);
    for (const TakenSignal& taken : kTakenSignals) take_signal(taken.sig, taken.handler);
    g_keys_wanted = 1;
    enter_key_mode();
  }

  static LineRules line_rules_of(const struct termios& t) {
    const auto cc = [&t](int i) {
      return t.c_cc[i] == _POSIX_VDISABLE ? 0 : static_cast<unsigned char>(t.c_cc[i]);
    };
    LineRules r;
    r.erase = cc(VERASE);
    r.kill = cc(VKILL);
    r.word_erase = cc(VWERASE);
    r.end_of_file = cc(VEOF);
    r.end_of_line = cc(VEOL);
    r.end_of_line_2 = cc(VEOL2);
    r.literal_next = cc(VLNEXT);
    r.cr_to_nl = t.c_iflag & ICRNL;
    r.ignore_cr = t.c_iflag & IGNCR;
    r.nl_to_cr = t.c_iflag & INLCR;
    r.utf8 = t.c_iflag & IUTF8;
    r.extended = t.c_lflag & IEXTEN;
    r.echo = t.c_lflag & ECHO;
    r.echo_erase = t.c_lflag & ECHOE;
    r.echo_kill = t.c_lflag & ECHOK;
    r.echo_kill_erase = t.c_lflag & ECHOKE;
    r.echo_control = t.c_lflag & ECHOCTL;
    r.echo_newline = t.c_lflag & ECHONL;
    return r;
  }

  // Whether the output is the terminal typed at: the echo of a line then
  // goes with the output, in order; otherwise (output into a file) straight
  // to the terminal, where the line mode would have shown it.
  static bool same_terminal(int input_fd, int output_fd) {
    struct stat in {
    }, out{};
    return isatty(output_fd) == 1 && fstat(input_fd, &in) == 0 && fstat(output_fd, &out) == 0 &&
           in.st_rdev == out.st_rdev;
  }

  // A signal the program was started with ignored stays ignored (nohup, a
  // background job), apart from SIGCONT, which cannot be ignored to any effect.
  void take_signal(int sig, void (*handler)(int)) {
    SavedAction saved{sig, {}};
    if (sigaction(sig, nullptr, &saved.action) != 0) return;
    if (saved.action.sa_handler == SIG_IGN && sig != SIGCONT) return;
    // A handler is installed only where its previous action can be kept.
    if (saved_count_ == saved_actions_.size()) return;
    install(sig, handler);
    saved_actions_[saved_count_++] = saved;
  }

  void give_back_terminal() {
    g_keys_wanted = 0;  // cleared first, or a SIGCONT could re-enter after the restore
    restore_terminal();
    for (std::size_t i = 0; i < saved_count_; ++i)
      sigaction(saved_actions_[i].sig, &saved_actions_[i].action, nullptr);
    g_tty_fd = -1;
    owns_terminal_ = false;
  }

  void fail_output() {
    output_failed_ = true;
    if (output_error_ == 0) output_error_ = errno != 0 ? errno : EIO;
  }

  bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(out_fd_, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd p = {out_fd_, POLLOUT, 0};
        poll(&p, 1, -1);
      } else {
        if (n == 0) errno = ENOSPC;  // a write that takes nothing has no room
        return false;
      }
    }
    return true;
  }

  // Reads what is there, waiting at most timeout_ms (-1: as long as it
  // takes). The count read, 0 when the time ran out, -1 when the input ended
  // (end of file or a read error, which stays for every later read).
  long read_ready(char* buffer, std::size_t size, int timeout_ms) {
    if (input_ended_) return -1;
    for (;;) {
      if (timeout_ms >= 0) {
        struct pollfd p = {in_fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) return 0;
        if (ready == 0) return 0;
      }
      const ssize_t n = ::read(in_fd_, buffer, size);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd p = {in_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) == 0) return 0;
        continue;
      }
      input_ended_ = true;
      return -1;
    }
  }

  // Appends bytes that came while the console waited for something else
  // (the answer to a cursor query).
  void keep_typed_ahead(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }

  // Reads whatever the input holds into input_, waiting at most timeout_ms.
  bool fill(int timeout_ms) {
    char buffer[4096];
    const long n = read_ready(buffer, sizeof buffer, timeout_ms);
    if (n <= 0) return false;
    input_.insert(input_.end(), buffer, buffer + n);
    return true;
  }

  unsigned char take() {
    const unsigned char c = static_cast<unsigned char>(input_.front());
    input_.pop_front();
    return c;
  }

  // The next byte of a line read, or -1 at the end. Off a terminal a byte
  // of the input as it is; on one, of the lines the console edited.
  int next_line_byte() {
    if (!owns_terminal_) {
      if (input_.empty() && !fill(-1)) return -1;
      return take();
    }
    if (cooked_.empty()) edit_line();
    if (cooked_.empty()) return -1;
    const unsigned char c = static_cast<unsigned char>(cooked_.front());
    cooked_.pop_front();
    return c;
  }

  // One line typed, as the terminal's line mode gives it to a reader: up to
  // and with its line end, or what there was when the end-of-file character
  // came or the input ended.
  void edit_line() {
    LineEditor editor(line_rules_);
    std::string echo;
    for (;;) {
      const Key key = read_keypress();
      if (key.kind == Key::Kind::none) {
        const std::string line = editor.take_line();
        cooked_.insert(cooked_.end(), line.begin(), line.end());
        break;
      }
      if (is_late_answer(key)) continue;
      LineEditor::Step step = LineEditor::Step::more;
      std::size_t used = 0;
      while (used < key.bytes.size() && step == LineEditor::Step::more)
        step = editor.take(static_cast<unsigned char>(key.bytes[used++]), echo);
      // What follows a line end within one key belongs to the next read.
      input_.insert(input_.begin(), key.bytes.begin() + static_cast<std::ptrdiff_t>(used), key.bytes.end());
      if (step == LineEditor::Step::line) {
        const std::string line = editor.take_line();
        cooked_.insert(cooked_.end(), line.begin(), line.end());
        break;
      }
      if (step == LineEditor::Step::end_of_input) {
        // As the line mode's reader sees it: the input has ended for good.
        input_ended_ = true;
        input_.clear();
        break;
      }
      if (input_.empty()) show_echo(echo);
    }
    show_echo(echo);
  }

  void show_echo(std::string& echo) {
    if (echo.empty()) return;
    if (echo_on_output_) {
      emit(echo);
      flush();
    } else {
      std::string_view rest = echo;
      while (!rest.empty()) {
        const ssize_t n = ::write(in_fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a terminal that cannot be written to shows nothing
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    echo.clear();
  }

  // An answer to a cursor query that came too late is no key.
  bool is_late_answer(const Key& key) {
    if (!late_answer_ || key.kind != Key::Kind::sequence) return false;
    const std::optional<CursorAnswer> a = parse_cursor_answer(key.bytes);
    if (!a || a->begin != 0 || a->end != key.bytes.size()) return false;
    late_answer_ = false;
    return true;
  }

  // One keypress: its bytes, waiting briefly for the rest of a key that
  // came in part.
  Key read_keypress() {
    if (input_.empty() && !fill(-1)) return {};
    std::string seen;
    KeyDecode d;
    for (;;) {
      d = decode_key(seen, true);
      if (d.complete && !seen.empty()) break;
      if (seen.size() < input_.size()) {
        seen.push_back(input_[seen.size()]);
        continue;
      }
      if (!fill(kKeyGapMs)) {
        d = decode_key(seen, false);
        break;
      }
    }
    Key key{d.kind, {}};
    for (std::size_t i = 0; i < d.length; ++i) key.bytes.push_back(static_cast<char>(take()));
    return key;
  }

  int in_fd_;
  int out_fd_;
  ConsoleTier tier_;
  bool owns_terminal_ = false;
  std::string out_;
  bool output_failed_ = false;
  int output_error_ = 0;
  std::deque<char> input_;   // bytes read and not yet taken, as they came
  std::deque<char> cooked_;  // on a terminal: what line reads have left of the lines edited
  LineRules line_rules_;
  bool echo_on_output_ = true;
  bool input_ended_ = false;
  bool cursor_silent_ = false;
  bool late_answer_ = false;
  std::array<SavedAction, std::size(kTakenSignals)> saved_actions_ = {};
  std::size_t saved_count_ = 0;
};

void at_exit() {
  if (g_live != nullptr) g_live->flush();
  restore_terminal();
}

}  // namespace

std::unique_ptr<TerminalConsole> open_console_on(int input_fd, int output_fd) {
  const ConsoleTier tier = decide_tier(isatty(input_fd) == 1, isatty(output_fd) == 1, std::getenv("TERM"));
  return std::make_unique<RealConsole>(input_fd, output_fd, tier);
}

std::unique_ptr<TerminalConsole> open_terminal_console() {
  return open_console_on(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace zelmor
