#pragma once
// Payloads of the four transposition-table kinds, little-endian at the offsets of their layouts
// below. Keys travel split in a low word (bits 0..31) at offset 0 and a high word (bits 32..63)
// at offset 4 in every kind; the structs hold the whole 64-bit key.
//
// The decoders need the bytes they read (16, 14, 12 and 32) and accept longer payloads.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

constexpr int TABLE_STORE_BYTES = 16;
constexpr int TABLE_STORE_SECOND_BYTES = 14;
constexpr int TABLE_PROBE_BYTES = 12;
constexpr int TABLE_ANSWER_BYTES = 32;

// Byte offsets; sizes in the comments where they are not 4.
namespace table_key_layout {  // the start of every kind
constexpr int KEY_LOW = 0;
constexpr int KEY_HIGH = 4;
constexpr int END = 8;
}  // namespace table_key_layout

namespace table_store_layout {
constexpr int TABLE_MOVE = table_key_layout::END;
constexpr int TABLE_SCORE = 12;  // 2
constexpr int TABLE_DEPTH = 14;  // 1
constexpr int TABLE_BOUND = 15;  // 1
static_assert(TABLE_BOUND + 1 == TABLE_STORE_BYTES);
}  // namespace table_store_layout

namespace table_store_second_layout {
constexpr int TABLE_AUX_MOVE = table_key_layout::END;
constexpr int FIRST = 12;   // 1
constexpr int SECOND = 13;  // 1
static_assert(SECOND + 1 == TABLE_STORE_SECOND_BYTES);
}  // namespace table_store_second_layout

namespace table_probe_layout {
constexpr int PROBE_ID = table_key_layout::END;
static_assert(PROBE_ID + 4 == TABLE_PROBE_BYTES);
}  // namespace table_probe_layout

namespace table_answer_layout {
constexpr int PROBE_ID = table_key_layout::END;
constexpr int TABLE_MOVE = 12;
constexpr int TABLE_AUX_MOVE = 16;
constexpr int TABLE_SCORE = 20;      // 2
constexpr int TABLE_DEPTH = 22;      // 2
constexpr int TABLE_AUX = 24;        // 2
constexpr int TABLE_BOUND = 26;      // 1
constexpr int TABLE_AUX_BOUND = 27;  // 1
constexpr int UNUSED = 28;
static_assert(UNUSED + 4 == TABLE_ANSWER_BYTES);
}  // namespace table_answer_layout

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
