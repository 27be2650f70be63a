#include "driver/console_stream.h"

#include <gtest/gtest.h>

#include <ostream>

#include "console/scripted_console.h"

namespace zelmor {
namespace {

TEST(ConsoleStreamBuf, KeepsStreamTextInOrderWithConsoleText) {
  ScriptedConsole console;
  ConsoleStreamBuf buf(console);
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

TEST(ConsoleStreamBuf, FeedsTheScreenModel) {
  ScriptedConsole console;
  ConsoleStreamBuf buf(console);
  std::ostream out(&buf);
  out << "a\n\rb\n\rc";
  EXPECT_EQ(console.cursor_row(), 2);
}

}  // namespace
}  // namespace zelmor
