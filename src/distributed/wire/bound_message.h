#pragma once
// BOUND_MESSAGE payload: the father of a given move has raised its lower bound (nwAlpha) since it
// gave the move, and tells the holder. The holder's copy of the father then compares the piece's
// result with the new bound, so a result that cannot beat it is not searched again with the
// father's full window. It names the work as STOP_MESSAGE does: by giver (the sender), work id and
// search id.
//
// 12 little-endian bytes at the offsets of bound_layout.
#include <cstdint>

namespace quorvane {

namespace bound_layout {
constexpr int WORK_ID = 0;
constexpr int SEARCH_ID = 4;
constexpr int NW_ALPHA = 8;  // a score, written as a 32-bit word
constexpr int BYTES = 12;
}  // namespace bound_layout

constexpr int BOUND_BYTES = bound_layout::BYTES;

struct BoundUpdate {
  int32_t workId = 0;    // the work's workId
  int32_t searchId = 0;  // the work's searchId
  int16_t nwAlpha = 0;   // the father's lower bound now
};

// Writes the payload and returns BOUND_BYTES.
int EncodeBoundUpdate(const BoundUpdate& update, uint8_t* out);

// Fails when length is below BOUND_BYTES or the bound is no score.
bool DecodeBoundUpdate(const uint8_t* data, int32_t length, BoundUpdate* out);

}  // namespace quorvane
