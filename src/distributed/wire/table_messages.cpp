/*
 * Translates table stores, probes and answers between structs and fixed-size payloads. Every kind
 * opens with the key, which the two helpers split and rejoin, and goes on with fields at its own
 * offsets. Each decoder tests the length once, before its first read, and that single test covers
 * all its fixed offsets. Bounds, scores and moves pass through unchecked, so judging their values
 * is left to the caller.
 */
#include "distributed/wire/table_messages.h"

#include "distributed/wire/record_codec.h"

namespace quorvane {

using namespace codec;
namespace S = table_store_layout;
namespace S2 = table_store_second_layout;
namespace P = table_probe_layout;
namespace A = table_answer_layout;

namespace {

// Low word first, each word little-endian, gives the same eight bytes as one 64-bit little-endian
// write: 0x1122334455667788 is stored as 88 77 66 55 44 33 22 11.
void PutKey(uint8_t* out, uint64_t key) {
  PutU32(out + table_key_layout::KEY_LOW, uint32_t(key));
  PutU32(out + table_key_layout::KEY_HIGH, uint32_t(key >> 32));
}

uint64_t GetKey(const uint8_t* data) {
  // Both halves are widened to 64 bits before they are combined; shifting a 32-bit value by 32
  // would be undefined.
  return uint64_t(GetU32(data + table_key_layout::KEY_LOW)) |
         (uint64_t(GetU32(data + table_key_layout::KEY_HIGH)) << 32);
}

}  // namespace

int EncodeTableStore(const TableStoreMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutMove(out + S::TABLE_MOVE, m.tableMove);
  PutI16(out + S::TABLE_SCORE, m.tableScore);
  // The signed depth travels as its bit pattern: -1 becomes byte 255, which DecodeTableStore turns
  // back into -1.
  PutU8(out + S::TABLE_DEPTH, uint8_t(m.tableDepth));
  PutU8(out + S::TABLE_BOUND, m.tableBound);
  return TABLE_STORE_BYTES;
}

int EncodeTableStoreSecond(const TableStoreSecondMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutMove(out + S2::TABLE_AUX_MOVE, m.tableAuxMove);
  PutU8(out + S2::FIRST, m.first);
  PutU8(out + S2::SECOND, m.second);
  return TABLE_STORE_SECOND_BYTES;
}

int EncodeTableProbe(const TableProbeMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutI32(out + P::PROBE_ID, m.probeId);
  return TABLE_PROBE_BYTES;
}

int EncodeTableAnswer(const TableAnswerMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutI32(out + A::PROBE_ID, m.probeId);
  PutMove(out + A::TABLE_MOVE, m.tableMove);
  PutMove(out + A::TABLE_AUX_MOVE, m.tableAuxMove);
  PutI16(out + A::TABLE_SCORE, m.tableScore);
  // An answer carries the depth in 16 signed bits, so unlike the store it needs no cast through a
  // byte.
  PutI16(out + A::TABLE_DEPTH, m.tableDepth);
  PutI16(out + A::TABLE_AUX, m.tableAux);
  PutU8(out + A::TABLE_BOUND, m.tableBound);
  PutU8(out + A::TABLE_AUX_BOUND, m.tableAuxBound);
  // Clears bytes 28 to 31, so that whatever the buffer held before is not sent along.
  PutZeros(out + A::UNUSED, 4);
  return TABLE_ANSWER_BYTES;
}

bool DecodeTableStore(const uint8_t* data, int32_t length, TableStoreMessage* out) {
  if (length < TABLE_STORE_BYTES) return false;
  out->key = GetKey(data);
  out->tableMove = GetMove(data + S::TABLE_MOVE);
  out->tableScore = GetI16(data + S::TABLE_SCORE);
  // The cast to int8_t restores the sign. Without it byte 255 would reach a wider type as 255
  // instead of -1.
  out->tableDepth = int8_t(GetU8(data + S::TABLE_DEPTH));
  out->tableBound = GetU8(data + S::TABLE_BOUND);
  return true;
}

bool DecodeTableStoreSecond(const uint8_t* data, int32_t length, TableStoreSecondMessage* out) {
  if (length < TABLE_STORE_SECOND_BYTES) return false;
  out->key = GetKey(data);
  out->tableAuxMove = GetMove(data + S2::TABLE_AUX_MOVE);
  out->first = GetU8(data + S2::FIRST);
  out->second = GetU8(data + S2::SECOND);
  return true;
}

bool DecodeTableProbe(const uint8_t* data, int32_t length, TableProbeMessage* out) {
  if (length < TABLE_PROBE_BYTES) return false;
  out->key = GetKey(data);
  out->probeId = GetI32(data + P::PROBE_ID);
  return true;
}

bool DecodeTableAnswer(const uint8_t* data, int32_t length, TableAnswerMessage* out) {
  if (length < TABLE_ANSWER_BYTES) return false;
  out->key = GetKey(data);
  out->probeId = GetI32(data + A::PROBE_ID);
  out->tableMove = GetMove(data + A::TABLE_MOVE);
  out->tableAuxMove = GetMove(data + A::TABLE_AUX_MOVE);
  out->tableScore = GetI16(data + A::TABLE_SCORE);
  out->tableDepth = GetI16(data + A::TABLE_DEPTH);
  out->tableAux = GetI16(data + A::TABLE_AUX);
  out->tableBound = GetU8(data + A::TABLE_BOUND);
  out->tableAuxBound = GetU8(data + A::TABLE_AUX_BOUND);
  return true;
}

}  // namespace quorvane
