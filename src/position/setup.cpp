// Setup from the start position or FEN text plus a move list. Input is untrusted console text:
// every step works on scratch copies and the target changes only when the whole input is valid.
#include "position/setup.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "position/attack.h"
#include "position/keys.h"
#include "position/make_move.h"
#include "position/movegen.h"
#include "position/notation.h"

namespace quorvane {

namespace {

// Working limits of FEN text: the whole text, the placement and side fields, and the four short
// fields (castling, en passant, the two counters), each without its terminator.
constexpr std::size_t FEN_TEXT_LIMIT = 199;
constexpr std::size_t SHORT_FIELD_LIMIT = 11;
constexpr std::size_t MOVE_TOKEN_LIMIT = 99;
constexpr int FEN_FIELDS = 6;

// Room for every pseudo-legal move of any position setup accepts (at most 16 pieces a side and
// 12 of a kind).
constexpr int SETUP_QUIET_ROOM = 512;
constexpr int SETUP_CAPTURE_ROOM = 256;

char reasonText[192];

// Formats the reason of a refusal into the process-wide reason buffer; always false.
bool Refuse(const char** reason, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(reasonText, sizeof reasonText, format, args);
  va_end(args);
  // The text goes to the console; bytes that are not printable show as '?'.
  for (char* c = reasonText; *c != '\0'; ++c)
    if (uint8_t(*c) < 0x20 || uint8_t(*c) >= 0x7f) *c = '?';
  if (reason != nullptr) *reason = reasonText;
  return false;
}

// Blanks, tabs, carriage returns and every other control character separate fields and moves.
bool IsBlank(char c) {
  const uint8_t byte = uint8_t(c);
  return c == ' ' || (byte != 0 && byte < 0x20) || byte == 0x7f;
}

// Length of text, but at most limit + 1 (enough to tell "too long").
std::size_t BoundedLength(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n <= limit && text[n] != '\0') ++n;
  return n;
}

constexpr PieceCode HOME_RANK[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                                    WHITE_KING, WHITE_BISHOP, WHITE_KNIGHT, WHITE_ROOK};

// The empty board: OFF_BOARD everywhere but on the 64 squares.
void ClearBoard(Position& pos) {
  for (int cell = 0; cell < BOARD_CELLS; ++cell) {
    const int row = cell / 16;
    const int column = cell % 16;
    const bool square = row >= 2 && row <= 9 && column >= 1 && column <= 8;
    pos.boardCells[cell] = square ? EMPTY : OFF_BOARD;
  }
  for (int index = 0; index <= 12; ++index) pos.pieceCount[index] = 0;
}

// Puts a piece on an empty square and appends it to its list (the caller checks capacity).
void PlacePiece(Position& pos, Square sq, PieceCode code) {
  const int index = pieceIndexOf[code];
  pos.board()[sq] = code;
  pos.pieceList[index][pos.pieceCount[index]++] = sq;
}

// Cells and lists of the initial position. Placing in reading order (rank 8 to rank 1, file a
// to h) gives the list order a FEN text of the initial position gives.
void LoadInitialPosition(Position& pos) {
  ClearBoard(pos);
  for (int file = 0; file < 8; ++file) PlacePiece(pos, MakeSquare(file, 8), HOME_RANK[file] << 6);
  for (int file = 0; file < 8; ++file) PlacePiece(pos, MakeSquare(file, 7), BLACK_PAWN);
  for (int file = 0; file < 8; ++file) PlacePiece(pos, MakeSquare(file, 2), WHITE_PAWN);
  for (int file = 0; file < 8; ++file) PlacePiece(pos, MakeSquare(file, 1), HOME_RANK[file]);
  pos.castlingRights = WHITE_KING_SIDE | WHITE_QUEEN_SIDE | BLACK_KING_SIDE | BLACK_QUEEN_SIDE;
  pos.enPassantFile = 0;
  pos.sideToMove = WHITE;
  ComputeKeys(pos);
}

PieceCode PieceFromLetter(char c) {
  switch (c) {
    case 'P':
      return WHITE_PAWN;
    case 'N':
      return WHITE_KNIGHT;
    case 'B':
      return WHITE_BISHOP;
    case 'R':
      return WHITE_ROOK;
    case 'Q':
      return WHITE_QUEEN;
    case 'K':
      return WHITE_KING;
    case 'p':
      return BLACK_PAWN;
    case 'n':
      return BLACK_KNIGHT;
    case 'b':
      return BLACK_BISHOP;
    case 'r':
      return BLACK_ROOK;
    case 'q':
      return BLACK_QUEEN;
    case 'k':
      return BLACK_KING;
    default:
      return EMPTY;
  }
}

// Reads the placement field onto an empty board.
bool ReadPlacement(Position& pos, const char* field, const char** reason) {
  int row = 0;
  int squares = 0;  // squares named so far on the current rank
  for (const char* p = field; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '/') {
      if (squares != 8) return Refuse(reason, "fen has %d squares on a rank", squares);
      if (++row > 7) return Refuse(reason, "fen has more than eight ranks");
      squares = 0;
    } else if (c >= '1' && c <= '9') {
      squares += c - '0';
    } else if (const PieceCode code = PieceFromLetter(c); code != EMPTY) {
      if (squares < 8) {
        const int index = pieceIndexOf[code];
        if (pos.pieceCount[index] >= PIECE_LIST_CAPACITY)
          return Refuse(reason, "fen has more than 12 pieces of one kind");
        if ((code & PAWNS) && (row == 0 || row == 7))
          return Refuse(reason, "fen has a pawn on the first or last rank");
        PlacePiece(pos, Square(16 * row + squares), code);
      }
      ++squares;
    } else if (uint8_t(c) >= 0x21 && uint8_t(c) < 0x7f) {
      return Refuse(reason, "fen has a bad character %c", c);
    } else {
      return Refuse(reason, "fen has a bad character 0x%02x", unsigned(uint8_t(c)));
    }
  }
  if (squares != 8) return Refuse(reason, "fen has %d squares on a rank", squares);
  if (row != 7) return Refuse(reason, "fen has %d ranks", row + 1);
  return true;
}

// Material limits: one king a side, at most 16 pieces a side, and no kind that promotions of
// the side's pawns could push past the list capacity.
bool CheckMaterial(const Position& pos, const char** reason) {
  for (int side = 0; side < 2; ++side) {
    const int base = side == WHITE ? 0 : 6;
    const char* name = side == WHITE ? "white" : "black";
    const int kings = pos.pieceCount[base + 6];
    if (kings != 1) return Refuse(reason, "fen has %d %s kings, not one", kings, name);
    int total = 0;
    for (int index = base + 1; index <= base + 6; ++index) total += pos.pieceCount[index];
    if (total > 16) return Refuse(reason, "fen has more than 16 %s pieces", name);
    const int pawns = pos.pieceCount[base + 1];
    for (int index = base + 2; index <= base + 5; ++index)
      if (pos.pieceCount[index] + pawns > PIECE_LIST_CAPACITY)
        return Refuse(reason, "fen has more %s pieces of one kind than promotions allow", name);
  }
  return true;
}

// The en-passant file stays only when the side that just moved has a pawn where a double step
// put it and the two squares it passed are empty.
uint8_t ValidEnPassantFile(const Position& pos, char letter) {
  if (letter < 'a' || letter > 'h') return 0;
  const int file = letter - 'a';
  const uint16_t* board = pos.board();
  if (pos.sideToMove == WHITE) {  // black just moved from rank 7 to rank 5
    if (board[MakeSquare(file, 5)] == BLACK_PAWN && board[MakeSquare(file, 6)] == EMPTY &&
        board[MakeSquare(file, 7)] == EMPTY)
      return uint8_t(letter);
  } else {  // white just moved from rank 2 to rank 4
    if (board[MakeSquare(file, 4)] == WHITE_PAWN && board[MakeSquare(file, 3)] == EMPTY &&
        board[MakeSquare(file, 2)] == EMPTY)
      return uint8_t(letter);
  }
  return 0;
}

// One staged history record: the fields setup writes (the others stay untouched in the array).
struct StagedEntry {
  Move move;
  uint64_t hashKey;
  uint8_t sideToMove;
  uint8_t castlingRights;
  uint8_t enPassantFile;
};

}  // namespace

bool MaterialWithinLimits(const Position& pos) { return CheckMaterial(pos, nullptr); }

// Castling rights whose king or rook is not on its home square are dropped.
uint8_t ValidCastlingRights(const Position& pos, uint8_t rights) {
  const uint16_t* board = pos.board();
  struct Right {
    uint8_t bit;
    Square king;
    PieceCode kingCode;
    Square rook;
    PieceCode rookCode;
  };
  constexpr Right RIGHTS[4] = {{WHITE_KING_SIDE, 0x74, WHITE_KING, 0x77, WHITE_ROOK},
                               {WHITE_QUEEN_SIDE, 0x74, WHITE_KING, 0x70, WHITE_ROOK},
                               {BLACK_KING_SIDE, 0x04, BLACK_KING, 0x07, BLACK_ROOK},
                               {BLACK_QUEEN_SIDE, 0x04, BLACK_KING, 0x00, BLACK_ROOK}};
  uint8_t kept = 0;
  for (const Right& r : RIGHTS)
    if ((rights & r.bit) && board[r.king] == r.kingCode && board[r.rook] == r.rookCode)
      kept |= r.bit;
  return kept;
}

const char* PromotionLetterFault(const Position& pos, const char* token) {
  if (token == nullptr || BoundedLength(token, 5) != 5) return nullptr;
  const Move parsed = MoveFromText(pos, token, false);
  const bool promotes = OnBoard(parsed.from) && OnBoard(parsed.to) &&
                        (pos.board()[parsed.from] & PAWNS) &&
                        ((parsed.to >> 4) == 0 || (parsed.to >> 4) == 7);
  if (!promotes) return "has a fifth character but is no promotion";
  switch (token[4]) {
    case 'q':
    case 'r':
    case 'b':
    case 'n':
    case 'Q':
    case 'R':
    case 'B':
    case 'N':
      return nullptr;
    default:
      return "promotes to a piece other than q, r, b or n";
  }
}

bool ParseLegalMove(Position& pos, const char* token, bool markCaptures, Move* move) {
  if (token == nullptr) return false;
  const std::size_t length = BoundedLength(token, 5);
  if (length < 4 || length > 5) return false;
  if (PromotionLetterFault(pos, token) != nullptr) return false;
  const Move parsed = MoveFromText(pos, token, markCaptures);
  if (!OnBoard(parsed.from) || !OnBoard(parsed.to)) return false;
  // Legal play never reaches a king capture; refusing it keeps both kings on the board.
  if (pos.board()[parsed.to] & KINGS) return false;

  const int side = pos.sideToMove;
  Move quiet[SETUP_QUIET_ROOM];
  Move captures[SETUP_CAPTURE_ROOM];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  // Generation feeds the evaluation's accumulator; checking a console move must not.
  int32_t lookOnly = 0;  // the bonuses of a look are no one's
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, lookOnly);

  const uint16_t promotion = parsed.flags & MOVE_PROMOTION_MASK;
  const Move* lists[2] = {captures, quiet};
  const int32_t counts[2] = {captureCount, quietCount};
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < counts[l]; ++i) {
      const Move generated = lists[l][i];
      if (!SameSquares(generated, parsed) || (generated.flags & MOVE_PROMOTION_MASK) != promotion)
        continue;
      // Tested on a copy: making and unmaking may reorder the piece lists, and the lists' order
      // decides the order of later generation.
      Position probe = pos;
      if (!LeavesKingSafe(probe, generated, side)) return false;
      if (move != nullptr) *move = parsed;
      return true;
    }
  }
  return false;
}

bool ApplyMoveList(Position& pos, const char* moves, bool markCaptures, int historyCapacity,
                   const char** reason) {
  if (moves == nullptr) moves = "";
  Position scratch = pos;
  std::vector<StagedEntry> staged;
  std::size_t p = 0;
  for (;;) {
    while (IsBlank(moves[p])) ++p;
    // Fewer than three characters left cannot name a move; they are ignored.
    if (moves[p] == '\0' || moves[p + 1] == '\0' || moves[p + 2] == '\0') break;
    std::size_t length = 0;
    while (moves[p + length] != '\0' && !IsBlank(moves[p + length])) {
      if (++length > MOVE_TOKEN_LIMIT) return Refuse(reason, "move token is too long");
    }
    char token[MOVE_TOKEN_LIMIT + 1];
    for (std::size_t i = 0; i < length; ++i) token[i] = moves[p + i];
    token[length] = '\0';

    Move move;
    if (const char* fault = PromotionLetterFault(scratch, token); fault != nullptr)
      return Refuse(reason, "move %s %s", token, fault);
    if (!ParseLegalMove(scratch, token, markCaptures, &move))
      return Refuse(reason, "illegal move %s", token);
    staged.push_back(StagedEntry{move, scratch.hashKey, scratch.sideToMove, scratch.castlingRights,
                                 scratch.enPassantFile});
    int16_t captured = 0;
    MakeMove(scratch, move, captured, scratch.castlingRights, scratch.enPassantFile,
             scratch.sideToMove);
    scratch.sideToMove = uint8_t(1 - scratch.sideToMove);
    p += length;
  }

  // A game longer than the history keeps its most recent moves: repetitions reach back only to
  // the last irreversible move, and the fifty-move rule ends a game after 100 reversible plies.
  if (historyCapacity < 0) historyCapacity = 0;
  const std::size_t capacity = std::size_t(historyCapacity);
  if (staged.size() > capacity)
    staged.erase(staged.begin(), staged.end() - std::ptrdiff_t(capacity));
  const std::size_t kept = capacity - staged.size();
  if (std::size_t(scratch.gameHistoryCount) > kept) {
    const int32_t dropped = scratch.gameHistoryCount - int32_t(kept);
    for (int32_t i = 0; i < int32_t(kept); ++i)
      scratch.gameHistory[i] = scratch.gameHistory[i + dropped];
    scratch.gameHistoryCount = int32_t(kept);
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    HistoryEntry& out = scratch.gameHistory[scratch.gameHistoryCount + int32_t(i)];
    out.move = staged[i].move;
    out.hashKey = staged[i].hashKey;
    out.sideToMove = staged[i].sideToMove;
    out.castlingRights = staged[i].castlingRights;
    out.enPassantFile = staged[i].enPassantFile;
  }
  scratch.gameHistoryCount += int32_t(staged.size());
  pos = scratch;
  return true;
}

bool SetupStartPosition(Position& target, const char* moves, HistoryEntry* history,
                        int historyCapacity, const char** reason) {
  Position scratch = target;
  LoadInitialPosition(scratch);
  scratch.gameHistory = history;
  scratch.gameHistoryCount = 0;
  scratch.pathCount = 0;
  if (!ApplyMoveList(scratch, moves, true, historyCapacity, reason)) return false;
  target = scratch;
  return true;
}

bool SetupFen(Position& target, const char* fen, const char* moves, HistoryEntry* history,
              int historyCapacity, const char** reason) {
  if (fen == nullptr) fen = "";
  if (*fen == '"') ++fen;
  if (BoundedLength(fen, FEN_TEXT_LIMIT) > FEN_TEXT_LIMIT)
    return Refuse(reason, "fen text is too long");

  // Split into at most six blank-separated fields; later text is not read.
  char fields[FEN_FIELDS][FEN_TEXT_LIMIT + 1] = {};
  int fieldCount = 0;
  for (const char* p = fen; fieldCount < FEN_FIELDS;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    std::size_t length = 0;
    while (p[length] != '\0' && !IsBlank(p[length])) ++length;
    if (fieldCount >= 2 && length > SHORT_FIELD_LIMIT)
      return Refuse(reason, "fen field is too long");
    for (std::size_t i = 0; i < length; ++i) fields[fieldCount][i] = p[i];
    fields[fieldCount][length] = '\0';
    ++fieldCount;
    p += length;
  }
  if (fieldCount < 2) return Refuse(reason, "fen has fewer than two fields");

  Position scratch = target;
  ClearBoard(scratch);
  if (!ReadPlacement(scratch, fields[0], reason) || !CheckMaterial(scratch, reason)) return false;

  if (std::strcmp(fields[1], "w") != 0 && std::strcmp(fields[1], "b") != 0)
    return Refuse(reason, "fen side to move is %s, not w or b", fields[1]);
  scratch.sideToMove = fields[1][0] == 'w' ? WHITE : BLACK;

  uint8_t rights = 0;
  for (const char* c = fields[2]; *c != '\0'; ++c) {
    if (*c == 'q') rights |= BLACK_QUEEN_SIDE;
    if (*c == 'k') rights |= BLACK_KING_SIDE;
    if (*c == 'Q') rights |= WHITE_QUEEN_SIDE;
    if (*c == 'K') rights |= WHITE_KING_SIDE;
  }
  scratch.castlingRights = ValidCastlingRights(scratch, rights);
  // The en-passant field is "-" or the square a double step passed: rank 6 when white is to move
  // (black just moved), rank 3 when black is. A square that no double step can have passed in
  // this position (no pawn there, squares not empty) is dropped, as interfaces write it after
  // every double step.
  const char* passed = fields[3];
  scratch.enPassantFile = 0;
  if (passed[0] != '\0' && std::strcmp(passed, "-") != 0) {
    const char rank = scratch.sideToMove == WHITE ? '6' : '3';
    if (passed[0] < 'a' || passed[0] > 'h' || passed[1] != rank || passed[2] != '\0')
      return Refuse(reason, "fen en passant field %s is not - or a square on rank %c", passed,
                    rank);
    scratch.enPassantFile = ValidEnPassantFile(scratch, passed[0]);
  }
  // The counters (fields 4 and 5) are read and ignored.

  const int waiting = 1 - scratch.sideToMove;
  if (AttackedBy(scratch, scratch.KingSquare(waiting), waiting) != 0)
    return Refuse(reason, "side not to move is in check");

  ComputeKeys(scratch);
  scratch.gameHistory = history;
  scratch.gameHistoryCount = 0;
  scratch.pathCount = 0;
  if (!ApplyMoveList(scratch, moves, false, historyCapacity, reason)) return false;
  target = scratch;
  return true;
}

}  // namespace quorvane
