// The board diagram of a position, on the standard error stream.
#include <cstdio>

#include "position/setup.h"

namespace quorvane {

// Rows run from row 0, which is rank 8, so the diagram shows white at the bottom; output is
// flushed at the end.
void PrintBoard(const Position& pos) {
  const uint16_t* board = pos.board();
  std::fputc('\n', stderr);
  for (int row = 0; row < 8; ++row) {
    const char* names[8];
    for (int file = 0; file < 8; ++file) {
      const uint16_t cell = board[16 * row + file];
      // pieceIndexOf ends at 0x800, so a larger code such as OFF_BOARD prints as a blank cell
      // instead of reading past the table.
      names[file] = PIECE_NAMES[cell <= 0x800 ? pieceIndexOf[cell] : 0];
    }
    std::fprintf(stderr, "|%s|%s|%s|%s|%s|%s|%s|%s|\n-------------------------\n", names[0],
                 names[1], names[2], names[3], names[4], names[5], names[6], names[7]);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace quorvane
