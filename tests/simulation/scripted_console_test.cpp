// The scripted console: lines given at the master's virtual times, after pauses and after the
// master has written a line, and what the master writes kept with its time.
#include "simulation/scripted_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulation/rank_scheduler.h"

namespace quorvane::simulation {
namespace {

constexpr int64_t MS = 1000000;

// Runs `body` as the only rank of a scheduler, with a console on its clock.
template <typename Body>
void OnRank(ScriptedConsole& console, Body body) {
  RankScheduler scheduler(1, 0, CostModel{});
  console.Attach(scheduler.Clock(0));
  struct Call {
    Body* body;
    VirtualClock* clock;
    static void Enter(void* self) {
      Call& call = *static_cast<Call*>(self);
      (*call.body)(*call.clock);
    }
  } call{&body, &scheduler.Clock(0)};
  scheduler.Start(0, &Call::Enter, &call, 1 << 20);
  ASSERT_TRUE(scheduler.Run());
}

std::string ReadAll(ScriptedConsole& console) {
  std::string text;
  char buffer[64];
  for (int64_t got = console.Read(buffer, sizeof buffer); got > 0;
       got = console.Read(buffer, sizeof buffer)) {
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

TEST(ScriptedConsoleTest, LinesComeWhenTheirTimeOrTheirAnswerHasCome) {
  ScriptedConsole console;
  std::string error;
  ASSERT_TRUE(
      console.Load("# a comment\nuci\n\n%at 5\nisready\n%wait readyok\ngo depth 3\n"
                   "%after 2.5\nstop\n",
                   &error))
      << error;
  OnRank(console, [&](VirtualClock& clock) {
    EXPECT_EQ(ReadAll(console), "uci\n");
    console.Wait(100);  // no longer than until the next line is due
    EXPECT_EQ(clock.Now(), 5 * MS);
    EXPECT_EQ(ReadAll(console), "isready\n");
    console.Wait(1);
    EXPECT_EQ(ReadAll(console), "");  // no readyok written yet
    console.Write("read", 4);
    console.Write("yok\nbestmove", 12);
    EXPECT_EQ(ReadAll(console), "go depth 3\n");
    clock.Pause(2 * MS);
    EXPECT_EQ(ReadAll(console), "");
    console.Wait(10);
    EXPECT_EQ(clock.Now(), 8 * MS + MS / 2);  // go at 6 ms, stop 2.5 ms later
    EXPECT_EQ(ReadAll(console), "stop\n");
    char byte;
    EXPECT_EQ(console.Read(&byte, 1), -1);  // the script is used up: input has ended
  });
  const std::vector<ConsoleLine>& lines = console.Transcript();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].input);
  EXPECT_EQ(lines[0].text, "uci");
  EXPECT_EQ(lines[1].ns, 5 * MS);
  EXPECT_FALSE(lines[2].input);
  EXPECT_EQ(lines[2].text, "readyok");  // the unfinished "bestmove" is not a line yet
  EXPECT_EQ(lines[3].text, "go depth 3");
  EXPECT_EQ(lines[4].ns, 8 * MS + MS / 2);
}

TEST(ScriptedConsoleTest, SinceGoAndAfterWaitFindAnAnswerWrittenBeforeTheLineBefore) {
  ScriptedConsole console;
  std::string error;
  // The stop follows the bestmove: %since-go still finds it (a %wait would wait for ever), and
  // the isready comes 2 ms after the wait was met, not 2 ms after the stop was given.
  ASSERT_TRUE(console.Load(
      "go depth 6\n%after 5\nstop\n%since-go bestmove\n%after-wait 2\nisready\n", &error))
      << error;
  OnRank(console, [&](VirtualClock& clock) {
    EXPECT_EQ(ReadAll(console), "go depth 6\n");
    clock.Pause(3 * MS);
    console.Write("bestmove e2e4\n", 14);
    console.Wait(10);
    EXPECT_EQ(clock.Now(), 5 * MS);
    EXPECT_EQ(ReadAll(console), "stop\n");
    console.Wait(10);
    EXPECT_EQ(clock.Now(), 7 * MS);
    EXPECT_EQ(ReadAll(console), "isready\n");
  });
}

// Two isready in a row, the first answered late: %wait would take the first readyok for the
// answer to the second, %written waits for the second.
TEST(ScriptedConsoleTest, WrittenWaitsForTheCountOfAnswers) {
  ScriptedConsole console;
  std::string error;
  ASSERT_TRUE(console.Load("isready\nisready\n%written 2 readyok\nquit\n", &error)) << error;
  OnRank(console, [&](VirtualClock& clock) {
    EXPECT_EQ(ReadAll(console), "isready\nisready\n");
    console.Write("readyok\n", 8);
    console.Wait(1);
    EXPECT_EQ(clock.Now(), 1 * MS);
    EXPECT_EQ(ReadAll(console), "");
    console.Write("readyok\n", 8);
    EXPECT_EQ(ReadAll(console), "quit\n");
  });
}

TEST(ScriptedConsoleTest, MalformedDirectivesAreRefusedWithTheirLine) {
  const char* const scripts[] = {"uci\n%at soon\n",   "%after\n", "%wait\n",
                                 "%pause 3\n",        "%at -1\n", "%since-go\n",
                                 "%after-wait soon\n"};
  for (const char* script : scripts) {
    ScriptedConsole console;
    std::string error;
    EXPECT_FALSE(console.Load(script, &error)) << script;
    EXPECT_NE(error.find("script line"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace quorvane::simulation
