// Coordinate notation: writers into process-wide buffers, and the token reader.
#include "position/notation.h"

#include <cstddef>

namespace quorvane {

namespace {

constexpr std::size_t MOVE_TEXT_SIZE = 8;
constexpr std::size_t LINE_TEXT_SIZE = 160;

char moveText[MOVE_TEXT_SIZE];
char lineText[LINE_TEXT_SIZE];

// Promotion letter by promotion bits (lower case, as UCI writes it); 0 for values that print no
// fifth character.
constexpr char PROMOTION_LETTER[8] = {0, 0, 'n', 'b', 'r', 'q', 0, 0};

// Writes the move's characters (4 or 5, no terminator) and returns how many.
int FormatMove(Move move, char* out) {
  out[0] = char('a' + (move.from & 15));
  out[1] = char('8' - (move.from >> 4));
  out[2] = char('a' + (move.to & 15));
  out[3] = char('8' - (move.to >> 4));
  const char letter = PROMOTION_LETTER[move.flags & MOVE_PROMOTION_MASK];
  if (letter == 0) return 4;
  out[4] = letter;
  return 5;
}

// Square from two characters, modulo 256 and unvalidated.
Square SquareFromChars(char file, char rank) {
  return Square((unsigned(uint8_t(file)) - 'a') + 16u * ('8' - unsigned(uint8_t(rank))));
}

}  // namespace

const char* MoveToText(Move move) {
  if (move.from == NO_MOVE) {
    moveText[0] = 'i';
    moveText[1] = 'l';
    moveText[2] = '\0';
    return moveText;
  }
  moveText[FormatMove(move, moveText)] = '\0';
  return moveText;
}

const char* LineToText(const Move* line) {
  std::size_t length = 0;
  for (; line->from != NO_MOVE; ++line) {
    char move[6];
    const int n = FormatMove(*line, move);
    // A line that no longer fits the buffer (more than 26 to 31 moves) is cut after the last
    // whole move.
    if (length + std::size_t(n) + 1 >= LINE_TEXT_SIZE) break;
    for (int i = 0; i < n; ++i) lineText[length++] = move[i];
    lineText[length++] = ' ';
  }
  lineText[length] = '\0';
  return lineText;
}

Move MoveFromText(const Position& pos, const char* token, bool markCaptures) {
  // The first five characters, stopping at the terminator; missing ones read as 0.
  char c[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5 && token[i] != '\0'; ++i) c[i] = token[i];

  Move move{SquareFromChars(c[0], c[1]), SquareFromChars(c[2], c[3]), 0};
  // Squares off the board read as empty, so that garbage never reaches outside the cells.
  const uint16_t* board = pos.board();
  const uint16_t mover = OnBoard(move.from) ? board[move.from] : 0;
  const uint16_t target = OnBoard(move.to) ? board[move.to] : 0;
  const bool filesDiffer = (move.from & 15) != (move.to & 15);

  if (markCaptures && target != 0) move.flags = MOVE_CAPTURE;
  if ((mover & PAWNS) && target == 0 && filesDiffer) move.flags = MOVE_EN_PASSANT;
  if (mover & KINGS) {
    const int fileDistance = int(move.from & 15) - int(move.to & 15);
    if (fileDistance > 1 || fileDistance < -1) move.flags = MOVE_CASTLING;
  }
  if ((mover & PAWNS) && ((move.to >> 4) == 0 || (move.to >> 4) == 7)) {
    uint16_t piece = PROMOTE_QUEEN;
    switch (c[4]) {
      case 'B':
      case 'b':
        piece = PROMOTE_BISHOP;
        break;
      case 'N':
      case 'n':
        piece = PROMOTE_KNIGHT;
        break;
      case 'R':
      case 'r':
        piece = PROMOTE_ROOK;
        break;
      default:
        break;
    }
    move.flags |= piece;
  }
  return move;
}

}  // namespace quorvane
