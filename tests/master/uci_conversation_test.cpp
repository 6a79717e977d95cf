// The master's console conversation: the exact bytes of the lines whose form depends on what the
// search has, each written in one piece.
#include "master/uci_conversation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "position/move.h"

namespace quorvane {
namespace {

constexpr Move E2E4{0x64, 0x44, MOVE_PAWN};
constexpr Move E7E5{0x14, 0x34, MOVE_PAWN};

// Keeps each Write call as a separate entry, so a test can tell one complete line from the same
// bytes sent in pieces. The text is copied by its length and needs no terminating zero.
class CollectedOutput final : public ConsoleOutput {
 public:
  void Write(const char* text, std::size_t length) override { writes.emplace_back(text, length); }
  std::vector<std::string> writes;
};

TEST(UciConversationTest, EveryLineIsOneWriteOfExactlyItsText) {
  const Move noMove = NoMove();
  struct Case {
    const char* expected;
    std::function<void(UciConversation&)> say;
  };
  // The arguments decide which parts appear: a score of -120 is below alpha -100 and is marked
  // upperbound, while 12 lies between -100 and 100 and gets no mark. Trailing blanks belong to the
  // expected bytes, and NodeCountSent writes its dot without a line end.
  const Case cases[] = {
      {"bestmove e2e4 ponder e7e5\n", [&](UciConversation& c) { c.BestMove(E2E4, true, &E7E5); }},
      // A line of one move: the blank stays where the ponder move would follow.
      {"bestmove e2e4 \n", [&](UciConversation& c) { c.BestMove(E2E4, true, nullptr); }},
      {"bestmove e2e4\n", [&](UciConversation& c) { c.BestMove(E2E4, false, nullptr); }},
      {"bestmove 0000\n", [&](UciConversation& c) { c.BestMove(noMove, false, nullptr); }},
      {"\nsetoption name Hash value 175\n", [](UciConversation& c) { c.TableAnnounced(175); }},
      {"info string line too long (over 9999 characters), ignored\n",
       [](UciConversation& c) { c.LineTooLong(); }},
      {"info string setoption refused: no option '(too long)'\n",
       [](UciConversation& c) { c.UnknownOption(nullptr); }},
      {"info score cp 12 depth 7 time 30 pv e2e4 e7e5 \n",
       [](UciConversation& c) { c.IterationScore(12, -100, 100, 7, 30, "e2e4 e7e5 "); }},
      {"info score cp -120 upperbound depth 6 time 5 nodes 4000 pv e2e4 \n",
       [](UciConversation& c) { c.RootImprovement(-120, -100, 100, 6, 5, 4000, "e2e4 "); }},
      {"info nodes 4000 nps 0\n", [](UciConversation& c) { c.NodeCount(4000, 0); }},
      {"info depth 9 time 1200 nodes 4000 nps 3333\n",
       [](UciConversation& c) { c.Progress(9, 1200, 4000, 3333); }},
      {".", [](UciConversation& c) { c.NodeCountSent(); }},
  };
  for (const Case& c : cases) {
    CollectedOutput output;
    UciConversation conversation(output);
    c.say(conversation);
    // The output is new for each case, so earlier writes can't add to the count. The count must
    // hold before writes[0] is read, since an empty vector has no such entry.
    ASSERT_EQ(output.writes.size(), 1u) << c.expected;
    EXPECT_EQ(output.writes[0], c.expected);
  }
}

TEST(NodeCountTest, TextAndSpeed) {
  char buf[100];
  EXPECT_STREQ(NodeCountText(1234567, buf, sizeof buf), "1234567");
  EXPECT_STREQ(NodeCountText(1000001, buf, sizeof buf), "1000001");
  EXPECT_STREQ(NodeCountText(999999, buf, sizeof buf), "999999");
  EXPECT_STREQ(NodeCountText(0, buf, sizeof buf), "0");
  // At exactly 1000 the speed is still 0. The 2500 expected on the next line is 5000 nodes over 2
  // whole seconds; over 2.5 seconds it would be 2000.
  EXPECT_EQ(NodesPerSecond(5000, 1000), 0);
  EXPECT_EQ(NodesPerSecond(5000, 2500), 2500);
}

// A console line quoted back whole, at the longest a line may be.
TEST(UciConversationTest, TheLongestLineIsQuotedWhole) {
  CollectedOutput output;
  UciConversation conversation(output);
  // One below the capacity leaves room for the terminating zero. With prefix and line end the
  // output exceeds the capacity, so a buffer of just that size would cut it.
  const std::string line(CONSOLE_LINE_CAPACITY - 1, 'x');
  conversation.PositionTaken(line.c_str());
  ASSERT_EQ(output.writes.size(), 1u);
  EXPECT_EQ(output.writes[0], "info string Userkommando: " + line + "\n");
}

}  // namespace
}  // namespace quorvane
