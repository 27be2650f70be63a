// The driver lists the sites on the screen through the console's stream buffer:
// what it writes must land between the console's own texts, bytes intact.
#include "console/console_stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include "console/scripted_console.h"

namespace zelmor {
namespace {

TEST(ScreenListStream, KeepsStreamTextInOrderWithConsoleText) {
  ScriptedConsole console;
  ConsoleStreambuf buf(console);
  std::ostream out(&buf);
  console.write("[");
  out << 17 << ", " << "BOXA" << "   ";
  console.write("|");
  out.put('x');
  out.write("\0z", 2);
  console.write("]");
  EXPECT_TRUE(out.good());
  EXPECT_EQ(console.output(), std::string("[17, BOXA   |x\0z]", 17));
}

TEST(ScreenListStream, FeedsTheScreenModel) {
  ScriptedConsole console;
  ConsoleStreambuf buf(console);
  std::ostream out(&buf);
  out << "a\n\rb\n\rc";
  EXPECT_EQ(console.cursor_row(), 2);
}

}  // namespace
}  // namespace zelmor
