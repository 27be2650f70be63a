#include "fileopen/file_buf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <thread>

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

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(FileBuf, WritesAndReadsBackBytesBeyondItsBuffer) {
  Folder folder;
  std::string bytes;
  for (std::size_t i = 0; i < 3 * FileBuf::kBufferBytes + 17; ++i) bytes.push_back(static_cast<char>(i * 7));
  {
    int error = -1;
    auto out = open_file(folder / "big", "w", error);
    ASSERT_TRUE(out);
    EXPECT_EQ(error, 0);
    std::ostream stream(out.get());
    stream.write(bytes.data(), 100);
    for (std::size_t i = 100; i < 5000; ++i) stream.put(bytes[i]);
    stream.write(bytes.data() + 5000, static_cast<std::streamsize>(bytes.size() - 5000));
  }
  int error = -1;
  auto in = open_file(folder / "big", "r", error);
  ASSERT_TRUE(in);
  EXPECT_EQ(read_all(*in), bytes);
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
  std::string bytes;
  for (std::size_t i = 0; i < 2 * FileBuf::kBufferBytes + 300; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t put = ::write(ends[1], bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(ends[1]);
  });
  FileBuf in(ends[0]);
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
  writer.join();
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
  out.reset();  // closing must not crash or block either
}

TEST(FileBuf, EmptiesAnExistingFileOpenedForWriting) {
  Folder folder;
  folder.put("o", "old contents");
  int error = -1;
  { auto out = open_file(folder / "o", "w", error); ASSERT_TRUE(out); }
  EXPECT_EQ(fs::file_size(folder / "o"), 0u);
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

INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFileFailure,
    ::testing::Values(FailureCase{"missing", "none", "r", ENOENT},
                      FailureCase{"missing folder for writing", "none/x", "w", ENOENT},
                      FailureCase{"empty name", "", "r", ENOENT},
                      FailureCase{"below a regular file", "plain/x", "r", ENOTDIR},
                      FailureCase{"below a regular file for writing", "plain/x", "w", ENOTDIR},
                      FailureCase{"directory for reading", "dir", "r", EISDIR},
                      FailureCase{"directory for writing", "dir", "w", EISDIR},
                      FailureCase{"socket", "sock", "r", ENXIO},
                      FailureCase{"fifo without a reader", "fifo", "w", ENXIO},
                      FailureCase{"symlink loop", "loop1", "r", ELOOP},
                      FailureCase{"unknown mode", "plain", "a", EINVAL}),
    test_support::NameFromWhat());

TEST(OpenFile, AFifoWithoutAWriterOpensAndEndsAtOnce) {
  Folder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  int error = -1;
  auto in = open_file(folder / "fifo", "r", error);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->sgetc(), std::streambuf::traits_type::eof());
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
