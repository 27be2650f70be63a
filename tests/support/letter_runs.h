#pragma once

// Records read into letter runs over a pool's chunks, as the scan on several
// threads reads them, and the runs joined back into a record's letters.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/letter_chunks.h"
#include "cli/sequence_source.h"

namespace zelmor::cli {

class RunSink : public LetterSink {
 public:
  explicit RunSink(LetterChunks& chunks) : writer_(chunks) {}
  struct Told {
    std::string id;
    std::vector<LetterRun> runs;
  };
  std::vector<Told> records;

  void begin(std::string_view id) override { records.push_back({std::string(id), {writer_.begin()}}); }
  char* room(std::size_t& size) override {
    std::optional<LetterRun> added;
    char* to = writer_.room(size, added);
    if (added) records.back().runs.push_back(*added);
    return to;
  }
  void wrote(std::size_t letters) override {
    writer_.wrote(letters);
    records.back().runs.back().size += letters;
  }

 private:
  RunWriter writer_;
};

// A record's letters from its runs, each of which must begin kRunOverlap
// letters (or all of them, where there were fewer) before the end of those
// before it, with the same letters there; otherwise what went wrong, in
// `fault`.
inline std::string joined_letters(const std::vector<LetterRun>& runs, std::string& fault) {
  std::string letters;
  for (const LetterRun& run : runs) {
    const auto have = static_cast<std::int64_t>(letters.size());
    if (run.from != have - std::min<std::int64_t>(have, static_cast<std::int64_t>(kRunOverlap))) {
      fault = "a run begins at " + std::to_string(run.from) + " after " + std::to_string(have) + " letters";
      return letters;
    }
    const std::string_view part(run.letters, run.size);
    const auto overlap = static_cast<std::size_t>(have - run.from);
    if (part.size() < overlap ||
        part.substr(0, overlap) != std::string_view(letters).substr(letters.size() - overlap)) {
      fault = "a run's first letters are not the last of the run before, at " + std::to_string(have);
      return letters;
    }
    letters.append(part.substr(overlap));
  }
  return letters;
}

}  // namespace zelmor::cli
