// Any bytes as a FASTA file (the first byte sets the letter chunks' size):
// read into letter runs over a pool's small chunks, as the scan on several
// threads reads records, it must give the records that the same file read
// into whole records gives, id for id and letter for letter, or the same
// refusal; every run must begin with the last letters of the one before.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/letter_chunks.h"
#include "cli/sequence_source.h"
#include "tests/support/letter_runs.h"

namespace {

using namespace zelmor::cli;

struct Read {
  std::vector<std::string> ids, letters;
  std::string refusal;
};

// threads: 1, but 2 for bgzip, since htslib's reader on one thread takes a
// block whose size field is wrong (it checks only the CRC-32), which the
// reader on several threads refuses.
Read whole_records(const std::string& path, unsigned threads) {
  Read read;
  try {
    SequenceSource source(path, InputFormat::fasta, threads);
    SequenceRecord record;
    while (source.next(record)) {
      read.ids.push_back(record.id);
      read.letters.emplace_back(record.letters.view());
    }
  } catch (const CliError& error) {
    read.refusal = error.what();
  }
  return read;
}

Read through_runs(const std::string& path, std::size_t chunk_bytes) {
  Read read;
  LetterChunks chunks(0, chunk_bytes);
  RunSink sink(chunks);
  try {
    SequenceSource source(path, InputFormat::fasta, 2);
    while (source.next(sink)) {
    }
  } catch (const CliError& error) {
    read.refusal = error.what();
  }
  for (const RunSink::Told& told : sink.records) {
    std::string fault;
    read.ids.push_back(told.id);
    read.letters.push_back(joined_letters(told.runs, fault));
    if (!fault.empty()) {
      std::fprintf(stderr, "record %s: %s\n", told.id.c_str(), fault.c_str());
      std::abort();
    }
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk_bytes = 4 * (kRunOverlap + zelmor::cli::kCleanSlack) + std::size_t{data[0]} * 16;
  const int fd = memfd_create("fuzz-fasta", 0);
  if (fd < 0) std::abort();
  for (std::size_t done = 1; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const bool gzip = size >= 3 && data[1] == 0x1f && data[2] == 0x8b;
  const Read whole = whole_records(path, gzip ? 2 : 1);
  const Read runs = through_runs(path, chunk_bytes);
  close(fd);
  if (whole.refusal != runs.refusal) {
    std::fprintf(stderr, "refusals differ: \"%s\" against \"%s\"\n", whole.refusal.c_str(),
                 runs.refusal.c_str());
    std::abort();
  }
  // A refusal may come after some records; those before it must agree.
  if (whole.refusal.empty() && whole.ids.size() != runs.ids.size()) std::abort();
  const std::size_t both = std::min(whole.ids.size(), runs.ids.size());
  for (std::size_t i = 0; i < both; ++i) {
    if (whole.ids[i] != runs.ids[i]) std::abort();
    // A record the refusal cut short may hold fewer letters in either.
    const bool last = i + 1 == both && !whole.refusal.empty();
    if (!last && whole.letters[i] != runs.letters[i]) {
      std::fprintf(stderr, "record %zu (%s) differs\n", i, whole.ids[i].c_str());
      std::abort();
    }
  }
  return 0;
}
