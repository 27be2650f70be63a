#include "fileopen/file_buf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "input/text_reader.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_folder.h"

namespace zelmor {
namespace {

namespace fs = std::filesystem;

using Folder = test_support::TempFolder;

std::string read_all(std::streambuf& buf) {
  std::string bytes;
  for (int c = buf.sbumpc(); c != std::streambuf::traits_type::eof(); c = buf.sbumpc())
    bytes.push_back(static_cast<char>(c));
  return bytes;
}

// `count` letters of the alphabet from `first` on, round and round.
std::string alphabet_run(std::size_t count, char first) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i % 26));
  return bytes;
}

// A pipe fed with `bytes` from a thread of its own, its write end closed at
// the end, so that a reader sees them arrive a buffer at a time.
class FedPipe {
 public:
  explicit FedPipe(const std::string& bytes) {
    if (::pipe(ends_) != 0) return;
    writer_ = std::thread([this, &bytes] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(ends_[1], bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(ends_[1]);
    });
  }
  ~FedPipe() { join(); }
  bool open() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  void join() {
    if (writer_.joinable()) writer_.join();
  }

 private:
  int ends_[2] = {-1, -1};
  std::thread writer_;
};

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(FileBuf, WritesAndReadsBackBytesBeyondItsBuffer) {
  Folder folder;
  std::string bytes;
  for (std::size_t i = 0; i < 4 * FileBuf::kWriteBytes + 17; ++i) bytes.push_back(static_cast<char>(i * 7));
  {
    int error = -1;
    auto out = open_file(folder / "big", "w", error);
    ASSERT_TRUE(out);
    EXPECT_EQ(error, 0);
    std::ostream stream(out.get());
    // Writes that fill the buffer to the byte, overrun it, and span it.
    const std::size_t parts[] = {100, FileBuf::kWriteBytes - 5100, 1, FileBuf::kWriteBytes,
                                 300, FileBuf::kWriteBytes + 9};
    stream.write(bytes.data(), 100);
    for (std::size_t i = 100; i < 5000; ++i) stream.put(bytes[i]);
    std::size_t at = 5000;
    for (std::size_t part : parts) {
      stream.write(bytes.data() + at, static_cast<std::streamsize>(part));
      at += part;
    }
    stream.write(bytes.data() + at, static_cast<std::streamsize>(bytes.size() - at));
  }
  int error = -1;
  auto in = open_file(folder / "big", "r", error);
  ASSERT_TRUE(in);
  EXPECT_TRUE(read_all(*in) == bytes);
}

// Writes larger than the room left in the buffer go out with what it holds,
// straight from the caller's bytes, and only the rest is copied: whatever
// was buffered before, across the buffer's edge by a byte either way, the
// file gets every byte once, in order.
TEST(FileBuf, LargeWritesAfterAnyFillOfTheBufferKeepEveryByteInOrder) {
  const std::size_t mb = FileBuf::kWriteBytes;
  const std::size_t fills[] = {0, 1, 1000, mb - 1, mb};
  // The sizes of the writes after the fill; 0 stands for the room left.
  const std::vector<std::size_t> writes = {0, mb + 1, 1, 2 * mb + 3, mb - 2, 5 * mb, 128 * 1024, 3};
  for (std::size_t fill : fills) {
    Folder folder;
    std::string bytes = alphabet_run(fill, 'a');
    {
      int error = -1;
      auto out = open_file(folder / "o", "w", error);
      ASSERT_TRUE(out);
      out->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      for (std::size_t size : writes) {
        if (size == 0) size = mb - bytes.size() % mb;
        const std::string part = alphabet_run(size, static_cast<char>('a' + bytes.size() % 26));
        EXPECT_EQ(out->sputn(part.data(), static_cast<std::streamsize>(part.size())),
                  static_cast<std::streamsize>(part.size()));
        bytes += part;
      }
      EXPECT_EQ(out->close(), 0);
    }
    int error = -1;
    auto in = open_file(folder / "o", "r", error);
    ASSERT_TRUE(in);
    const std::string back = read_all(*in);
    EXPECT_TRUE(back == bytes) << "after " << fill << " bytes: " << back.size() << " of " << bytes.size();
  }
}

// A large write cut short by a signal while a pipe is full goes on from the
// byte where it stopped: the reader gets every byte once, in order.
TEST(FileBuf, AWriteCutShortByASignalGoesOnWhereItStopped) {
  struct sigaction interrupt {};
  struct sigaction before {};
  interrupt.sa_handler = [](int) {};
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no restart: a blocked write returns what it wrote
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &before), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string bytes = alphabet_run(3 * FileBuf::kWriteBytes + 1000, 'a');
  const pthread_t writer = ::pthread_self();
  std::string got;
  std::thread reader([&] {
    // The pipe fills and the write blocks; each signal cuts it short (the
    // first after what fitted, the others before any byte).
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::pthread_kill(writer, SIGUSR1);
    }
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
  });
  {
    FileBuf out(ends[1]);
    out.sputn(bytes.data(), 1000);
    out.sputn(bytes.data() + 1000, static_cast<std::streamsize>(bytes.size() - 1000));
    EXPECT_EQ(out.close(), 0);
  }
  reader.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
}

// A write cut short (here by the file size limit, in the middle of a large
// write that goes out with the buffer's bytes) keeps what went in, in order
// and uncut, and tells the failure. Run in a child, which alone has the
// limit; its exit code names the check that failed.
[[noreturn]] void write_past_the_size_limit(const std::string& name, std::size_t fill, std::size_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small {};
  small.rlim_cur = small.rlim_max = limit;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
  int error = -1;
  auto out = open_file(name, "w", error);
  if (!out) std::_Exit(3);
  const std::string bytes = alphabet_run(fill + 4 * FileBuf::kWriteBytes, 'a');
  out->sputn(bytes.data(), static_cast<std::streamsize>(fill));
  out->sputn(bytes.data() + fill, static_cast<std::streamsize>(bytes.size() - fill));
  if (out->close() != EFBIG) std::_Exit(4);
  std::ifstream back(name, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  if (kept != bytes.substr(0, limit)) std::_Exit(5);
  std::_Exit(0);
}

TEST(FileBufDeathTest, AWriteCutShortKeepsWhatWentInAndTellsTheFailure) {
  const std::size_t mb = FileBuf::kWriteBytes;
  const struct {
    std::size_t fill;
    std::size_t limit;
  } cases[] = {{1000, 1000 + 77}, {1000, mb + 5}, {mb - 1, 2 * mb + 12345}, {0, 3 * mb - 1}};
  for (const auto& c : cases) {
    Folder folder;
    EXPECT_EXIT(write_past_the_size_limit(folder / "o", c.fill, c.limit), ::testing::ExitedWithCode(0), "")
        << "after " << c.fill << " bytes, limit " << c.limit;
  }
}

// A long report on a file system where the blocks are asked for ahead of the
// writes: every byte lands in order, through an explicit close or the
// destructor alike, and no block asked for past the last byte is kept.
TEST(FileBuf, ALongReportKeepsItsBytesAndNoBlocksPastThem) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t part;  // the writes' size
    bool closed;
  };
  const std::size_t mb = FileBuf::kWriteBytes;
  const Case cases[] = {
      {"under one buffer", mb - 1, 4096, true},
      {"a few buffers, a byte over", 3 * mb + 1, 128 * 1024 + 3, true},
      {"past the first blocks asked for", 10 * mb + 5, 128 * 1024, true},
      {"past the first blocks asked for, in writes larger than the buffer", 19 * mb + 777, 3 * mb + 11, true},
      {"past the first blocks asked for, never closed", 10 * mb + 5, 128 * 1024, false},
  };
  for (const Case& c : cases) {
    Folder folder;
    const std::string bytes = alphabet_run(c.size, 'a');
    {
      int error = -1;
      auto out = open_file(folder / "long", "w", error);
      ASSERT_TRUE(out) << c.what;
      std::ostream stream(out.get());
      for (std::size_t at = 0; at < bytes.size(); at += c.part)
        stream.write(bytes.data() + at, static_cast<std::streamsize>(std::min(c.part, bytes.size() - at)));
      if (c.closed) {
        EXPECT_EQ(out->close(), 0) << c.what;
      }
    }
    struct stat st {};
    ASSERT_EQ(::stat((folder / "long").c_str(), &st), 0) << c.what;
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.size) << c.what;
    // The file's own blocks, and a little for the file system's records of them.
    EXPECT_LE(static_cast<std::size_t>(st.st_blocks) * 512, c.size + 256 * 1024) << c.what;
    int error = -1;
    auto in = open_file(folder / "long", "r", error);
    ASSERT_TRUE(in) << c.what;
    EXPECT_TRUE(read_all(*in) == bytes) << c.what;
  }
}

// Blocks asked for ahead on a descriptor that refuses it, and refuses their
// giving back too (a pipe: no fallocate, no truncation): the writes go on as
// without it, every byte arrives in order, and neither refusal is told as a
// failed write.
TEST(FileBuf, AFileThatRefusesBlocksAskedForAheadGetsEveryByte) {
  struct Case {
    const char* what;
    std::size_t part;  // the writes' size
    bool closed;
  };
  const std::size_t mb = FileBuf::kWriteBytes;
  const Case cases[] = {
      {"through the buffer", 128 * 1024 + 3, true},
      {"in writes larger than the buffer", 3 * mb + 11, true},
      {"never closed", 128 * 1024 + 3, false},
  };
  const std::string bytes = alphabet_run(10 * mb + 5, 'a');
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string arrived;
    std::thread reader([&arrived, fd = ends[0]] {
      char buffer[65536];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        arrived.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(fd);
    });
    {
      FileBuf out(ends[1]);
      out.allocate_ahead();
      std::ostream stream(&out);
      for (std::size_t at = 0; at < bytes.size(); at += c.part)
        stream.write(bytes.data() + at, static_cast<std::streamsize>(std::min(c.part, bytes.size() - at)));
      EXPECT_TRUE(stream.good()) << c.what;
      EXPECT_EQ(out.write_error(), 0) << c.what;
      if (c.closed) {
        EXPECT_EQ(out.close(), 0) << c.what;
      }
    }
    reader.join();
    EXPECT_EQ(arrived.size(), bytes.size()) << c.what;
    EXPECT_TRUE(arrived == bytes) << c.what;
  }
}

// Reads of many sizes, as the readers ask for them: the large ones go past
// the buffer, and every byte comes once, in order, for the file itself and
// for the copy kept of it.
TEST(FileBuf, ReadsOfAnySizeGiveTheBytesInOrder) {
  const std::string bytes = alphabet_run(5 * FileBuf::kReadBytes + 11, 'A');
  const std::size_t sizes[] = {1, 7, 2 * FileBuf::kReadBytes + 3, 100, FileBuf::kReadBytes, 5};
  const auto read_in_parts = [&](FileBuf& in) {
    std::string got;
    for (std::size_t i = 0;; ++i) {
      std::string part(sizes[i % std::size(sizes)], '\0');
      const auto n =
          static_cast<std::size_t>(in.sgetn(part.data(), static_cast<std::streamsize>(part.size())));
      got.append(part, 0, n);
      if (n < part.size()) return got;
    }
  };
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "kept copy" : "file");
    Folder folder;
    folder.put("s", bytes);
    int error = -1;
    auto in = open_file(folder / "s", "r", error);
    ASSERT_TRUE(in);
    if (copy) in->keep_copy();
    EXPECT_TRUE(read_in_parts(*in) == bytes);
    if (!copy) continue;
    folder.put("s", "changed");
    EXPECT_EQ(in->pubseekpos(0, std::ios_base::in), std::streampos(0));
    EXPECT_TRUE(read_in_parts(*in) == bytes);
    EXPECT_EQ(in->copy_error(), 0);
  }
}

TEST(FileBuf, RewindReadsTheFileAgainFromItsStart) {
  Folder folder;
  folder.put("m", "AP1: TGA\r\nSP1: GGG\n");
  int error = -1;
  auto in = open_file(folder / "m", "r", error);
  ASSERT_TRUE(in);
  TextReader reader(*in);
  std::string first;
  for (int c = reader.get(); c != TextReader::kEnd; c = reader.get()) first.push_back(static_cast<char>(c));
  EXPECT_EQ(first, "AP1: TGA\nSP1: GGG\n");
  reader.rewind();
  std::string second;
  for (int c = reader.get(); c != TextReader::kEnd; c = reader.get()) second.push_back(static_cast<char>(c));
  EXPECT_EQ(second, first);
}

TEST(FileBuf, SeeksRelativeToWhatWasReadNotToWhatWasBuffered) {
  Folder folder;
  folder.put("s", "0123456789");
  int error = -1;
  auto in = open_file(folder / "s", "r", error);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->sbumpc(), '0');
  EXPECT_EQ(in->sbumpc(), '1');
  EXPECT_EQ(in->pubseekoff(2, std::ios_base::cur, std::ios_base::in), std::streampos(4));
  EXPECT_EQ(in->sbumpc(), '4');
  EXPECT_EQ(in->pubseekoff(-1, std::ios_base::end, std::ios_base::in), std::streampos(9));
  EXPECT_EQ(read_all(*in), "9");
}

// A pipe cannot seek, yet the scan rewinds the motif file and the report the
// sequence file: what came through the pipe is read again from the start.
TEST(FileBuf, RewindOfAPipeReadsAgainWhatCameThroughIt) {
  const std::string bytes = alphabet_run(2 * FileBuf::kReadBytes + 300, 'A');
  FedPipe pipe(bytes);
  ASSERT_TRUE(pipe.open());
  FileBuf in(pipe.read_end());
  std::string start;
  for (int i = 0; i < 10; ++i) start.push_back(static_cast<char>(in.sbumpc()));
  EXPECT_EQ(start, bytes.substr(0, 10));
  EXPECT_EQ(in.pubseekpos(0, std::ios_base::in), std::streampos(0));
  // Past what had been read before the rewind, on to the end of the pipe.
  const std::string again = read_all(in);
  EXPECT_EQ(again.size(), bytes.size());
  EXPECT_TRUE(again == bytes);
  EXPECT_EQ(in.pubseekpos(0, std::ios_base::in), std::streampos(0));
  const std::string third = read_all(in);
  EXPECT_EQ(third.size(), bytes.size());
  EXPECT_TRUE(third == bytes);
  pipe.join();
}

// A file read once, as the one-pass run reads the sequence: a pipe's bytes
// all come through, and none is kept for a rewind, which fails instead.
TEST(FileBuf, APipeReadOnceKeepsNothingForARewind) {
  const std::string bytes = alphabet_run(3 * FileBuf::kReadBytes + 17, 'a');
  FedPipe pipe(bytes);
  ASSERT_TRUE(pipe.open());
  FileBuf in(pipe.read_end());
  in.read_once();
  const std::string got = read_all(in);
  pipe.join();
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(in.pubseekpos(0, std::ios_base::in), std::streampos(std::streamoff(-1)));
  EXPECT_EQ(in.sgetc(), std::char_traits<char>::eof()) << "nothing read again";
}

// The sequence file that zelmor-step reads for its trace and again for its
// report may be changed by another program in between: the second reading
// is of the kept copy, so it gives the bytes of the first.
TEST(FileBuf, AKeptCopyIsReadAgainWhateverTheFileBecame) {
  std::string bytes;
  for (std::size_t i = 0; i < 2 * FileBuf::kReadBytes + 123; ++i)
    bytes.push_back(static_cast<char>("ACGT\n"[i * 13 % 5]));
  const struct {
    const char* name;
    std::string now;
  } cases[] = {
      {"emptied", ""}, {"cut", bytes.substr(0, 60)}, {"rewritten", std::string(bytes.size() + 9, 'N')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.put("s", bytes);
    int error = -1;
    auto in = open_file(folder / "s", "r", error);
    ASSERT_TRUE(in);
    in->keep_copy();
    EXPECT_TRUE(read_all(*in) == bytes);
    folder.put("s", c.now);
    ASSERT_EQ(fs::file_size(folder / "s"), c.now.size());
    EXPECT_EQ(in->pubseekpos(0, std::ios_base::in), std::streampos(0));
    const std::string again = read_all(*in);
    EXPECT_EQ(again.size(), bytes.size());
    EXPECT_TRUE(again == bytes);
    EXPECT_EQ(in->copy_error(), 0);
  }
}

TEST(FileBuf, AKeptCopyReplaysAPipe) {
  const std::string bytes = alphabet_run(3 * FileBuf::kReadBytes + 5, 'a');
  FedPipe pipe(bytes);
  ASSERT_TRUE(pipe.open());
  FileBuf in(pipe.read_end());
  in.keep_copy();
  const std::string first = read_all(in);
  pipe.join();
  EXPECT_TRUE(first == bytes) << first.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(in.pubseekpos(0, std::ios_base::in), std::streampos(0));
  const std::string again = read_all(in);
  EXPECT_TRUE(again == bytes) << again.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(in.copy_error(), 0);
}

// A copy that cannot be written (here: past the file size limit) is told by
// copy_error(), the reading stops, and no second reading can begin. Run in a
// child, which alone has the limit; its exit code names the check that failed.
[[noreturn]] void read_with_a_copy_past_the_size_limit(const std::string& name, std::size_t size) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small {};
  small.rlim_cur = small.rlim_max = 1000;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
  int error = -1;
  auto in = open_file(name, "r", error);
  if (!in) std::_Exit(3);
  in->keep_copy();
  const std::string got = read_all(*in);
  if (in->copy_error() != EFBIG) std::_Exit(4);
  if (got.size() >= size) std::_Exit(5);
  if (in->pubseekpos(0, std::ios_base::in) != std::streampos(std::streamoff(-1))) std::_Exit(6);
  if (in->sgetc() != std::char_traits<char>::eof()) std::_Exit(7);
  std::_Exit(0);
}

TEST(FileBufDeathTest, AFailedCopyIsToldAndCannotBeReadAgain) {
  Folder folder;
  const std::string bytes(3 * FileBuf::kReadBytes, 'G');
  folder.put("s", bytes);
  EXPECT_EXIT(read_with_a_copy_past_the_size_limit(folder / "s", bytes.size()), ::testing::ExitedWithCode(0),
              "");
}

TEST(FileBuf, WritingToAFullDeviceIsDroppedQuietly) {
  int error = -1;
  auto out = open_file("/dev/full", "w", error);
  ASSERT_TRUE(out) << error;
  std::ostream stream(out.get());
  const std::string chunk(10000, 'x');
  for (int i = 0; i < 200; ++i) stream << chunk << "\n\r";
  stream.flush();
  EXPECT_TRUE(out->write_failed());
  EXPECT_EQ(out->write_error(), ENOSPC);
  EXPECT_EQ(out->close(), ENOSPC) << "the close tells the first failure again";
  out.reset();  // closing must not crash or block either
}

TEST(FileBuf, AWriteErrorIsKeptUntilTheClose) {
  // As the programs do: a reader that went away makes writes fail instead
  // of ending the process.
  void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  FileBuf out(ends[1]);
  EXPECT_EQ(out.write_error(), 0);
  out.sputn("report", 6);
  EXPECT_EQ(out.pubsync(), 0);
  EXPECT_EQ(out.write_error(), EPIPE);
  EXPECT_EQ(out.close(), EPIPE);
  ::signal(SIGPIPE, before);
}

// An output file is emptied by its first write, or by its close when nothing
// was written; a run that ends by failing before it wrote leaves the file.
TEST(FileBuf, AnOutputFileIsEmptiedOnlyWhenWrittenOrClosed) {
  struct Case {
    const char* what;
    std::string written;
    bool closed;
    std::string left;
  };
  const Case cases[] = {
      {"closed without a write", "", true, ""},
      {"written and closed", "new", true, "new"},
      {"written, then given up", "new", false, "new"},
      {"given up before any write", "", false, "earlier report"},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.put("o", "earlier report");
    int error = -1;
    {
      auto out = open_file(folder / "o", "w", error);
      ASSERT_TRUE(out) << c.what;
      EXPECT_EQ(fs::file_size(folder / "o"), 14u) << c.what << ": emptied at the open";
      if (!c.written.empty()) out->sputn(c.written.data(), static_cast<std::streamsize>(c.written.size()));
      if (c.closed) {
        EXPECT_EQ(out->close(), 0) << c.what;
      }
    }
    std::ifstream back(folder / "o");
    const std::string left((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, c.left) << c.what;
  }
}

// An output file that is empty already is not emptied again: nothing about
// it changes (not even its times) unless something is written to it.
TEST(FileBuf, AnEmptyOutputFileIsLeftAsItIsUntilWritten) {
  for (const bool written : {false, true}) {
    Folder folder;
    folder.put("o", "");
    const auto earlier = fs::last_write_time(folder / "o") - std::chrono::hours(1);
    fs::last_write_time(folder / "o", earlier);
    int error = -1;
    auto out = open_file(folder / "o", "w", error);
    ASSERT_TRUE(out);
    if (written) out->sputn("new", 3);
    EXPECT_EQ(out->close(), 0);
    EXPECT_EQ(fs::file_size(folder / "o"), written ? 3u : 0u) << written;
    EXPECT_EQ(fs::last_write_time(folder / "o") == earlier, !written) << written;
  }
}

// An output file that is one of the run's inputs, by whatever name, is
// refused with 13 and left as it was; any other file is opened.
TEST(OpenFile, AnOutputFileThatIsAnInputIsRefused) {
  Folder folder;
  folder.put("in.seq", "GATTACA");
  folder.put("other.mtf", "a: N");
  fs::create_symlink(folder / "in.seq", folder / "symbolic.deg");
  fs::create_hard_link(folder / "in.seq", folder / "hard.deg");
  int error = -1;
  auto sequence = open_file(folder / "in.seq", "r", error);
  ASSERT_TRUE(sequence);
  const FileIdentity inputs[] = {identity_of(*sequence)};
  for (const char* name : {"in.seq", "symbolic.deg", "hard.deg"}) {
    error = -1;
    EXPECT_FALSE(open_file(folder / name, "w", error, inputs)) << name;
    EXPECT_EQ(error, EACCES) << name;
  }
  EXPECT_EQ(read_all(*sequence), "GATTACA");
  error = -1;
  auto out = open_file(folder / "out.deg", "w", error, inputs);
  EXPECT_TRUE(out);
  EXPECT_EQ(error, 0);
  auto other = open_file(folder / "other.mtf", "r", error);
  ASSERT_TRUE(other);
  EXPECT_NE(identity_of(*other), identity_of(*sequence));
}

// A file another run writes (it holds the lock) is refused and left as it is;
// so is a file another run reads. Once it is let go, it opens.
TEST(OpenFile, AnOutputFileAnotherRunHoldsIsRefused) {
  for (const char* other_mode : {"w", "r"}) {
    Folder folder;
    folder.put("x.deg", "another run's report");
    int error = -1;
    auto other = open_file(folder / "x.deg", other_mode, error);
    ASSERT_TRUE(other) << other_mode;
    error = -1;
    EXPECT_FALSE(open_file(folder / "x.deg", "w", error)) << other_mode;
    EXPECT_EQ(error, EACCES) << other_mode;
    EXPECT_EQ(fs::file_size(folder / "x.deg"), 20u) << other_mode;
    if (std::string(other_mode) == "r") {
      auto reader = open_file(folder / "x.deg", "r", error);
      EXPECT_TRUE(reader) << "readers share the file";
    }
    other.reset();
    EXPECT_TRUE(open_file(folder / "x.deg", "w", error)) << other_mode;
  }
}

struct FailureCase {
  const char* what;
  std::string name;  // inside the folder
  const char* mode;
  int error_number;
};

class OpenFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OpenFileFailure, ReportsTheErrorNumberAndLeavesNothingOpen) {
  const FailureCase& c = GetParam();
  Folder folder;
  folder.put("plain", "x");
  fs::create_directory(folder / "dir");
  fs::create_symlink(folder / "loop1", folder / "loop2");
  fs::create_symlink(folder / "loop2", folder / "loop1");
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder / "sock";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  const std::size_t before = open_descriptors();
  int error = 0;
  const std::string name = c.name.empty() ? std::string() : folder / c.name;
  EXPECT_FALSE(open_file(name, c.mode, error));
  EXPECT_EQ(error, c.error_number);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(fs::is_empty(folder / "dir"));
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenFileFailure,
                         ::testing::Values(FailureCase{"missing", "none", "r", ENOENT},
                                           FailureCase{"missing folder for writing", "none/x", "w", ENOENT},
                                           FailureCase{"empty name", "", "r", ENOENT},
                                           FailureCase{"below a regular file", "plain/x", "r", ENOTDIR},
                                           FailureCase{"below a regular file for writing", "plain/x", "w",
                                                       ENOTDIR},
                                           FailureCase{"directory for reading", "dir", "r", EISDIR},
                                           FailureCase{"directory for writing", "dir", "w", EISDIR},
                                           FailureCase{"socket", "sock", "r", ENXIO},
                                           FailureCase{"fifo without a reader", "fifo", "w", ENXIO},
                                           FailureCase{"symlink loop", "loop1", "r", ELOOP},
                                           FailureCase{"unknown mode", "plain", "a", EINVAL}),
                         test_support::NameFromWhat());

// The writer comes only after the open has begun; the open waits for it
// rather than finding an empty pipe.
TEST(OpenFile, AFifoOpenedForReadingWaitsForItsWriter) {
  Folder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "GATTACA", 7), 7);
    ::close(fd);
  });
  int error = -1;
  auto in = open_file(fifo, "r", error);
  ASSERT_TRUE(in);
  EXPECT_EQ(read_all(*in), "GATTACA");
  writer.join();
}

TEST(OpenFile, ANameWithAZeroByteOpensWhatComesBeforeIt) {
  Folder folder;
  folder.put("ab", "content");
  int error = -1;
  auto in = open_file(folder / std::string("ab\0cd", 5), "r", error);
  ASSERT_TRUE(in);
  EXPECT_EQ(read_all(*in), "content");
}

}  // namespace
}  // namespace zelmor
