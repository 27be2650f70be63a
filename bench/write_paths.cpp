// Writes as many bytes as a run's output to a new file in three ways and
// prints each one's microseconds: from one thread in 1 MB write() calls, as
// the run writes; from THREADS threads, each its own share of the file in
// 1 MB pwrite() calls; and from THREADS threads copying their shares into a
// shared mapping of the file, its blocks asked for first with fallocate.
// It shows whether this file system lets one file's writing be shared out.
//
//   zelmor_bench_write DIRECTORY BYTES THREADS
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kWrite = std::size_t{1} << 20;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void write_all(int fd, const char* from, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, from, size < kWrite ? size : kWrite, at);
    if (done <= 0) fail("pwrite");
    from += done;
    at += done;
    size -= static_cast<std::size_t>(done);
  }
}

// Each of THREADS threads gets a whole number of megabytes, the last the rest.
template <typename Share>
void in_shares(std::size_t size, unsigned threads, Share share) {
  const std::size_t each = (size / threads + kWrite - 1) / kWrite * kWrite;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    const std::size_t from = std::min(size, each * t);
    const std::size_t to = t + 1 == threads ? size : std::min(size, each * (t + 1));
    workers.emplace_back([=] { share(from, to); });
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIRECTORY BYTES THREADS\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/zelmor-write-paths.out";
  const std::size_t size = std::strtoull(argv[2], nullptr, 10);
  const unsigned threads = static_cast<unsigned>(std::max(1L, std::strtol(argv[3], nullptr, 10)));
  const std::vector<char> text(size, 'A');  // touched before any timing

  const auto timed = [&](const char* label, auto write) {
    ::unlink(path.c_str());
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("open");
    write(fd);
    if (::close(fd) != 0) fail("close");
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%s %lld\n", label,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  };
  timed("one-thread", [&](int fd) { write_all(fd, text.data(), size, 0); });
  timed("pwrite", [&](int fd) {
    in_shares(size, threads, [&](std::size_t from, std::size_t to) {
      write_all(fd, text.data() + from, to - from, static_cast<off_t>(from));
    });
  });
  timed("mapped", [&](int fd) {
    if (size == 0) return;
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) fail("fallocate");
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) fail("mmap");
    char* const bytes = static_cast<char*>(map);
    in_shares(size, threads, [&](std::size_t from, std::size_t to) {
      std::memcpy(bytes + from, text.data() + from, to - from);
    });
    if (::munmap(map, size) != 0) fail("munmap");
  });
  ::unlink(path.c_str());
  return 0;
}
