// The debugger start options: which argument decides, and what would be started.
#include "frame/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

// Builds a main-style argument array over its own copy of the strings, so the char pointers stay
// writable and valid until FindDebuggerOption returns.
DebuggerKind Scan(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The closing null is not counted, as with main's argv: {"quorvane", "-gdb"} gives a count of 2
  // and 3 pointers, an empty list a count of 0 and the null alone.
  argv.push_back(nullptr);
  return FindDebuggerOption(static_cast<int>(arguments.size()), argv.data());
}

TEST(DebuggerOptionTest, FirstMatchingArgumentDecides) {
  struct Case {
    std::vector<std::string> arguments;
    DebuggerKind expected;
  };
  // Near misses in spelling or case must not match, and with both options present the earlier one
  // wins in either order.
  const Case cases[] = {
      {{"quorvane"}, DebuggerKind::NONE},
      {{"quorvane", "-x", "ddd", "--gdb", "-GDB"}, DebuggerKind::NONE},
      {{"quorvane", "-ddd"}, DebuggerKind::DDD},
      {{"quorvane", "-gdb"}, DebuggerKind::GDB},
      {{"-ddd"}, DebuggerKind::DDD},  // the program name counts too
      {{"quorvane", "-gdb", "-ddd"}, DebuggerKind::GDB},
      {{"quorvane", "x", "-ddd", "-gdb"}, DebuggerKind::DDD},
      {{}, DebuggerKind::NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
  }
}

TEST(DebuggerOptionTest, CommandPassesProgramAndProcessAsSeparateArguments) {
  // A shell would split this path at the space and end the command at the semicolon; here it must
  // stay one element.
  const char* program = "/odd path/quorvane; rm -rf x";
  EXPECT_EQ(DebuggerCommand(DebuggerKind::DDD, program, 4242),
            (std::vector<std::string>{"ddd", program, "4242"}));
  EXPECT_EQ(DebuggerCommand(DebuggerKind::GDB, program, 17),
            (std::vector<std::string>{"xterm", "-e", "gdb", program, "17"}));
  EXPECT_TRUE(DebuggerCommand(DebuggerKind::NONE, program, 17).empty());
}

}  // namespace
}  // namespace quorvane
