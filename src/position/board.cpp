// Process-wide piece tables: code -> index, and the printed names of the board diagram.
#include "position/board.h"

namespace quorvane {

// Runs of zeros of length 2^k - 1, for the gaps between the twelve single-bit piece codes.
#define QV_Z1 0
#define QV_Z3 QV_Z1, 0, QV_Z1
#define QV_Z7 QV_Z3, 0, QV_Z3
#define QV_Z15 QV_Z7, 0, QV_Z7
#define QV_Z31 QV_Z15, 0, QV_Z15
#define QV_Z63 QV_Z31, 0, QV_Z31
#define QV_Z127 QV_Z63, 0, QV_Z63
#define QV_Z255 QV_Z127, 0, QV_Z127
#define QV_Z511 QV_Z255, 0, QV_Z255
#define QV_Z1023 QV_Z511, 0, QV_Z511

// Entry 1 << (i - 1) holds i for i = 1..12; every other code maps to 0.
extern const uint8_t pieceIndexOf[2049] = {
    0,  1,        2, QV_Z1,  // 0x000..0x003
    3,  QV_Z3,               // 0x004..0x007
    4,  QV_Z7,               // 0x008
    5,  QV_Z15,              // 0x010
    6,  QV_Z31,              // 0x020
    7,  QV_Z63,              // 0x040
    8,  QV_Z127,             // 0x080
    9,  QV_Z255,             // 0x100
    10, QV_Z511,             // 0x200
    11, QV_Z1023,            // 0x400
    12,                      // 0x800
};

#undef QV_Z1
#undef QV_Z3
#undef QV_Z7
#undef QV_Z15
#undef QV_Z31
#undef QV_Z63
#undef QV_Z127
#undef QV_Z255
#undef QV_Z511
#undef QV_Z1023

// B pawn, S knight, L bishop, T rook, D queen, K king; w white, s black.
extern const char* const PIECE_NAMES[13] = {"  ", "wB", "wS", "wL", "wT", "wD", "wK",
                                            "sB", "sS", "sL", "sT", "sD", "sK"};

}  // namespace quorvane
