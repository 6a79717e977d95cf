// The master loop on the loopback transport, with the console replaced by a pipe and standard
// output captured, and the clock operations on a clock the test sets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "master/master.h"
#include "support/fake_rank_clock.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// The clock of these tests: whatever the test last set.
WallTime fakeNow{1000, 0};
FakeRankClock fakeClock(&fakeNow);

// Puts `input` (then end of input) on descriptor 0 and collects descriptor 1 in a file; both are
// restored by Finish or the destructor.
class Console {
 public:
  explicit Console(const std::string& input) {
    std::fflush(stdout);
    savedIn = dup(0);
    savedOut = dup(1);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_LT(input.size(), 60000u);  // fits the pipe, so writing cannot block
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    capture = std::tmpfile();
    dup2(fileno(capture), 1);
  }
  ~Console() { Finish(); }

  // Restores the console and collects what was written to standard output.
  void Finish() {
    if (capture == nullptr) return;
    std::fflush(stdout);
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    std::rewind(capture);
    int c;
    while ((c = std::fgetc(capture)) != EOF) output.push_back(static_cast<char>(c));
    std::fclose(capture);
    capture = nullptr;
  }

  std::string output;

 private:
  int savedIn = -1;
  int savedOut = -1;
  std::FILE* capture = nullptr;
};

// Records what reaches the chess master's slots. "go" starts a pretend search that lasts
// `searchSteps` slices or until "stop"; "quit" ends the master.
class ProbeMaster : public Master {
 public:
  ProbeMaster() { clock = &fakeClock; }

  void FillNodeCount(Message&) override { ++fills; }
  void ShowNodeCount(Message&) override { ++shows; }
  int32_t HandleCommand(Communicator&, char* text) override {
    commands.emplace_back(text);
    if (commands.back() == "go") searchActive = 1;
    if (commands.back() == "stop" && stopEndsSearch) searchActive = 0;
    return commands.back() == "quit" ? 1 : 0;
  }
  void HandleMessage(Communicator&, Message& message) override {
    handled.push_back(message.header.tag);
  }
  void Step(Communicator& communicator) override {
    ++steps;
    if (searchActive != 0 && steps == searchSteps) searchActive = 0;
    if (onStep) onStep(communicator, steps);
  }

  std::vector<std::string> commands;
  std::vector<int32_t> handled;
  int fills = 0;
  int shows = 0;
  int steps = 0;
  int searchSteps = 5;
  bool stopEndsSearch = true;
  std::function<void(Communicator&, int)> onStep;
};

class MasterLoopTest : public ::testing::Test {
 protected:
  void Join(int32_t size) {
    loopback::Reset(size, 0);
    comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, 1 << 16, 108000, 108000);
    fakeNow = WallTime{1000, 0};
  }
  // Runs the loop on `input`; answers standard output.
  std::string Run(const std::string& input) {
    Console console(input);
    master.Run(*comm);
    console.Finish();
    return console.output;
  }
  static void Inject(int32_t tag, int32_t source, const std::vector<uint8_t>& payload = {}) {
    loopback::InjectMessage(MessageHeader{tag, 0, source, 0, 0, 0}, payload);
  }
  // (tag, destination) of everything sent, in order.
  static std::vector<std::pair<int32_t, int32_t>> Sent() {
    std::vector<std::pair<int32_t, int32_t>> sent;
    for (const loopback::SentMessage& message : loopback::TakeSent()) {
      EXPECT_EQ(message.Header().source, 0);
      sent.emplace_back(message.Header().tag, message.destination);
    }
    return sent;
  }

  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> comm;
  ProbeMaster master;
};

using Sends = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(MasterLoopTest, EndeEndsAtOnceAndTellsEveryWorker) {
  Join(3);
  EXPECT_EQ(Run("ENDE\nisready\n"), "");
  EXPECT_EQ(Sent(), (Sends{{END_MESSAGE, 1}, {END_MESSAGE, 2}}));
  EXPECT_TRUE(master.commands.empty());
  EXPECT_EQ(master.steps, 0);  // the line after it was never acted on
}

TEST_F(MasterLoopTest, EndeWithOneProcessSendsNothing) {
  Join(1);
  EXPECT_EQ(Run("ENDE\n"), "");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MasterLoopTest, OnlyTheExactLinesAreTheLoopsOwn) {
  Join(2);
  EXPECT_EQ(Run("ende\n ENDE\nENDE \n\nTEST \nquit\nENDE\n"), "");
  EXPECT_EQ(master.commands,
            (std::vector<std::string>{"ende", " ENDE", "ENDE ", "", "TEST ", "quit"}));
  EXPECT_EQ(Sent(), (Sends{{END_MESSAGE, 1}}));  // a non-zero answer ends the loop like "ENDE"
}

TEST_F(MasterLoopTest, TestWithWorkersWaitsForEveryAnswer) {
  Join(3);
  Inject(TEST_ANSWER_MESSAGE, 1);
  Inject(TEST_ANSWER_MESSAGE, 2);
  EXPECT_EQ(Run("TEST\n"), "Teste Priority-Queue.\nAll messages arrived.  Test finished!!!\n");
  EXPECT_EQ(Sent(),
            (Sends{{TEST_MESSAGE, 1}, {TEST_MESSAGE, 2}, {END_MESSAGE, 1}, {END_MESSAGE, 2}}));
  EXPECT_EQ(master.testAnswersPending, 0);
  EXPECT_EQ(master.timerOn, 0);
  EXPECT_TRUE(master.handled.empty());
}

TEST_F(MasterLoopTest, TestWithOneProcessExpectsNoAnswer) {
  Join(1);
  EXPECT_EQ(Run("TEST\n"), "Teste Priority-Queue.\n");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(master.testAnswersPending, 0);
  EXPECT_EQ(master.timerOn, 1);  // the tick runs from then on
}

TEST_F(MasterLoopTest, StrayTestAnswerOnlyCountsDown) {
  Join(2);
  Inject(TEST_ANSWER_MESSAGE, 1);
  EXPECT_EQ(Run("x\n"), "");
  EXPECT_EQ(master.testAnswersPending, -1);
}

TEST_F(MasterLoopTest, TickSendsTheNodeCountEveryFiveSeconds) {
  Join(2);
  // Every slice takes one second; the last test answer comes in after the 14th.
  master.onStep = [](Communicator&, int steps) {
    fakeNow.seconds += 1;
    if (steps == 14) Inject(TEST_ANSWER_MESSAGE, 1);
  };
  EXPECT_EQ(Run("TEST\n"), "Teste Priority-Queue.\nAll messages arrived.  Test finished!!!\n");
  // Ticks in the turns that see 1001, 1007 and 1013 seconds: strictly after each deadline.
  EXPECT_EQ(master.fills, 3);
  EXPECT_EQ(Sent(), (Sends{{TEST_MESSAGE, 1},
                           {NODE_COUNT_MESSAGE, 1},
                           {NODE_COUNT_MESSAGE, 1},
                           {NODE_COUNT_MESSAGE, 1},
                           {END_MESSAGE, 1}}));
  EXPECT_EQ(master.steps, 15);
}

TEST_F(MasterLoopTest, TickWithOneProcessOnlyFillsTheCount) {
  Join(1);
  master.searchSteps = 9;
  master.stopEndsSearch = false;  // the search runs on after the end of input
  master.onStep = [](Communicator&, int) { fakeNow.seconds += 1; };
  Run("go\nTEST\n");
  EXPECT_EQ(master.fills, 2);  // seconds 1002 and 1008
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MasterLoopTest, QueuedMessagesAreDispatchedAndReleased) {
  Join(3);
  Inject(NODE_COUNT_MESSAGE, 2, std::vector<uint8_t>(8, 0));
  Inject(WORK_REQUEST_MESSAGE, 1);
  Inject(STOP_MESSAGE, 2);
  Inject(TEST_ANSWER_MESSAGE, 1);
  EXPECT_EQ(Run("x\n"), "");
  EXPECT_EQ(master.shows, 1);
  EXPECT_EQ(master.handled, (std::vector<int32_t>{WORK_REQUEST_MESSAGE, STOP_MESSAGE}));
  EXPECT_EQ(comm->PooledBuffers(0), 1);
  Message* left = nullptr;
  EXPECT_FALSE(comm->NextMessage(left));
}

// Nobody reads the answer once the input has ended: the running search is stopped at once.
TEST_F(MasterLoopTest, EndOfInputStopsTheRunningSearch) {
  Join(2);
  master.searchSteps = 5;
  EXPECT_EQ(Run("go\n"), "");
  EXPECT_EQ(master.commands, (std::vector<std::string>{"go", "stop"}));
  EXPECT_LT(master.steps, 5);  // stopped before it would have ended by itself
  EXPECT_EQ(Sent(), (Sends{{END_MESSAGE, 1}}));
}

TEST_F(MasterLoopTest, LastLineWithoutNewlineIsStillACommand) {
  Join(1);
  EXPECT_EQ(Run("isready\nquit"), "");
  EXPECT_EQ(master.commands, (std::vector<std::string>{"isready", "quit"}));
}

TEST_F(MasterLoopTest, OverlongLinesAreDroppedWithOneInfoLine) {
  const std::string refused = "info string line too long (over 9999 characters), ignored\n";
  struct Case {
    size_t length;
    bool accepted;
  };
  const Case cases[] = {{9999, true}, {10000, false}, {20000, false}};
  for (const Case& c : cases) {
    Join(1);
    master = ProbeMaster();  // a console of its own: the last one has ended
    const std::string text(c.length, 'x');
    const std::string output = Run(text + "\nTEST\n");
    if (c.accepted) {
      EXPECT_EQ(output, "Teste Priority-Queue.\n") << c.length;
      ASSERT_EQ(master.commands.size(), 1u);
      EXPECT_EQ(master.commands[0], text);
    } else {
      EXPECT_EQ(output, refused + "Teste Priority-Queue.\n") << c.length;
      EXPECT_TRUE(master.commands.empty()) << c.length;
    }
  }
}

TEST_F(MasterLoopTest, StartIsLoggedForTheOwnRank) {
  Join(1);
  char pattern[] = "/tmp/quorvane-master-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(directory.c_str()), 0);
  ASSERT_EQ(mkdir("Error", 0755), 0);
  Run("ENDE\n");
  std::FILE* log = std::fopen("Error/SFehler0", "r");
  ASSERT_NE(log, nullptr);
  char text[64] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, log);
  std::fclose(log);
  EXPECT_EQ(std::string(text, got), "Start Master!!!\n");
  std::remove("Error/SFehler0");
  rmdir("Error");
  ASSERT_EQ(chdir(previous), 0);
  rmdir(directory.c_str());
}

// ---- The clock and the time test ----

class MasterClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeNow = WallTime{500, 0};
    master.clock = &fakeClock;
    master.ResetClock();
  }
  void At(int64_t milliseconds) {
    fakeNow = WallTime{500 + milliseconds / 1000, (milliseconds % 1000) * 1000};
  }

  Master master;
};

TEST_F(MasterClockTest, MillisecondsFromSecondsAndMicroseconds) {
  struct Case {
    WallTime start;
    WallTime now;
    int32_t expected;
  };
  const Case cases[] = {
      {{10, 900000}, {12, 100000}, 1200},
      {{10, 0}, {10, 999}, 0},  // under a millisecond
      {{10, 999}, {10, 0}, 0},  // the microsecond share truncates toward zero
      {{10, 500000}, {10, 0}, -500},
      {{0, 0}, {3600, 1000}, 3600001},
  };
  for (const Case& c : cases) {
    fakeNow = c.start;
    master.ResetClock();
    fakeNow = c.now;
    EXPECT_EQ(master.ClockMilliseconds(), c.expected);
    EXPECT_EQ(master.Elapsed(), c.expected);
  }
}

TEST_F(MasterClockTest, StartClockRestartsTheClock) {
  At(7000);
  EXPECT_EQ(master.Elapsed(), 7000);
  master.StartClock(20, 1, 0, 40, 60000, 0, 40);
  EXPECT_EQ(master.Elapsed(), 0);
}

TEST_F(MasterClockTest, SetTimerCountsFromNow) {
  fakeNow = WallTime{1234, 999999};
  master.SetTimer(1, 5);
  EXPECT_EQ(master.timerOn, 1);
  EXPECT_EQ(master.timerDeadline, 1239);
  master.SetTimer(0, 0);
  EXPECT_EQ(master.timerOn, 0);
  EXPECT_EQ(master.timerDeadline, 1234);
}

TEST_F(MasterClockTest, TimeIsUpAtTheShareOfTheOwnClockAndIncrement) {
  struct Case {
    int32_t ownTime;
    int32_t ownIncrement;
    int32_t opponentTime;
    int32_t movesToGo;
    int32_t lastFalse;  // milliseconds: still in time here, up one millisecond later
  };
  const Case cases[] = {
      {60000, 0, 60000, -255, 3000},  // a twentieth of the clock
      {60000, 0, 60000, 10, 3000},    // smaller of clock/10 and clock/20
      {60000, 0, 60000, 1, 1538},     // one move to go divides by 39
      {60000, 0, 1000, -255, 3000},   // the opponent's short clock changes nothing
      {1000, 0, 60000, -255, 50},     // the own short clock governs
      {60000, 0, 60000, 40, 1500},
      {60000, 0, 60000, 0, 3000},        // no share for movestogo 0: only the twentieth
      {60000, 1000, 60000, -255, 3750},  // three quarters of the increment on top
      {60000, 1000, 60000, 40, 2250},
      {1000, 1000, 60000, -255, 500},  // never more than half the clock
      {0, 1000, 60000, -255, 0},
  };
  for (const Case& c : cases) {
    master.timeControl = TimeControl{};
    At(0);
    master.StartClock(20, 1, 0, c.movesToGo, c.ownTime, c.ownIncrement, c.movesToGo);
    master.timeControl.whiteTime = c.ownTime;
    master.timeControl.blackTime = c.opponentTime;
    master.timeControl.movesToGo = c.movesToGo;
    At(c.lastFalse);
    EXPECT_FALSE(master.TimeIsUp()) << c.ownTime << "+" << c.ownIncrement << "/" << c.movesToGo;
    At(c.lastFalse + 1);
    EXPECT_TRUE(master.TimeIsUp()) << c.ownTime << "+" << c.ownIncrement << "/" << c.movesToGo;
  }
  master.timeControl.movesToGo = 1;
  At(0);
  master.TimeIsUp();
  EXPECT_EQ(master.timeControl.movesToGo, 39);
}

TEST_F(MasterClockTest, TimeIsUpOnMoveTimeAndDepth) {
  master.timeControl = TimeControl{};
  master.timeControl.moveTime = 250;
  At(250);
  EXPECT_FALSE(master.TimeIsUp());
  At(251);
  EXPECT_TRUE(master.TimeIsUp());

  master.timeControl = TimeControl{};  // "go depth 8": no clock values, 100,000,000 ms everywhere
  master.timeControl.movesToGo = -255;
  master.timeControl.depthLimit = 8;
  At(83 * 60 * 1000);
  EXPECT_FALSE(master.TimeIsUp());
  master.timeControl.depth = 8;
  EXPECT_TRUE(master.TimeIsUp());

  // "go" clamps its values to 0 .. 2^31 - 1: the largest clock never fires early, 0 at once.
  master.timeControl = TimeControl{};
  master.timeControl.movesToGo = -255;
  master.timeControl.whiteTime = INT32_MAX;
  master.timeControl.blackTime = INT32_MAX;
  At(10000);
  EXPECT_FALSE(master.TimeIsUp());
  master.timeControl.moveTime = 0;
  At(1);
  EXPECT_TRUE(master.TimeIsUp());
}

TEST_F(MasterClockTest, BaseSlotsKeepTheirDefaults) {
  EXPECT_EQ(master.ContinueIterating(20, 6, 1, -15, -15, 1, 1000, 50), 1);
  EXPECT_EQ(master.SpareQuery(), 0);
  master.OnResearch(4, 1);
  master.SpareHookA(1);
  master.SpareHookB(2);
  Console console("");
  Message message;
  master.FillNodeCount(message);
  master.ShowNodeCount(message);
  console.Finish();
  EXPECT_EQ(console.output, ".:");
  EXPECT_EQ(message.header.length, 0);
}

}  // namespace
}  // namespace quorvane
