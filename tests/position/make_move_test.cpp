// Make/unmake: exact restoration over every generated move, and the special moves' effects.
#include "position/make_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "position/attack.h"
#include "position/keys.h"
#include "position/movegen.h"
#include "position/self_check.h"
#include "position/setup.h"
#include "support/fen_position.h"

namespace quorvane {
namespace {

// Reads one position per non-empty line and keeps the text before the first semicolon, or the
// whole line if there is none. A file that can't be opened gives an empty list, not an error.
std::vector<std::string> PerftFens() {
  std::ifstream file(QUORVANE_SOURCE_DIR "/tests/data/perft.epd");
  std::vector<std::string> fens;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) fens.push_back(line.substr(0, line.find(';')));
  return fens;
}

// What make/unmake must restore; piece lists as sets, since their order may change.
struct Snapshot {
  std::array<uint16_t, BOARD_CELLS> cells;
  std::array<std::vector<uint8_t>, 13> lists;
  uint8_t castling;
  uint8_t enPassant;
  uint64_t hash;
  uint64_t pawnHash;
  uint32_t material;

  // Copies only the first pieceCount entries of each list, so leftovers behind them don't matter,
  // while a wrong count shows as a different vector size. Sorting makes the comparison independent
  // of list order.
  explicit Snapshot(const Position& pos)
      : castling(pos.castlingRights),
        enPassant(pos.enPassantFile),
        hash(pos.hashKey),
        pawnHash(pos.pawnHashKey),
        material(pos.materialKey) {
    std::copy(pos.boardCells, pos.boardCells + BOARD_CELLS, cells.begin());
    for (int i = 0; i < 13; ++i) {
      lists[i].assign(pos.pieceList[i], pos.pieceList[i] + pos.pieceCount[i]);
      std::sort(lists[i].begin(), lists[i].end());
    }
  }
  bool operator==(const Snapshot&) const = default;
};

// Returns captures first, then quiet moves. A move may leave the side's own king attacked, so
// callers that need legal moves must test for that.
std::vector<Move> AllMoves(const Position& pos, int side) {
  Move quiet[512];
  Move captures[256];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, unread);
  std::vector<Move> moves(captures, captures + captureCount);
  moves.insert(moves.end(), quiet, quiet + quietCount);
  return moves;
}

// Makes and unmakes every move of `side` (and, after a legal one, every reply) checking
// restoration. Replies to illegal moves are skipped: they include captures of the king.
void CheckRoundTrips(Position& pos, int side, int depth, const std::string& where) {
  const Snapshot before(pos);
  for (const Move& move : AllMoves(pos, side)) {
    // MakeMove overwrites both fields in pos, so the old values are saved here and handed back to
    // UnmakeMove.
    const uint8_t castling = pos.castlingRights;
    const uint8_t enPassant = pos.enPassantFile;
    int16_t captured = -1;
    MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, side);
    ASSERT_TRUE(PositionIsConsistent(pos))
        << where << " move " << int(move.from) << "-" << int(move.to);
    // The move was legal if the mover's king is not attacked now. The recursion may return with
    // the piece lists in another order, and the unmake below has to work with that.
    if (depth > 1 && AttackedBy(pos, pos.KingSquare(side), side) == 0)
      CheckRoundTrips(pos, 1 - side, depth - 1, where);
    UnmakeMove(pos, move, captured, pos.castlingRights, castling, pos.enPassantFile, enPassant,
               side);
    ASSERT_TRUE(Snapshot(pos) == before)
        << where << " move " << int(move.from) << "-" << int(move.to) << " flags " << move.flags;
  }
}

TEST(MakeMoveTest, RoundTripsOverThePerftPositions) {
  const std::vector<std::string> fens = PerftFens();
  // Without this count, an unreadable file would let the test pass with no position tried.
  ASSERT_EQ(fens.size(), 7u);
  for (const std::string& fen : fens) {
    Position pos = FromFen(fen.c_str());
    CheckRoundTrips(pos, pos.sideToMove, 2, fen);
  }
}

struct Played {
  Position pos;
  int16_t captured;
};

Played Play(const char* fen, Move move) {
  Played p{FromFen(fen), -1};
  MakeMove(p.pos, move, p.captured, p.pos.castlingRights, p.pos.enPassantFile, p.pos.sideToMove);
  // EXPECT is needed here, since a failing ASSERT returns without a value and doesn't compile in a
  // function that returns one.
  EXPECT_TRUE(PositionIsConsistent(p.pos));
  return p;
}

uint64_t Key(int index, int sq) { return PieceSquareKeys[192 * index + sq]; }

TEST(MakeMoveTest, DoublePushSetsTheEnPassantFileAndOtherMovesClearIt) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  int16_t captured = -1;
  MakeMove(pos, Move{0x64, 0x44, MOVE_PAWN}, captured, pos.castlingRights, pos.enPassantFile,
           WHITE);
  EXPECT_EQ(pos.enPassantFile, 'e');
  // captured started at -1, so the 0 was written by MakeMove: nothing stood on the target square.
  EXPECT_EQ(captured, 0);
  MakeMove(pos, Move{0x06, 0x25, 0}, captured, pos.castlingRights, pos.enPassantFile, BLACK);
  EXPECT_EQ(pos.enPassantFile, 0);
}

TEST(MakeMoveTest, CastlingRightsFollowTheSquares) {
  struct Case {
    const char* fen;
    Move move;
    uint8_t rights;
  };
  // Rights depend on both ends of a move. The bishop taking on h1 ends White's king side although
  // no white piece moved, and the rook going from a1 to a8 ends both queen sides, one by leaving
  // and one by capturing. A king move ends both rights of its side.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/6b1/R3K2R b KQ - 0 1", {0x66, 0x77, MOVE_CAPTURE}, WHITE_QUEEN_SIDE},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {0x74, 0x64, 0}, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
       {0x70, 0x00, MOVE_CAPTURE},
       WHITE_KING_SIDE | BLACK_KING_SIDE},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
       {0x04, 0x02, MOVE_CASTLING},
       WHITE_KING_SIDE | WHITE_QUEEN_SIDE},
  };
  for (const Case& c : cases) EXPECT_EQ(Play(c.fen, c.move).pos.castlingRights, c.rights) << c.fen;
}

TEST(MakeMoveTest, CastlingMovesTheRookWithItsKeyConstant) {
  const char* fen = "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1";
  const Position before = FromFen(fen);
  const Played p = Play(fen, Move{0x74, 0x76, MOVE_CASTLING});
  EXPECT_EQ(p.pos.board()[0x75], WHITE_ROOK);
  EXPECT_EQ(p.pos.board()[0x77], EMPTY);
  EXPECT_EQ(p.pos.board()[0x76], WHITE_KING);
  EXPECT_EQ(p.pos.castlingRights, 0);
  EXPECT_EQ(p.pos.materialKey, before.materialKey);
  // Only the king and rook squares enter the difference. The rights drop from two to none without
  // a term of their own, so hashKey doesn't tell apart positions that differ only in castling
  // rights.
  EXPECT_EQ(p.pos.hashKey ^ before.hashKey, Key(6, 0x74) ^ Key(6, 0x76) ^ 0x0eac42e972bc9951ull);
  EXPECT_EQ(p.pos.pawnHashKey, before.pawnHashKey);
}

TEST(MakeMoveTest, EnPassantRemovesThePawnBesideAndUnmakeAppendsIt) {
  Played p = Play("4k3/8/8/pp1pP3/8/8/8/4K3 w - d6 0 1", Move{0x34, 0x23, 0xc8});
  // captured is 0 although a pawn is taken, because the target d6 was empty and the pawn stood on
  // d5 (0x33). This value alone therefore can't tell UnmakeMove that a pawn must be put back.
  EXPECT_EQ(p.captured, 0);
  EXPECT_EQ(p.pos.board()[0x33], EMPTY);
  EXPECT_EQ(p.pos.board()[0x23], WHITE_PAWN);
  EXPECT_EQ(p.pos.pieceCount[BLACK_PAWN_INDEX], 2);
  UnmakeMove(p.pos, Move{0x34, 0x23, 0xc8}, p.captured, p.pos.castlingRights, 0,
             p.pos.enPassantFile, 'd', WHITE);
  EXPECT_EQ(p.pos.board()[0x33], BLACK_PAWN);
  EXPECT_EQ(p.pos.pieceCount[BLACK_PAWN_INDEX], 3);
  EXPECT_EQ(p.pos.pieceList[BLACK_PAWN_INDEX][2], 0x33);
  EXPECT_EQ(p.pos.enPassantFile, 'd');
}

TEST(MakeMoveTest, PromotionSwapsListsAndKeys) {
  const char* fen = "4k3/P7/8/8/8/8/8/4K3 w - - 0 1";
  const Position before = FromFen(fen);
  const Played p = Play(fen, Move{0x10, 0x00, 0x85});
  EXPECT_EQ(p.pos.pieceCount[WHITE_PAWN_INDEX], 0);
  ASSERT_EQ(p.pos.pieceCount[5], 1);
  EXPECT_EQ(p.pos.pieceList[5][0], 0x00);
  EXPECT_EQ(p.pos.board()[0x00], WHITE_QUEEN);
  EXPECT_EQ(p.pos.hashKey ^ before.hashKey, Key(1, 0x10) ^ Key(5, 0x00));
  // The pawn key loses the a7 pawn and gains nothing for the queen. The material key uses the
  // first entry of each block, as the pawn count goes from 1 to 0 and the queen count from 0 to 1.
  EXPECT_EQ(p.pos.pawnHashKey ^ before.pawnHashKey, Key(1, 0x10));
  EXPECT_EQ(p.pos.materialKey ^ before.materialKey, MaterialKeys[12 * 1] ^ MaterialKeys[12 * 5]);
}

TEST(MakeMoveTest, NullMoveChangesNothing) {
  const char* fen = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
  Position pos = FromFen(fen);
  const Position before = pos;
  int16_t captured = -1;
  MakeMove(pos, NullMove(), captured, pos.castlingRights, pos.enPassantFile, WHITE);
  // The byte comparison also covers fields that other moves rewrite, such as enPassantFile. The
  // FEN names d6, so clearing that file would show here, as would storing the 0 passed to
  // UnmakeMove below.
  EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0);
  UnmakeMove(pos, NullMove(), captured, pos.castlingRights, 0, pos.enPassantFile, 0, WHITE);
  EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0);
}

TEST(MakeMoveTest, FindPieceReportsAMissingPieceOnce) {
  Position pos = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  testing::internal::CaptureStderr();
  // The result points into the piece list itself, as the king lookup below shows, so callers must
  // handle nullptr before using it. The exact text comparison also proves that the message is
  // printed once.
  EXPECT_EQ(FindPiece(pos, 5, 0x00), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal Error: Piece not found in 'FindPiece(.)'\n");
  EXPECT_EQ(FindPiece(pos, 6, 0x74), &pos.pieceList[6][0]);
}

TEST(MakeMoveTest, LeavesKingSafeSeesPinsAndChecks) {
  Position pos = FromFen("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
  EXPECT_FALSE(LeavesKingSafe(pos, Move{0x64, 0x45, 0}, WHITE));  // pinned knight
  EXPECT_TRUE(LeavesKingSafe(pos, Move{0x74, 0x75, 0}, WHITE));
  pos = FromFen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");                // in check from a1
  // The king itself blocks the rook's line while it stands on e1. Looking at f1 with the king
  // still there would find it shielded, so the answer must reflect the board after the move.
  EXPECT_FALSE(LeavesKingSafe(pos, Move{0x74, 0x75, 0}, WHITE));  // f1 stays on the rank
  EXPECT_TRUE(LeavesKingSafe(pos, Move{0x74, 0x64, 0}, WHITE));
  EXPECT_TRUE(PositionIsConsistent(pos));
}

}  // namespace
}  // namespace quorvane
