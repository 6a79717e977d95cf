// Setup from the start position and FEN text, move lists, and the refusal of bad input.
#include "position/setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "position/attack.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/self_check.h"

namespace quorvane {
namespace {

// Drives SetupStartPosition, SetupFen and ParseLegalMove through one fixture that owns the
// position, its history buffer and the reason text. Start and Fen fill these, and the tests then
// read single fields or compare whole positions with SamePosition. The central rule is all or
// nothing: a refused input leaves position and history as they were, even if the fault is in a
// late move of the list. For that reason the refusal tests keep the state from an earlier success
// and compare it after the failure.
constexpr const char* INITIAL_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Fixed value for the full key of the start position. It is also expected in the first history
// entry, which holds the key from before the first move.
constexpr uint64_t INITIAL_HASH = 0x48e427406580b7d9ull;

// Fields a setup defines (the search's path is not one of them).
bool SamePosition(const Position& a, const Position& b) {
  // The arrays are compared whole, so the order of squares within a piece list and the bytes
  // beyond its count matter as well. Of the history just the count is compared; a test that cares
  // about the entries has to check the buffer itself.
  return std::memcmp(a.boardCells, b.boardCells, sizeof a.boardCells) == 0 &&
         std::memcmp(a.pieceList, b.pieceList, sizeof a.pieceList) == 0 &&
         std::memcmp(a.pieceCount, b.pieceCount, sizeof a.pieceCount) == 0 &&
         a.enPassantFile == b.enPassantFile && a.castlingRights == b.castlingRights &&
         a.sideToMove == b.sideToMove && a.hashKey == b.hashKey && a.pawnHashKey == b.pawnHashKey &&
         a.materialKey == b.materialKey && a.gameHistoryCount == b.gameHistoryCount &&
         a.pathCount == b.pathCount;
}

class SetupTest : public testing::Test {
 protected:
  Position pos{};
  // The position keeps a pointer to this buffer, so both live in the fixture and last equally
  // long.
  HistoryEntry history[GAME_HISTORY_CAPACITY] = {};
  const char* reason = nullptr;

  // Clears the reason first so that text left by an earlier refusal can't satisfy a later check.
  // The position isn't cleared, which lets a test see whether a refused setup touched it.
  bool Fen(const char* fen, const char* moves = "") {
    reason = nullptr;
    return SetupFen(pos, fen, moves, history, GAME_HISTORY_CAPACITY, &reason);
  }
  // A small capacity makes the history overflow after a few moves; the buffer itself keeps its
  // full size.
  bool Start(const char* moves = "", int capacity = GAME_HISTORY_CAPACITY) {
    reason = nullptr;
    return SetupStartPosition(pos, moves, history, capacity, &reason);
  }
};

TEST_F(SetupTest, StartPosition) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(pos.hashKey, INITIAL_HASH);
  EXPECT_EQ(pos.pawnHashKey, 0x2e679a0e049a2194ull);
  EXPECT_EQ(pos.materialKey, 0x6bc09fe0u);
  EXPECT_EQ(pos.sideToMove, WHITE);
  // All four rights: 1 and 2 for White's king and queen side, 4 and 8 for Black's.
  EXPECT_EQ(pos.castlingRights, 15);
  EXPECT_EQ(pos.enPassantFile, 0);
  EXPECT_EQ(pos.gameHistoryCount, 0);
  EXPECT_EQ(pos.gameHistory, history);
  EXPECT_EQ(pos.pathCount, 0);
  // Squares count from a8 as 0x00, with the row in the high digit and the file in the low one, so
  // a2 to h2 are 0x60 to 0x67. List 2 holds the white knights and list 10 the black rooks.
  const uint8_t whitePawns[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67};
  EXPECT_EQ(std::memcmp(pos.pieceList[1], whitePawns, 8), 0);
  EXPECT_EQ(pos.pieceList[2][0], 0x71);
  EXPECT_EQ(pos.pieceList[2][1], 0x76);
  EXPECT_EQ(pos.pieceList[10][0], 0x00);
  EXPECT_EQ(pos.pieceList[10][1], 0x07);
  EXPECT_TRUE(PositionIsConsistent(pos));
}

TEST_F(SetupTest, InitialFenEqualsStartPositionWithOrWithoutQuote) {
  ASSERT_TRUE(Start());
  const Position start = pos;
  for (const std::string& fen : {std::string(INITIAL_FEN), "\"" + std::string(INITIAL_FEN),
                                 "  " + std::string(INITIAL_FEN) + "  extra fields"}) {
    // Starts from an empty position; otherwise a setup that wrote nothing would still match the
    // one left from before.
    pos = Position{};
    ASSERT_TRUE(Fen(fen.c_str())) << reason;
    EXPECT_TRUE(SamePosition(pos, start)) << fen;
  }
}

// An entry describes the position before its move, so entry 0 has White to move and no en passant
// file, and entry 1 already shows the e left by e2e4.
TEST_F(SetupTest, MoveListRecordsHistory) {
  ASSERT_TRUE(Start("  e2e4    e7e5  "));
  ASSERT_EQ(pos.gameHistoryCount, 2);
  EXPECT_EQ(history[0].move.from, 0x64);
  EXPECT_EQ(history[0].move.to, 0x44);
  EXPECT_EQ(history[0].move.flags, 0);
  EXPECT_EQ(history[0].hashKey, INITIAL_HASH);
  EXPECT_EQ(history[0].sideToMove, WHITE);
  EXPECT_EQ(history[0].castlingRights, 15);
  EXPECT_EQ(history[0].enPassantFile, 0);
  EXPECT_EQ(history[1].sideToMove, BLACK);
  // The file is set although no black pawn stands beside e4 to capture.
  EXPECT_EQ(history[1].enPassantFile, 'e');
  EXPECT_EQ(pos.sideToMove, WHITE);
  EXPECT_EQ(pos.enPassantFile, 'e');
  EXPECT_TRUE(PositionIsConsistent(pos));

  ASSERT_TRUE(Start("e2e4 e7"));  // a final token of one or two characters is ignored
  EXPECT_EQ(pos.gameHistoryCount, 1);
}

TEST_F(SetupTest, CapturesAreMarkedAfterTheStartPositionOnly) {
  ASSERT_TRUE(Start("e2e4 d7d5 e4d5"));
  EXPECT_EQ(history[2].move.flags, MOVE_CAPTURE);
  // The same moves from the same position, but now e4d5 carries no mark. It is still played, as
  // the count of 3 shows.
  ASSERT_TRUE(Fen(INITIAL_FEN, "e2e4 d7d5 e4d5"));
  EXPECT_EQ(history[2].move.flags, 0);
  EXPECT_EQ(pos.gameHistoryCount, 3);
}

TEST_F(SetupTest, PromotionTokens) {
  // Without a fifth letter the pawn becomes a queen.
  ASSERT_TRUE(Fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8"));
  EXPECT_EQ(pos.board()[0x01], WHITE_QUEEN);
  ASSERT_TRUE(Fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n"));
  EXPECT_EQ(pos.board()[0x01], WHITE_KNIGHT);
  EXPECT_EQ(history[0].move.flags, PROMOTE_KNIGHT);
}

TEST_F(SetupTest, FenFields) {
  struct Case {
    const char* fen;
    int side;
    // Sum of the rights that survive: Kq gives 1 + 8 = 9. A king on d8 costs Black both rights, so
    // KQkq falls to 3.
    uint8_t castling;
    // File letter or 0. A well-formed square without a matching double step is dropped in silence:
    // with a pawn still on d7, the one on d5 can't have just come from there, so d6 gives 0.
    uint8_t enPassant;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", WHITE, 15, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1", BLACK, 9, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b", BLACK, 0, 0},
      // Rights without their king or rook are dropped.
      {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", WHITE, 1 | 8, 0},
      {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", WHITE, 3, 0},
      // The en-passant file needs the pawn that just made a double step.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, 0, 'd'},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - e6 0 1", WHITE, 0, 0},
      {"4k3/3p4/8/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, 0, 0},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", BLACK, 0, 'd'},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", BLACK, 0, 'd'},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - e3 0 1", BLACK, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Fen(c.fen)) << c.fen << ": " << reason;
    EXPECT_EQ(pos.sideToMove, c.side) << c.fen;
    EXPECT_EQ(pos.castlingRights, c.castling) << c.fen;
    EXPECT_EQ(pos.enPassantFile, c.enPassant) << c.fen;
  }
}

// A list is refused at its first bad move, and the reason names that move: in e2e4 e7e5 d1h5 f7f6
// h5e8 it is f7f6, which opens the diagonal from h5 to the king on e8. Three moves had passed by
// then, and still neither position nor history may show them.
TEST_F(SetupTest, BadInputLeavesThePositionUnchanged) {
  struct Case {
    std::string fen;  // empty: the start position
    std::string moves;
    // Exact text expected, or null for an input that has to be accepted. The byte 0x80 appears as
    // hex in a board error, while 0xff and 0xfe become question marks in a move error.
    const char* reason;
  };
  const std::string start = INITIAL_FEN;
  const std::vector<Case> cases = {
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "",
       "fen has 9 squares on a rank"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "",
       "fen has 7 squares on a rank"},
      {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", "fen has 7 ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w", "", "fen has more than eight ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w", "", "fen has 7 squares on a rank"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w", "", "fen has more than eight ranks"},
      {"rnbqkbnr/pppppppp/8/8/8//PPPPPPPP/RNBQKBNR w", "", "fen has 0 squares on a rank"},
      {"rnbqkbnr/pppppppp/8/8/8/4x3/PPPPPPPP/RNBQKBNR w", "", "fen has a bad character x"},
      {"rnbqkbnr/pppppppp/8/8/8/08/PPPPPPPP/RNBQKBNR w", "", "fen has a bad character 0"},
      {"rnbqkbnr/pppppppp/8/8/8/\x80/PPPPPPPP/RNBQKBNR w", "", "fen has a bad character 0x80"},
      // Control characters separate fields like blanks.
      {"rnbqkbnr/pppppppp/8/8/8/\x01/PPPPPPPP/RNBQKBNR w", "", "fen has 0 squares on a rank"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w", "", "fen has 0 white kings, not one"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "", nullptr},
      {"k6k/8/8/8/8/8/8/4K3 w", "", "fen has 2 black kings, not one"},
      {"4k3/8/8/NNNNNNNN/NNNNN3/8/8/4K3 w", "", "fen has more than 12 pieces of one kind"},
      {"rnbqkbnr/pppppppp/8/8/8/Q7/PPPPPPPP/RNBQKBNR w", "", "fen has more than 16 white pieces"},
      {"4k3/8/8/8/QQQQQ3/8/PPPPPPPP/4K3 w", "",
       "fen has more white pieces of one kind than promotions allow"},
      {"P3k3/8/8/8/8/8/8/4K3 w", "", "fen has a pawn on the first or last rank"},
      {"4k3/8/8/8/8/8/8/p3K3 w", "", "fen has a pawn on the first or last rank"},
      {"4k3/4R3/8/8/8/8/8/4K3 w", "", "side not to move is in check"},
      {std::string(250, '8'), "", "fen text is too long"},
      {"4k3/8/8/8/8/8/8/4K3 w KQkqKQkqKQkq - 0 1", "", "fen field is too long"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 123456789012", "", "fen field is too long"},
      {"4k3/8/8/8/8/8/8/4K3", "", "fen has fewer than two fields"},
      {"   ", "", "fen has fewer than two fields"},
      {start, "e2e5", "illegal move e2e5"},
      {start, "e2e4 e7e5 e1e2 e8e7 e2e3 e7e6 d1h5 f7f5", nullptr},
      {start, "e2e4 e7e5 d1h5 f7f6 h5e8", "illegal move f7f6"},  // exposes the king
      {start, "e2e4 f7f5 d1h5 e8f7", "illegal move e8f7"},       // into check
      {start, "e2e4 f7f5 d1h5 a7a6", "illegal move a7a6"},       // ignores the check
      {start, "e2e4 e7e6 e1g1", "illegal move e1g1"},
      {start, "e7e5", "illegal move e7e5"},  // not the side to move
      {start, "e2e4 e2e4", "illegal move e2e4"},
      // Side to move, en-passant square and promotion letter are read strictly.
      {"r3k2r/8/8/8/8/8/8/R3K2R x - - 0 1", "", "fen side to move is x, not w or b"},
      {"r3k2r/8/8/8/8/8/8/R3K2R W - - 0 1", "", "fen side to move is W, not w or b"},
      {"r3k2r/8/8/8/8/8/8/R3K2R white", "", "fen side to move is white, not w or b"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", "e5d6",
       "fen en passant field d3 is not - or a square on rank 6"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d6 0 1", "",
       "fen en passant field d6 is not - or a square on rank 3"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d 0 1", "",
       "fen en passant field d is not - or a square on rank 3"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3x 0 1", "",
       "fen en passant field d3x is not - or a square on rank 3"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - i3 0 1", "",
       "fen en passant field i3 is not - or a square on rank 3"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8k",
       "move a7a8k promotes to a piece other than q, r, b or n"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8p",
       "move a7a8p promotes to a piece other than q, r, b or n"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8x",
       "move a7a8x promotes to a piece other than q, r, b or n"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", nullptr},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8R", nullptr},
      {start, "e2e4q", "move e2e4q has a fifth character but is no promotion"},
      {start, "e2e4x", "move e2e4x has a fifth character but is no promotion"},
      {start, "e2e4xy", "illegal move e2e4xy"},
      {start, "e2e", "illegal move e2e"},
      {start, "z9z9", "illegal move z9z9"},
      {start, "e2e4 " + std::string(120, 'a'), "move token is too long"},
      {"", "e2e4 e7e5 g1\xff\xfe", "illegal move g1??"},
  };
  // Gives the refused inputs a position with two played moves, so that a reset to the start
  // position would be noticed.
  ASSERT_TRUE(Start("g1f3 g8f6"));
  history[5].hashKey = 0x1234;  // beyond the count: must stay as it is too
  const Position before = pos;
  // Copies the full capacity, not just the two used entries.
  std::vector<HistoryEntry> historyBefore(history, history + GAME_HISTORY_CAPACITY);
  for (const Case& c : cases) {
    const bool ok = c.fen.empty() ? Start(c.moves.c_str()) : Fen(c.fen.c_str(), c.moves.c_str());
    // Accepted cases sit among the refused ones to mark the border: a7a8R passes while a7a8x
    // doesn't.
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << c.fen << " / " << c.moves << ": " << reason;
      // The accepted input has replaced position and history, so the baseline is built again
      // before the next case.
      ASSERT_TRUE(Start("g1f3 g8f6"));
      history[5].hashKey = 0x1234;
      // Start rewrites entries 0 and 1. The rest may still hold moves of the accepted list and is
      // copied back, entry 5 with its marker included.
      for (int i = 2; i < GAME_HISTORY_CAPACITY; ++i) history[i] = historyBefore[i];
      continue;
    }
    EXPECT_FALSE(ok) << c.fen << " / " << c.moves;
    ASSERT_NE(reason, nullptr) << c.fen;
    EXPECT_STREQ(reason, c.reason) << c.fen << " / " << c.moves;
    EXPECT_TRUE(SamePosition(pos, before)) << c.fen << " / " << c.moves;
    // Covers entries past the count as well, where a partly played list would leave its traces.
    EXPECT_EQ(std::memcmp(history, historyBefore.data(), sizeof history), 0) << c.moves;
  }
}

// A game longer than the history is accepted; the history keeps its most recent moves.
TEST_F(SetupTest, LongGamesKeepTheMostRecentHistory) {
  // Five moves with room for three: the two oldest are dropped, and entry 0 is the third move.
  ASSERT_TRUE(Start("g1f3 g8f6 f3g1 f6g8 e2e4", 3));
  EXPECT_EQ(pos.gameHistoryCount, 3);
  EXPECT_STREQ(MoveToText(history[0].move), "f3g1");
  EXPECT_STREQ(MoveToText(history[2].move), "e2e4");
  EXPECT_EQ(pos.sideToMove, BLACK);

  // 1,200 plies of shuffling knights, then a pawn move: the last 1000 plies are kept, each entry
  // with the key of the position before its move.
  std::string moves;
  // Four plies a round make 1200, and the last move makes 1201. With 1000 kept, 201 are dropped,
  // so entry 0 is ply 202; 202 leaves 2 when divided by 4, which is the second move of the round,
  // g8f6.
  for (int i = 0; i < 300; ++i) moves += "g1f3 g8f6 f3g1 f6g8 ";
  ASSERT_TRUE(Start((moves + "e2e4").c_str())) << reason;
  EXPECT_EQ(pos.gameHistoryCount, GAME_HISTORY_CAPACITY);
  EXPECT_STREQ(MoveToText(history[GAME_HISTORY_CAPACITY - 1].move), "e2e4");
  EXPECT_STREQ(MoveToText(history[0].move), "g8f6");  // ply 202 of 1201
  // A single lost or doubled entry would break the alternation of sides.
  for (int i = 1; i < GAME_HISTORY_CAPACITY; ++i)
    EXPECT_EQ(history[i].sideToMove, 1 - history[i - 1].sideToMove) << i;
}

// Mutated FEN texts and move lists: whatever setup accepts is a consistent position whose side
// not to move is not in check; whatever it refuses leaves the position as it was.
TEST_F(SetupTest, MutatedInputNeverBreaksThePosition) {
  const char* seeds[] = {
      INITIAL_FEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "4k3/1P6/8/3pP3/8/8/8/4K3 w - d6 0 1"};
  // Drawn independently of the FEN seed, so many pairs don't fit together and get refused even
  // without an edit.
  const char* moveSeeds[] = {"e2e4 e7e5 g1f3", "b7b8n e8d7", "e5d6 e8e7 d6d7", ""};
  // Mixes valid FEN letters with a quote, a control character and a byte above 127.
  const char alphabet[] = "pnbrqkPNBRQK12345678/ -wbKQkqabcdefgh0\"\x01\xff";
  // A fixed start value makes each run repeat the same inputs, so a failure can be reproduced.
  uint32_t state = 12345;
  // Linear congruential generator; unsigned overflow wraps by definition. The low bits of such a
  // generator repeat quickly, so the result is taken from bit 8 upwards. The bound must not be
  // zero.
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  ASSERT_TRUE(Start("g1f3"));
  for (int round = 0; round < 3000; ++round) {
    std::string fen = seeds[next(4)];
    std::string moves = moveSeeds[next(4)];
    // Zero to three edits, so some seeds go through unchanged.
    for (int edits = int(next(4)); edits > 0; --edits) {
      std::string& text = next(3) == 0 ? moves : fen;
      // An empty text would give a bound of zero, hence the separate case. Index 0 then suits
      // insertion; the erase and replace branches check for emptiness themselves.
      const size_t at = text.empty() ? 0 : next(uint32_t(text.size()));
      // Leaves out the terminating zero of the array, which would cut the text short at c_str().
      const char c = alphabet[next(sizeof alphabet - 1)];
      switch (next(3)) {
        case 0:
          text.insert(text.begin() + long(at), c);
          break;
        case 1:
          if (!text.empty()) text.erase(at, 1);
          break;
        default:
          if (!text.empty()) text[at] = c;
          break;
      }
    }
    // Holds the last accepted position, as refused rounds leave it alone, so the base of the
    // comparison changes as the test runs.
    const Position before = pos;
    if (Fen(fen.c_str(), moves.c_str())) {
      ASSERT_TRUE(PositionIsConsistent(pos)) << fen << " / " << moves;
      // Sides are 0 and 1, so this gives the side that isn't to move. Its king must not be
      // attacked, or the side to move could capture it.
      const int waiting = 1 - pos.sideToMove;
      ASSERT_EQ(AttackedBy(pos, pos.KingSquare(waiting), waiting), 0) << fen << " / " << moves;
    } else {
      ASSERT_TRUE(SamePosition(pos, before)) << fen << " / " << moves;
    }
  }
}

// Legality includes the king's safety: the bishop on e2 can't leave the e-file because of the rook
// on e7, and castling is refused when the pawn on e2 attacks f1 or d1, the square the king
// crosses.
TEST_F(SetupTest, ParseLegalMove) {
  const char* pin = "4k3/4r3/8/8/8/8/4B3/R3K2R w KQ - 0 1";     // bishop e2 pinned
  const char* pawn = "r3k2r/8/8/8/8/8/4p3/R3K2R w KQkq - 0 1";  // pawn e2 guards d1 and f1
  struct Case {
    const char* fen;
    const char* token;
    // Changes the flag, not the verdict: e1e2 is legal either way and gets MOVE_CAPTURE when this
    // is set.
    bool markCaptures;
    bool legal;
    uint16_t flags;
  };
  const Case cases[] = {
      {pin, "e2d3", false, false, 0},
      {pin, "e1g1", false, true, MOVE_CASTLING},
      {pin, "e1c1", false, true, MOVE_CASTLING},
      {pin, "e1f2", false, true, 0},
      {pin, "e1e2", false, false, 0},  // own piece
      {pin, "d2d4", false, false, 0},  // empty origin
      {pin, "e1e", false, false, 0},
      {pawn, "e1e2", false, true, 0},
      {pawn, "e1e2", true, true, MOVE_CAPTURE},
      {pawn, "e1e2e", false, false, 0},
      {pawn, "e1e2q", false, false, 0},
      {pawn, "e1f1", false, false, 0},  // attacked by the pawn
      {pawn, "e1g1", false, false, 0},  // castling through f1
      {pawn, "e1c1", false, false, 0},  // castling through d1
      {pawn, "a1a8", true, true, MOVE_CAPTURE},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Fen(c.fen)) << reason;
    // Parsing only answers a question: neither a legal nor a refused token may change the
    // position.
    const Position before = pos;
    Move move{};
    EXPECT_EQ(ParseLegalMove(pos, c.token, c.markCaptures, &move), c.legal) << c.token;
    EXPECT_TRUE(SamePosition(pos, before));
    // For a refused token the contents of move are not checked.
    if (c.legal) {
      EXPECT_EQ(move.flags, c.flags) << c.token;
    }
  }
}

}  // namespace
}  // namespace quorvane
