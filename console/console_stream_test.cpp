#include "console/console_stream.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include "console/scripted_console.h"

namespace zelmor {
namespace {

TEST(ConsoleStreambuf, StreamTextJoinsTheConsoleOutputInOrder) {
  ScriptedConsole console;
  ConsoleStreambuf buffer(console);
  std::ostream out(&buffer);
  console.write("Sites found:\n\r");
  out << std::setw(6) << 42 << ' ' << "TATA-box" << "\n\r";
  out.put('x');
  console.write("!\n\r");
  out << std::flush;
  EXPECT_TRUE(out.good());
  EXPECT_EQ(console.output(), "Sites found:\n\r    42 TATA-box\n\rx!\n\r");
  // The screen model saw the stream's line feeds too.
  EXPECT_EQ(console.cursor_row(), 3);
}

}  // namespace
}  // namespace zelmor
