// Any bytes as a motif file: the reader must keep to its buffers and every pass must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "input/char_class.h"
#include "input/motif_reader.h"

namespace {

class CountingEcho : public zelmor::LineEcho {
 public:
  void echo_line(std::string_view line) override {
    if (line.size() > zelmor::kMotifPieceChars) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::stringbuf buf(std::string(reinterpret_cast<const char*>(data), size));
  zelmor::TextReader reader(buf);
  CountingEcho echo;
  std::string name, pattern;
  int counter = 0;
  // Each call consumes at least one byte or ends the pass, so size + 1 calls always suffice.
  for (std::size_t calls = 0;; ++calls) {
    if (calls > size + 1) std::abort();
    const int n = zelmor::read_motif_record(reader, name, pattern, counter, &echo);
    if (name.size() > zelmor::kMaxNameChars || pattern.size() > zelmor::kMaxPatternLetters) std::abort();
    if (n != static_cast<int>(pattern.size()) && n != 0) std::abort();
    for (const char c : pattern)
      if (!zelmor::is_letter(static_cast<unsigned char>(c))) std::abort();
    if (n == 0) break;
  }
  return 0;
}
