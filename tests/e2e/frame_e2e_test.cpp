// The single-process engine through its pipes: the loop's own console lines, end of input,
// overlong lines and the diagnostic log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;

// An upper bound for output that is expected; the check for silence uses a shorter wait of its
// own.
constexpr Milliseconds LINE_WAIT{5000};
constexpr Milliseconds EXIT_WAIT{5000};

class FrameE2eTest : public ::testing::Test {
 protected:
  // An empty directory stands for the scratch directory, which keeps any files the engine writes
  // inside the test's own space.
  void StartEngine(const std::string& directory = "") {
    ASSERT_TRUE(engine.Start({QUORVANE_BINARY}, directory.empty() ? scratch.Path() : directory));
  }
  // WaitForExit gives an empty optional on a timeout, which differs from 0, so a hang fails here
  // just as a bad status does.
  void ExpectCleanExit() {
    EXPECT_EQ(engine.WaitForExit(EXIT_WAIT), 0) << engine.ErrorText();
    EXPECT_TRUE(engine.SessionProcesses().empty());
  }

  // Declared before engine so that it is destroyed after it: a process still running is killed
  // before its working directory goes away.
  TemporaryDirectory scratch;
  EngineProcess engine;
};

TEST_F(FrameE2eTest, EndeEndsAtOnceWithStatusZero) {
  StartEngine();
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectCleanExit();
  // Read after the exit, so this covers everything the engine printed in its whole life.
  EXPECT_EQ(engine.ReadRest(LINE_WAIT), "");
}

TEST_F(FrameE2eTest, TestWithOneProcessPrintsOneLineAndNothingMore) {
  StartEngine();
  ASSERT_TRUE(engine.WriteLine("TEST"));
  EXPECT_EQ(engine.ReadLine(LINE_WAIT), "Teste Priority-Queue.");
  // The tick starts with the test and fires within a second; it must stay silent.
  EXPECT_EQ(engine.ReadLine(Milliseconds(2500)), std::nullopt);
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectCleanExit();
  EXPECT_EQ(engine.ReadRest(LINE_WAIT), "");
}

TEST_F(FrameE2eTest, EndOfInputEndsTheEngine) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"", ""},
      {"ENDE", ""},  // a last line without newline still counts
      {"TEST\n", "Teste Priority-Queue.\n"},
      {"\n\n", ""},
  };
  for (const Case& c : cases) {
    // Each case needs a process of its own, since closing the input ends the engine.
    EngineProcess one;
    ASSERT_TRUE(one.Start({QUORVANE_BINARY}, scratch.Path()));
    // Write sends the text as it stands, without adding a newline, which the "ENDE" case depends
    // on.
    ASSERT_TRUE(one.Write(c.input));
    one.CloseStdin();
    EXPECT_EQ(one.WaitForExit(EXIT_WAIT), 0) << "input: " << c.input;
    EXPECT_EQ(one.ReadRest(LINE_WAIT), c.output) << "input: " << c.input;
  }
}

TEST_F(FrameE2eTest, OverlongLineIsRefusedAndTheEngineGoesOn) {
  StartEngine();
  ASSERT_TRUE(engine.WriteLine(std::string(20000, 'x')));
  EXPECT_EQ(engine.ReadLine(LINE_WAIT),
            "info string line too long (over 9999 characters), ignored");
  ASSERT_TRUE(engine.WriteLine("TEST"));
  // The very next line is the answer to TEST, so the 20000 characters brought one refusal and
  // their tail was not taken for further lines.
  EXPECT_EQ(engine.ReadLine(LINE_WAIT), "Teste Priority-Queue.");
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectCleanExit();
  EXPECT_EQ(engine.ReadRest(LINE_WAIT), "");
}

TEST_F(FrameE2eTest, LogGoesToErrorDirectoryWhenItExists) {
  // Must exist before the engine starts, as the log line is written only where the directory is
  // found.
  fs::create_directory(fs::path(scratch.Path()) / "Error");
  StartEngine();
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectCleanExit();
  EXPECT_EQ(ReadFile(scratch.Path() + "/Error/SFehler0"), "Start Master!!!\n");
}

TEST_F(FrameE2eTest, WithoutErrorDirectoryNoFileIsWritten) {
  StartEngine();
  ASSERT_TRUE(engine.WriteLine("TEST"));
  EXPECT_EQ(engine.ReadLine(LINE_WAIT), "Teste Priority-Queue.");
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectCleanExit();
  // An empty scratch directory shows that the engine neither created Error itself nor put the log
  // elsewhere in it.
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST_F(FrameE2eTest, TeardownKillsAnEngineThatIsStillRunning) {
  pid_t pid = 0;
  {
    EngineProcess running;
    ASSERT_TRUE(running.Start({QUORVANE_BINARY}, scratch.Path()));
    // Copied out because the process object is gone by the time the pid is looked up.
    pid = running.Pid();
    EXPECT_EQ(running.WaitForExit(Milliseconds(200)), std::nullopt);  // waits for input
    EXPECT_FALSE(running.SessionProcesses().empty());
  }
  // A killed process that nobody has waited for keeps its /proc entry, so the missing entry proves
  // the reaping too.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));  // killed and reaped
}

}  // namespace
}  // namespace quorvane::e2e
