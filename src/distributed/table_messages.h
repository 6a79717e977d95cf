#pragma once
// Payloads of the four transposition-table kinds. Keys travel split in a low word (bits 0..31)
// at offset 0 and a high word (bits 32..63) at offset 4; the structs hold the whole 64-bit key.
//
//   TABLE_STORE_MESSAGE         0 key (8)  8 tableMove     12 tableScore (2) 14 tableDepth (1)
//                                                           15 tableBound (1)
//   TABLE_STORE_SECOND_MESSAGE  0 key (8)  8 tableAuxMove  12 first (1)      13 second (1)
//   TABLE_PROBE_MESSAGE         0 key (8)  8 probeId (4)
//   TABLE_ANSWER_MESSAGE        0 key (8)  8 probeId (4)   12 tableMove      16 tableAuxMove
//                               20 tableScore (2) 22 tableDepth (2) 24 tableAux (2)
//                               26 tableBound (1) 27 tableAuxBound (1), 28..31 unused
//
// The decoders need the bytes they read (16, 14, 12 and 32) and accept longer payloads.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

constexpr int TABLE_STORE_BYTES = 16;
constexpr int TABLE_STORE_SECOND_BYTES = 14;
constexpr int TABLE_PROBE_BYTES = 12;
constexpr int TABLE_ANSWER_BYTES = 32;

struct TableStoreMessage {
  uint64_t key = 0;
  Move tableMove{};
  int16_t tableScore = 0;
  int8_t tableDepth = 0;  // one byte on the wire; quiescence entries may be negative
  uint8_t tableBound = 0;
};

struct TableStoreSecondMessage {
  uint64_t key = 0;
  Move tableAuxMove{};
  uint8_t first = 0;   // byte 12, handed on uninterpreted
  uint8_t second = 0;  // byte 13, handed on uninterpreted
};

struct TableProbeMessage {
  uint64_t key = 0;
  int32_t probeId = 0;
};

struct TableAnswerMessage {
  uint64_t key = 0;
  int32_t probeId = 0;
  Move tableMove{};
  Move tableAuxMove{};
  int16_t tableScore = 0;
  int16_t tableDepth = 0;
  int16_t tableAux = 0;
  uint8_t tableBound = 0;     // 0 when the first part was not found
  uint8_t tableAuxBound = 0;  // 0 when the second part was not found
};

// Encoders write exactly the kind's size (unused bytes 0) and return it.
int EncodeTableStore(const TableStoreMessage& m, uint8_t* out);
int EncodeTableStoreSecond(const TableStoreSecondMessage& m, uint8_t* out);
int EncodeTableProbe(const TableProbeMessage& m, uint8_t* out);
int EncodeTableAnswer(const TableAnswerMessage& m, uint8_t* out);

// Decoders fail when length is below the kind's size; they never read beyond it.
bool DecodeTableStore(const uint8_t* data, int32_t length, TableStoreMessage* out);
bool DecodeTableStoreSecond(const uint8_t* data, int32_t length, TableStoreSecondMessage* out);
bool DecodeTableProbe(const uint8_t* data, int32_t length, TableProbeMessage* out);
bool DecodeTableAnswer(const uint8_t* data, int32_t length, TableAnswerMessage* out);

}  // namespace quorvane
