// The master's console seams: a master made with a console source and output of its own reads its
// lines from the one and writes every text to the other, and nothing to the process's standard
// streams.
#include "master/console_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "master/chess_master.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// Hands out a script a few bytes per read, with a read that finds nothing between any two, then
// the end of input. Counts the waits.
class ScriptSource final : public ConsoleSource {
 public:
  explicit ScriptSource(std::string text, std::size_t bytesPerRead)
      : script(std::move(text)), piece(bytesPerRead) {}
  int64_t Read(char* buffer, std::size_t capacity) override {
    if (next == script.size()) return -1;
    idle = !idle;
    if (idle) return 0;
    const std::size_t n = std::min({piece, capacity, script.size() - next});
    std::memcpy(buffer, script.data() + next, n);
    next += n;
    return int64_t(n);
  }
  void Wait(int) override { ++waits; }

  int waits = 0;

 private:
  std::string script;
  std::size_t piece;
  std::size_t next = 0;
  bool idle = false;
};

class CollectedOutput final : public ConsoleOutput {
 public:
  void Write(const char* text, std::size_t length) override {
    writes.emplace_back(text, length);
    all.append(text, length);
  }
  std::vector<std::string> writes;
  std::string all;
};

TEST(ConsoleIoTest, AMasterTalksOnlyThroughTheConsoleItWasGiven) {
  struct Case {
    std::size_t bytesPerRead;
  };
  for (const Case c : {Case{1}, Case{3}, Case{4096}}) {
    loopback::Reset(1, 0);
    loopback::CommandLine commandLine;
    auto comm =
        std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                       commandLine.argv, 1 << 16, 108000, 108000);
    ScriptSource input(
        "uci\r\nsetoption name Hash value 1\nsetoption name Colour\nisready\nposition nowhere\n"
        "go\nquit\n",
        c.bytesPerRead);
    CollectedOutput output;
    testing::internal::CaptureStdout();
    {
      ChessMaster master(input, output);
      master.Run(*comm);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.bytesPerRead;
    EXPECT_EQ(output.all,
              "id author Brantel\nid name Quorvane 1.06 JA (Stelvar alpha)\n"
              "option name Hash type spin default 175 min 1 max 4096\n"
              "option name Ponder type check default false\nuciok\n"
              "info string setoption refused: no option 'Colour'\n"
              "\nsetoption name Hash value 1\nreadyok\n"
              "info string position refused: the position is neither startpos nor fen\n"
              "info string go refused: the last position was refused (the position is neither "
              "startpos nor fen)\nbestmove 0000\n")
        << c.bytesPerRead;
    // Each text in one write: the identification, the refusal with its bestmove.
    ASSERT_EQ(output.writes.size(), 6u) << c.bytesPerRead;
    EXPECT_EQ(output.writes[0].substr(output.writes[0].size() - 6), "uciok\n");
    EXPECT_EQ(output.writes[5].substr(output.writes[5].size() - 15), "\nbestmove 0000\n");
    comm.reset();
  }
}

}  // namespace
}  // namespace quorvane
