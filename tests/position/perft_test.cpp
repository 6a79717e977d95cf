// Perft counts of the public positions at small depth, and the fast count against the plain one.
#include "position/perft.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "position/notation.h"
#include "position/setup.h"
#include "support/fen_position.h"

namespace quorvane {
namespace {

// Checks move counts in three ways: against the numbers listed in a data file, against
// PerftByMakeMove, and as a sum over the root moves. ReadEpd supplies positions to the first two
// tests. The depth limit bounds the run time, since the counts grow steeply with each ply.
constexpr int MAX_TEST_DEPTH = 3;

struct EpdLine {
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

// Splits each line at semicolons: the FEN first, then fields such as "D1 20". A file that can't be
// opened gives an empty list, which the size check in the first test catches.
std::vector<EpdLine> ReadEpd() {
  std::ifstream file(QUORVANE_SOURCE_DIR "/tests/data/perft.epd");
  std::vector<EpdLine> lines;
  for (std::string text; std::getline(file, text);) {
    if (text.empty()) continue;
    std::stringstream fields(text);
    EpdLine line;
    std::getline(fields, line.fen, ';');
    for (std::string field; std::getline(fields, field, ';');) {
      int depth = 0;
      unsigned long long count = 0;
      // The depth is read but not stored, so a line has to list its depths from 1 upwards without
      // gaps for counts[d - 1] to hold.
      if (std::sscanf(field.c_str(), " D%d %llu", &depth, &count) == 2)
        line.counts.push_back(count);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(PerftTest, PublicPositionsAtSmallDepth) {
  const std::vector<EpdLine> lines = ReadEpd();
  ASSERT_EQ(lines.size(), 7u);
  for (const EpdLine& line : lines) {
    // One position serves all depths, so Perft has to leave it as it found it.
    Position pos = FromFen(line.fen);
    for (int depth = 1; depth <= MAX_TEST_DEPTH && depth <= int(line.counts.size()); ++depth)
      EXPECT_EQ(Perft(pos, depth), line.counts[depth - 1]) << line.fen << " depth " << depth;
  }
}

TEST(PerftTest, FastCountEqualsPlainCount) {
  std::vector<std::string> fens;
  for (const EpdLine& line : ReadEpd()) fens.push_back(line.fen);
  // Pins along ranks, files and diagonals, en passant that exposes the king, checks.
  fens.push_back("8/8/8/KPp4r/8/8/8/6k1 w - c6 0 1");
  // Taking e4d3 clears d4 and e4, which opens the fourth rank from the queen b4 to the king f4.
  fens.push_back("8/8/3k4/8/1q1PpK2/8/8/8 b - d3 0 1");
  fens.push_back("4k3/8/8/8/1b6/8/3P4/4K2R w K - 0 1");
  fens.push_back("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  fens.push_back("3k4/3r4/8/8/8/8/3R4/3K4 w - - 0 1");
  for (const std::string& fen : fens) {
    Position pos = FromFen(fen);
    EXPECT_EQ(Perft(pos, MAX_TEST_DEPTH), PerftByMakeMove(pos, MAX_TEST_DEPTH)) << fen;
  }
}

TEST(PerftTest, DivideSumsToTheTotal) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  Move moves[MAX_MOVES];
  uint64_t counts[MAX_MOVES];
  const int n = PerftDivide(pos, 3, moves, counts);
  ASSERT_EQ(n, 20);
  uint64_t total = 0;
  for (int i = 0; i < n; ++i) {
    total += counts[i];
    const std::string text = MoveToText(moves[i]);
    if (text == "e2e4") {
      EXPECT_EQ(counts[i], 600u);
    }
    if (text == "g1f3") {
      EXPECT_EQ(counts[i], 440u);
    }
  }
  EXPECT_EQ(total, 8902u);
  // An odd number of moves left on the board would show here as BLACK.
  EXPECT_EQ(pos.sideToMove, WHITE);
}

}  // namespace
}  // namespace quorvane
