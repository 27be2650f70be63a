#include "cli/sequence_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include "cli/bgzf_inflater.h"
#include "cli/errors.h"
#include "cli/fasta_span.h"
#include "cli/gzip_inflater.h"
#include "cli/view_buf.h"
#include "inflate/parallel_gzip.h"
#include "input/char_class.h"
#include "input/sequence_window.h"
#include "input/text_reader.h"

namespace zelmor::cli {

namespace {

std::string io_failure() { return errno != 0 ? errno_text(errno) : "read error"; }

// Whether the first bytes open a gzip member that is not a bgzip block (a
// bgzip block carries a "BC" extra field).
bool plain_gzip(const unsigned char* head, std::size_t size) {
  if (size < 2 || head[0] != 0x1f || head[1] != 0x8b) return false;
  const bool bgzip_block =
      size >= 14 && head[2] == 8 && (head[3] & 4) != 0 && head[12] == 'B' && head[13] == 'C';
  return !bgzip_block;
}

// The most bytes a view of the input gives at once: a read-ahead chunk.
constexpr std::size_t kViewBytes = std::size_t{1} << 20;

// Reads (and so inflates or decompresses) on a thread of its own, a few
// chunks ahead of the reader, so that when several threads are allowed the
// FASTA parsing and the scan never wait for the bytes they need next, and
// the copy out of the decompressed blocks is not the parser's work.
class ReadAhead {
 public:
  // read_more: up to size bytes, 0 only at the end; it throws its failures,
  // which reach the reader in their turn.
  explicit ReadAhead(std::function<std::size_t(void*, std::size_t)> read_more)
      : read_more_(std::move(read_more)) {
    // Not cleared: the reading thread writes each chunk before it is read,
    // and takes its pages as it first writes them.
    for (Chunk& chunk : chunks_) chunk.bytes.reset(new char[kChunkBytes]);
    for (std::size_t i = 0; i < kChunks; ++i) free_.push_back(i);
    thread_ = std::thread([this] { fill(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Up to size bytes, 0 only at the end.
  std::size_t read(void* buffer, std::size_t size) {
    const std::string_view bytes = next(size);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
  }

  // The next bytes without a copy, valid until the next call; empty only at the end.
  std::string_view view() { return next(kChunkBytes); }

  // Calls done once every byte is read ahead (or the reading failed): at
  // once if it is, else on the reading thread.
  void when_all_read(std::function<void()> done) {
    {
      std::lock_guard lock(mutex_);
      if (!all_read_) {
        when_all_read_ = std::move(done);
        return;
      }
    }
    done();
  }

 private:
  static constexpr std::size_t kChunks = 8;
  static constexpr std::size_t kChunkBytes = kViewBytes;
  static constexpr std::size_t kFirstChunkBytes = std::size_t{1} << 16;
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool last = false;
    std::exception_ptr error;
  };

  std::string_view next(std::size_t most) {
    if (current_ && used_ == current_->size && !current_->last) {
      {
        std::lock_guard lock(mutex_);
        free_.push_back(static_cast<std::size_t>(current_ - chunks_.data()));
      }
      changed_.notify_all();
      current_ = nullptr;
    }
    if (!current_) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !ready_.empty(); });
      current_ = &chunks_[ready_.front()];
      ready_.pop_front();
      used_ = 0;
    }
    if (current_->error) std::rethrow_exception(current_->error);
    const std::size_t n = std::min(most, current_->size - used_);
    const std::string_view bytes(current_->bytes.get() + used_, n);
    used_ += n;
    return bytes;
  }

  void fill() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
        if (stop_) return;
        index = free_.front();
        free_.pop_front();
      }
      Chunk& chunk = chunks_[index];
      chunk.size = 0;
      // The first chunks are small, so that the format is told and the first
      // record reaches the scan without waiting for a megabyte.
      const std::size_t want =
          std::min(kChunkBytes, kFirstChunkBytes << (2 * std::min<std::size_t>(filled_++, 4)));
      try {
        while (chunk.size < want) {
          const std::size_t got = read_more_(chunk.bytes.get() + chunk.size, want - chunk.size);
          if (got == 0) {
            chunk.last = true;
            break;
          }
          chunk.size += got;
        }
      } catch (...) {
        chunk.error = std::current_exception();
        chunk.last = true;
      }
      // The end is told before the last chunk is handed over, so that it
      // has been told by the time the reader has taken every byte.
      if (chunk.last) {
        std::function<void()> all_read;
        {
          std::lock_guard lock(mutex_);
          all_read_ = true;
          all_read = std::move(when_all_read_);
        }
        if (all_read) all_read();
      }
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(index);
      }
      changed_.notify_all();
      if (chunk.last) return;
    }
  }

  std::function<std::size_t(void*, std::size_t)> read_more_;
  std::array<Chunk, kChunks> chunks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_, ready_;
  bool stop_ = false;
  bool all_read_ = false;
  std::function<void()> when_all_read_;
  std::size_t filled_ = 0;    // the filling thread's own
  Chunk* current_ = nullptr;  // the reader's own
  std::size_t used_ = 0;
  std::thread thread_;  // last: it starts once the rest is ready
};

// The decompressed bytes of one file, with a few bytes looked at ahead to tell
// the format; every read failure becomes a CliError naming the file. A gzip
// file is inflated here (bgzip by BgzfInflater, which reads ahead on its
// own); plain text goes through htslib's BGZF layer.
struct ByteSource {
  BGZF* file = nullptr;
  hFILE* raw = nullptr;  // the compressed bytes of a gzip file
  std::unique_ptr<GzipInflater> gzip;
  // Instead of gzip, with several threads allowed.
  std::unique_ptr<ParallelGzipInflater> parallel_gzip;
  std::unique_ptr<BgzfInflater> bgzf;  // bgzip
  std::string_view bgzf_left;          // the part of bgzf's last view not yet read
  // When several threads are allowed, but for bgzf and parallel_gzip, which
  // hold what they read ahead themselves.
  std::unique_ptr<ReadAhead> reading;
  std::atomic<off_t> file_read{0};     // for BGZF: the file's bytes read so far
  std::string name;
  std::string ahead;  // bytes read to tell the format, given out first
  std::size_t ahead_used = 0;
  std::vector<char> own;  // view's buffer without a reading thread

  // Up to size bytes; 0 only at the end of the data.
  std::size_t read(void* buffer, std::size_t size) {
    if (ahead_used < ahead.size()) {
      const std::size_t n = std::min(size, ahead.size() - ahead_used);
      std::memcpy(buffer, ahead.data() + ahead_used, n);
      ahead_used += n;
      return n;
    }
    try {
      if (bgzf) {
        if (bgzf_left.empty()) bgzf_left = bgzf->view();
        if (bgzf_left.empty()) return 0;
        const std::size_t n = std::min(size, bgzf_left.size());
        std::memcpy(buffer, bgzf_left.data(), n);
        bgzf_left.remove_prefix(n);
        return n;
      }
      return reading ? reading->read(buffer, size) : read_more(buffer, size);
    } catch (const std::runtime_error& error) {
      throw CliError(kExitFailure, name, error.what());
    }
  }

  // The next bytes without a copy where they can be had so, valid until the
  // next call of view or read; empty only at the end of the data.
  std::string_view view() {
    if (ahead_used < ahead.size()) {
      const std::string_view bytes = std::string_view(ahead).substr(ahead_used);
      ahead_used = ahead.size();
      return bytes;
    }
    if (bgzf || reading || parallel_gzip) {
      try {
        if (parallel_gzip) {
          const std::span<const std::uint8_t> bytes = parallel_gzip->view(kViewBytes);
          return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
        }
        if (!bgzf) return reading->view();
        if (!bgzf_left.empty()) return std::exchange(bgzf_left, {});
        return bgzf->view();
      } catch (const std::runtime_error& error) {
        throw CliError(kExitFailure, name, error.what());
      }
    }
    own.resize(kViewBytes);
    return {own.data(), read(own.data(), own.size())};
  }

  // From the file itself, on whichever thread reads; throws the reason.
  std::size_t read_more(void* buffer, std::size_t size) {
    if (gzip) return gzip->read(buffer, size);
    if (parallel_gzip) return parallel_gzip->read(buffer, size);
    const ssize_t n = bgzf_read(file, buffer, size);
    if (n < 0) throw std::runtime_error(read_failure());
    file_read = htell(file->fp);
    return static_cast<std::size_t>(n);
  }

  off_t compressed_read() const {
    if (parallel_gzip) return static_cast<off_t>(parallel_gzip->compressed_read());
    if (bgzf) return static_cast<off_t>(bgzf->compressed_read());
    return gzip ? static_cast<off_t>(gzip->compressed_read()) : file_read.load();
  }

  std::string read_failure() const {
    if (bgzf_compression(file) != 0 && (file->errcode & ~BGZF_ERR_IO) != 0) return kCorruptGzip;
    return io_failure();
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

// Takes the white space out of size bytes in place; gives the new size.
std::size_t drop_white_space(char* letters, std::size_t size) {
  // Sequence lines rarely hold blanks: a pass that only looks is cheaper
  // than one that moves every letter.
  // Eight bytes at a time: a byte below 33 sets its top bit in
  // (word - 0x21..21) & ~word & 0x80..80, and only such a byte does.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
  bool low = false;
  std::size_t at = 0;
  for (; at + 8 <= size && !low; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, letters + at, 8);
    low = ((word - kOnes * 33) & ~word & kTops) != 0;
  }
  for (; at < size && !low; ++at) low = static_cast<unsigned char>(letters[at]) <= ' ';
  if (!low) return size;
  return static_cast<std::size_t>(
      std::remove_if(letters, letters + size,
                     [](char c) { return is_white_space(static_cast<unsigned char>(c)); }) -
      letters);
}

// A record read whole into a SequenceRecord's letters.
class WholeRecord : public LetterSink {
 public:
  // longest: the letters of the longest record read before, reserved at
  // once rather than by doublings that hold the old copy beside the new
  // one (pages not written stay unallocated).
  WholeRecord(SequenceRecord& record, std::size_t longest) : record_(record), longest_(longest) {}
  void begin(std::string_view id) override {
    record_.id.assign(id);
    record_.letters.clear();
    record_.letters.reserve(longest_);
    record_.seq_text.clear();
  }
  char* room(std::size_t& size) override {
    record_.letters.reserve(record_.letters.size() + size + kCleanSlack);
    return record_.letters.data() + record_.letters.size();
  }
  void wrote(std::size_t letters) override { record_.letters.set_size(record_.letters.size() + letters); }

 private:
  SequenceRecord& record_;
  std::size_t longest_;
};

// Hands letters already in memory to a sink, in as many parts as its room takes.
void put_letters(LetterSink& sink, std::string_view letters) {
  while (!letters.empty()) {
    std::size_t size = letters.size();
    char* to = sink.room(size);
    std::memcpy(to, letters.data(), size);
    sink.wrote(size);
    letters.remove_prefix(size);
  }
}

// FASTA records read straight from large buffers of the decompressed bytes:
// a record starts at a line that begins with '>', its id is the header's
// first word, and its letters are the bytes of the lines up to the next such
// line, white space left out. A header line is found with memchr; the
// sequence lines go through one pass per buffer that drops their line ends
// and blanks and stops at the next header (clean_fasta_span).
class FastaReader {
 public:
  explicit FastaReader(ByteSource& source) : source_(source) {}

  bool next(SequenceRecord& record) {
    WholeRecord whole(record, longest_);
    if (!next(whole)) return false;
    longest_ = std::max(longest_, record.letters.size());
    return true;
  }

  bool next(LetterSink& sink) {
    if (!header_next_ && !find_header()) return false;
    header_next_ = false;
    // The header line, whatever its length.
    header_.clear();
    while (fill()) {
      if (take_line(header_)) break;
    }
    const auto first_blank = std::find_if(
        header_.begin(), header_.end(), [](char c) { return is_white_space(static_cast<unsigned char>(c)); });
    sink.begin(std::string_view(header_.data(), static_cast<std::size_t>(first_blank - header_.begin())));
    // The letters, up to a line that begins with '>': each buffer's bytes are
    // cleaned straight into the sink's room, in parts where it has less.
    bool line_start = true;
    while (fill()) {
      std::size_t size = end_ - at_;
      char* to = sink.room(size);
      const CleanedSpan span = clean_fasta_span(data_ + at_, data_ + at_ + size, to, line_start);
      at_ += span.taken;
      line_start = span.line_start;
      sink.wrote(span.written);
      if (span.header) {
        ++at_;
        header_next_ = true;
        break;
      }
    }
    return true;
  }

 private:
  // Whether there are bytes at at_, taking the next ones when these are used up.
  bool fill() {
    if (at_ < end_) return true;
    at_ = end_ = 0;
    if (ended_) return false;
    const std::string_view bytes = source_.view();
    data_ = bytes.data();
    end_ = bytes.size();
    ended_ = end_ == 0;
    return end_ > 0;
  }

  // Appends the buffer's bytes up to the next line end, which it takes but
  // does not append; false when the buffer ended first.
  bool take_line(std::string& text) {
    const char* from = data_ + at_;
    const auto* line_end = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
    const std::size_t size = line_end ? static_cast<std::size_t>(line_end - from) : end_ - at_;
    text.append(from, size);
    at_ += size + (line_end ? 1 : 0);
    return line_end != nullptr;
  }

  // Skips lines up to one that begins with '>', and takes the '>'.
  bool find_header() {
    bool line_start = true;
    while (fill()) {
      if (line_start && data_[at_] == '>') {
        ++at_;
        return true;
      }
      const auto* line_end = static_cast<const char*>(std::memchr(data_ + at_, '\n', end_ - at_));
      line_start = line_end != nullptr;
      at_ = line_end ? static_cast<std::size_t>(line_end - data_) + 1 : end_;
    }
    return false;
  }

  ByteSource& source_;
  const char* data_ = nullptr;  // the bytes the source gave last, at_ to end_ not yet taken
  std::size_t at_ = 0, end_ = 0;
  bool ended_ = false;
  bool header_next_ = false;  // the next record's '>' is taken
  std::size_t longest_ = 0;
  std::string header_;
};

}  // namespace

Letters::Letters(Letters&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Letters& Letters::operator=(const Letters& other) {
  if (this != &other) assign(other);
  return *this;
}

Letters& Letters::operator=(Letters&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Letters::~Letters() { release(); }

void Letters::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void Letters::assign(std::string_view text) {
  size_ = 0;
  reserve(text.size());
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

void Letters::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // By half again at least, so that a long record grows in few steps.
  const std::size_t grown = std::max(capacity, capacity_ + capacity_ / 2);
  void* moved = std::realloc(data_, grown);
  if (!moved) throw std::bad_alloc();
  data_ = static_cast<char*>(moved);
  capacity_ = grown;
}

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
  kseq_t* kseq = nullptr;  // FASTQ
  std::unique_ptr<FastaReader> fasta;
  bool seq_done = false;
  off_t size = -1;
  unsigned busy_threads = 0;
  SequenceRecord whole;  // a record of another format than FASTA, for next(LetterSink&)

  ~Impl() {
    if (kseq) kseq_destroy(kseq);
    source.reading.reset();  // it reads the file
    source.parallel_gzip.reset();
    source.bgzf.reset();
    if (source.file) bgzf_close(source.file);
    if (source.raw) hclose_abruptly(source.raw);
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
  // Where the data begin (standard input may be a file read partly before).
  const off_t start = S_ISREG(info.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
  errno = 0;
  hFILE* raw = hdopen(fd, "r");
  if (!raw) {
    const int error_number = errno != 0 ? errno : EIO;
    close(fd);
    throw CliError(kExitFailure, s.source.name, errno_text(error_number));
  }
  unsigned char head[18];
  errno = 0;
  const ssize_t head_size = hpeek(raw, head, sizeof head);
  if (head_size < 0) {
    const int error_number = errno != 0 ? errno : EIO;
    hclose_abruptly(raw);
    throw CliError(kExitFailure, s.source.name, errno_text(error_number));
  }
  // The compressed bytes, for the inflaters of this file.
  const auto read_raw = [raw](void* buffer, std::size_t size) {
    errno = 0;
    const ssize_t got = hread(raw, buffer, size);
    if (got < 0) throw std::runtime_error(io_failure());
    return static_cast<std::size_t>(got);
  };
  const bool gzip = plain_gzip(head, static_cast<std::size_t>(head_size));
  const bool bgzip = !gzip && head_size >= 2 && head[0] == 0x1f && head[1] == 0x8b;
  // A bgzip file ends in its end-of-file block, or it was cut short: told
  // here before anything is read, rather than by the block reader at the
  // end, after the sites of the blocks before were written.
  if (bgzip && start >= 0) {
    unsigned char tail[kEndBlockBytes];
    const bool whole = info.st_size - start >= static_cast<off_t>(sizeof tail) &&
                       pread(fd, tail, sizeof tail, info.st_size - static_cast<off_t>(sizeof tail)) ==
                           static_cast<ssize_t>(sizeof tail) &&
                       is_bgzf_end_block(tail, sizeof tail);
    if (!whole) {
      hclose_abruptly(raw);
      throw CliError(kExitFailure, s.source.name, kNoBgzfEndBlock);
    }
  }
  // bgzip through BgzfInflater, also on one thread: there its cutting
  // thread and one worker beside the reader measured some 15% faster on one
  // core than htslib's reader, and it checks each block's size field, which
  // htslib's does not, and a stream's end-of-file block.
  if (bgzip) {
    s.source.raw = raw;
    if (start >= 0) {
      s.source.bgzf = std::make_unique<BgzfInflater>(
          [fd, start](void* buffer, std::size_t size, std::uint64_t offset) {
            errno = 0;
            const ssize_t got = pread(fd, buffer, size, start + static_cast<off_t>(offset));
            if (got < 0) throw std::runtime_error(io_failure());
            return static_cast<std::size_t>(got);
          },
          threads);
    } else {
      s.source.bgzf = std::make_unique<BgzfInflater>(read_raw, threads);
    }
  } else if (gzip) {
    s.source.raw = raw;
    // One stream inflated on a quarter of the threads, at the lowest
    // priority (on the cores the scan leaves idle), which measured fastest;
    // fewer than four such threads and files of a few chunks measured
    // slower than igzip on one.
    constexpr off_t kParallelGzipFrom = off_t{4} << 20;
    const unsigned inflating = (threads + 1) / 4;
    if (inflating >= 4 && !(S_ISREG(info.st_mode) && info.st_size < kParallelGzipFrom)) {
      s.busy_threads = inflating;
      s.source.parallel_gzip = std::make_unique<ParallelGzipInflater>(
          read_raw, inflating, ParallelGzipInflater::kDefaultChunkBytes,
          ParallelGzipInflater::Workers::background);
    } else {
      s.source.gzip = std::make_unique<GzipInflater>(read_raw);
    }
  } else {
    errno = 0;
    s.source.file = bgzf_hopen(raw, "r");
    if (!s.source.file) {
      const int error_number = errno != 0 ? errno : EIO;
      hclose_abruptly(raw);
      throw CliError(kExitFailure, s.source.name, errno_text(error_number));
    }
  }
  if (threads > 1 && !s.source.bgzf && !s.source.parallel_gzip)
    s.source.reading = std::make_unique<ReadAhead>(
        [&source = s.source](void* buffer, std::size_t size) { return source.read_more(buffer, size); });
  if (s.source.reading || s.source.bgzf) ++s.busy_threads;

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
    const auto first = std::find_if_not(ahead.begin(), ahead.end(),
                                        [](char c) { return is_white_space(static_cast<unsigned char>(c)); });
    format = first != ahead.end() && *first == '>'   ? InputFormat::fasta
             : first != ahead.end() && *first == '@' ? InputFormat::fastq
                                                     : InputFormat::seq;
  }
  s.format = format;
  if (format == InputFormat::fasta) s.fasta = std::make_unique<FastaReader>(s.source);
  if (format == InputFormat::fastq) s.kseq = kseq_init(&s.source);
}

SequenceSource::~SequenceSource() = default;

bool SequenceSource::next(LetterSink& sink) {
  Impl& s = *impl_;
  if (s.fasta) return s.fasta->next(sink);
  // The other formats' records are read whole, then handed on.
  SequenceRecord& record = s.whole;
  if (!next(record)) return false;
  sink.begin(record.id);
  put_letters(sink, record.letters);
  return true;
}

bool SequenceSource::next(SequenceRecord& record) {
  Impl& s = *impl_;
  if (s.format == InputFormat::seq) {
    if (s.seq_done) return false;
    s.seq_done = true;
    record.id = seq_file_id(s.path);
    record.seq_text.clear();
    char batch[1 << 16];
    while (const std::size_t n = s.source.read(batch, sizeof batch)) record.seq_text.append(batch, n);
    record.letters.assign(seq_file_letters(record.seq_text));
    return true;
  }
  if (s.fasta) return s.fasta->next(record);
  const int length = kseq_read(s.kseq);
  if (length == -1) return false;
  if (length == -2)
    throw CliError(kExitFailure, s.source.name,
                   std::string("record ") + s.kseq->name.s + ": quality and sequence differ in length");
  if (length < 0) throw CliError(kExitFailure, s.source.name, "record too long");
  record.id.assign(s.kseq->name.s, s.kseq->name.l);
  record.letters.assign({s.kseq->seq.s, s.kseq->seq.l});
  record.letters.set_size(drop_white_space(record.letters.data(), record.letters.size()));
  record.seq_text.clear();
  return true;
}

double SequenceSource::share_read() const {
  const Impl& s = *impl_;
  if (s.size <= 0) return -1;
  const off_t at = s.source.compressed_read();
  return std::clamp(static_cast<double>(at) / static_cast<double>(s.size), 0.0, 1.0);
}

const std::string& SequenceSource::name() const { return impl_->source.name; }

InputFormat SequenceSource::format() const { return impl_->format; }

unsigned SequenceSource::busy_threads() const { return impl_->busy_threads; }

void SequenceSource::when_busy_threads_end(std::function<void()> done) {
  if (impl_->source.parallel_gzip)
    impl_->source.parallel_gzip->when_decoded(std::move(done));
  else if (impl_->source.reading)
    impl_->source.reading->when_all_read(std::move(done));
}

}  // namespace zelmor::cli
