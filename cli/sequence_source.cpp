#include "cli/sequence_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>

#include "cli/errors.h"
#include "cli/view_buf.h"
#include "input/char_class.h"
#include "input/sequence_window.h"
#include "input/text_reader.h"

namespace zelmor::cli {

namespace {

// The decompressed bytes of one file, with a few bytes looked at ahead to tell
// the format; every read failure becomes a CliError naming the file.
struct ByteSource {
  BGZF* file = nullptr;
  std::string name;
  std::string ahead;  // bytes read to tell the format, given out first
  std::size_t ahead_used = 0;

  // Up to size bytes; 0 only at the end of the data.
  std::size_t read(void* buffer, std::size_t size) {
    if (ahead_used < ahead.size()) {
      const std::size_t n = std::min(size, ahead.size() - ahead_used);
      std::memcpy(buffer, ahead.data() + ahead_used, n);
      ahead_used += n;
      return n;
    }
    const ssize_t n = bgzf_read(file, buffer, size);
    if (n < 0) throw CliError(kExitFailure, name, read_failure());
    return static_cast<std::size_t>(n);
  }

  std::string read_failure() const {
    if (bgzf_compression(file) != 0 && (file->errcode & ~BGZF_ERR_IO) != 0)
      return "corrupt or truncated compressed data";
    return errno != 0 ? errno_text(errno) : "read error";
  }
};

// The reader that kseq calls for more bytes.
int read_for_kseq(ByteSource* source, void* buffer, int size) {
  return static_cast<int>(source->read(buffer, static_cast<std::size_t>(size)));
}

}  // namespace
}  // namespace zelmor::cli

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <htslib/kseq.h>
namespace zelmor::cli {
namespace {
KSEQ_INIT(ByteSource*, read_for_kseq)
}  // namespace
}  // namespace zelmor::cli
#pragma GCC diagnostic pop

namespace zelmor::cli {

namespace {

// Bytes that no text file of sequences holds: control characters other than
// white space and the Ctrl-Z that ends a text file on MS-DOS.
bool is_binary_byte(unsigned char c) { return (c < 32 && !is_white_space(c) && c != 26) || c == 127; }

constexpr std::size_t kLookAhead = 1 << 16;

void drop_white_space(std::string& letters) {
  // Sequence lines rarely hold blanks: a pass that only looks is cheaper
  // than one that moves every letter.
  bool low = false;
  for (const char c : letters) low |= static_cast<unsigned char>(c) <= ' ';
  if (!low) return;
  letters.erase(std::remove_if(letters.begin(), letters.end(),
                               [](char c) { return is_white_space(static_cast<unsigned char>(c)); }),
                letters.end());
}

}  // namespace

std::string seq_file_letters(std::string_view text) {
  ViewBuf buffer(text);
  TextReader reader(buffer);
  SequenceWindow window;
  fill_window(window, reader);
  std::string letters(window.place.data(), static_cast<std::size_t>(window.size));
  // After the first fill every letter, and nothing else, enters the window.
  char batch[1 << 14];
  for (;;) {
    const std::size_t got = reader.read(batch, sizeof batch);
    for (std::size_t i = 0; i < got; ++i)
      if (is_letter(static_cast<unsigned char>(batch[i]))) letters.push_back(batch[i]);
    if (got < sizeof batch) break;
  }
  return letters;
}

std::string seq_file_id(std::string_view path) {
  if (path == "-") return "stdin";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.find('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

struct SequenceSource::Impl {
  ByteSource source;
  std::string path;
  InputFormat format = InputFormat::automatic;
  kseq_t* kseq = nullptr;
  bool seq_done = false;
  off_t size = -1;

  ~Impl() {
    if (kseq) kseq_destroy(kseq);
    if (source.file) bgzf_close(source.file);
  }
};

SequenceSource::SequenceSource(const std::string& path, InputFormat format, unsigned threads)
    : impl_(std::make_unique<Impl>()) {
  hts_set_log_level(HTS_LOG_OFF);
  Impl& s = *impl_;
  s.path = path;
  s.source.name = path == "-" ? "standard input" : path;
  const int fd = path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CliError(kExitFailure, s.source.name, errno_text(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error_number = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(fd);
    throw CliError(kExitFailure, s.source.name, errno_text(error_number));
  }
  if (S_ISREG(info.st_mode)) s.size = info.st_size;
  errno = 0;
  s.source.file = bgzf_dopen(fd, "r");
  if (!s.source.file) {
    const int error_number = errno != 0 ? errno : EIO;
    close(fd);
    throw CliError(kExitFailure, s.source.name, errno_text(error_number));
  }
  const int compression = bgzf_compression(s.source.file);
  if (compression == 2 && S_ISREG(info.st_mode) && bgzf_check_EOF(s.source.file) == 0)
    throw CliError(kExitFailure, s.source.name, "truncated bgzip data (no end-of-file block)");
  if (compression == 2 && threads > 1) bgzf_mt(s.source.file, static_cast<int>(threads), 256);

  // Tell the format from the first bytes.
  std::string ahead_bytes(kLookAhead, '\0');
  std::size_t got = 0;
  while (got < kLookAhead) {
    const std::size_t n = s.source.read(ahead_bytes.data() + got, kLookAhead - got);
    if (n == 0) break;
    got += n;
  }
  ahead_bytes.resize(got);
  s.source.ahead = std::move(ahead_bytes);
  const std::string& ahead = s.source.ahead;
  if (format == InputFormat::automatic) {
    if (std::any_of(ahead.begin(), ahead.end(),
                    [](char c) { return is_binary_byte(static_cast<unsigned char>(c)); }))
      throw CliError(kExitFailure, s.source.name,
                     "binary data, not a sequence file (--input-format reads it anyway)");
    const auto first = std::find_if_not(ahead.begin(), ahead.end(), [](char c) {
      return is_white_space(static_cast<unsigned char>(c));
    });
    format = first != ahead.end() && *first == '>'   ? InputFormat::fasta
             : first != ahead.end() && *first == '@' ? InputFormat::fastq
                                                     : InputFormat::seq;
  }
  s.format = format;
  if (format != InputFormat::seq) s.kseq = kseq_init(&s.source);
}

SequenceSource::~SequenceSource() = default;

bool SequenceSource::next(SequenceRecord& record) {
  Impl& s = *impl_;
  if (s.format == InputFormat::seq) {
    if (s.seq_done) return false;
    s.seq_done = true;
    record.id = seq_file_id(s.path);
    record.seq_text.clear();
    char batch[1 << 16];
    while (const std::size_t n = s.source.read(batch, sizeof batch)) record.seq_text.append(batch, n);
    record.letters = seq_file_letters(record.seq_text);
    return true;
  }
  const int length = kseq_read(s.kseq);
  if (length == -1) return false;
  if (length == -2)
    throw CliError(kExitFailure, s.source.name,
                   std::string("record ") + s.kseq->name.s + ": quality and sequence differ in length");
  if (length < 0) throw CliError(kExitFailure, s.source.name, "record too long");
  record.id.assign(s.kseq->name.s, s.kseq->name.l);
  record.letters.assign(s.kseq->seq.s, s.kseq->seq.l);
  record.seq_text.clear();
  drop_white_space(record.letters);
  return true;
}

double SequenceSource::share_read() const {
  const Impl& s = *impl_;
  if (s.size <= 0) return -1;
  const off_t at = htell(s.source.file->fp);
  return std::clamp(static_cast<double>(at) / static_cast<double>(s.size), 0.0, 1.0);
}

const std::string& SequenceSource::name() const { return impl_->source.name; }

InputFormat SequenceSource::format() const { return impl_->format; }

}  // namespace zelmor::cli
