/*
 * Converts the four table messages between structs and byte payloads with fixed offsets. Each
 * encoder has a decoder that reads the same offsets, so a layout change must be made in both and
 * in the size constant. Encoders need a buffer of at least the size they return. Decoders test the
 * length before the first read and leave the output untouched when they fail.
 */
#include "distributed/table_messages.h"

#include "distributed/byte_codec.h"

namespace quorvane {

using namespace codec;

namespace {

// For example, key 0x1122334455667788 puts 0x55667788 at offset 0 and 0x11223344 at offset 4.
void PutKey(uint8_t* out, uint64_t key) {
  PutU32(out + 0, uint32_t(key));
  PutU32(out + 4, uint32_t(key >> 32));
}

uint64_t GetKey(const uint8_t* data) {
  // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t(GetU32(data + 0)) | (uint64_t(GetU32(data + 4)) << 32);
}

}  // namespace

int EncodeTableStore(const TableStoreMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutMove(out + 8, m.tableMove);
  PutI16(out + 12, m.tableScore);
  // A negative depth travels as its two's complement byte: -2 becomes 254, and the decoder's
  // int8_t cast turns it back into -2.
  PutU8(out + 14, uint8_t(m.tableDepth));
  PutU8(out + 15, m.tableBound);
  return TABLE_STORE_BYTES;
}

int EncodeTableStoreSecond(const TableStoreSecondMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutMove(out + 8, m.tableAuxMove);
  PutU8(out + 12, m.first);
  PutU8(out + 13, m.second);
  return TABLE_STORE_SECOND_BYTES;
}

int EncodeTableProbe(const TableProbeMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutI32(out + 8, m.probeId);
  return TABLE_PROBE_BYTES;
}

int EncodeTableAnswer(const TableAnswerMessage& m, uint8_t* out) {
  PutKey(out, m.key);
  PutI32(out + 8, m.probeId);
  PutMove(out + 12, m.tableMove);
  PutMove(out + 16, m.tableAuxMove);
  PutI16(out + 20, m.tableScore);
  // Depth has two bytes here, unlike the single byte of a store.
  PutI16(out + 22, m.tableDepth);
  PutI16(out + 24, m.tableAux);
  PutU8(out + 26, m.tableBound);
  PutU8(out + 27, m.tableAuxBound);
  // Fills the tail so that all 32 bytes sent have a defined value; the decoder requires them but
  // does not read them.
  PutZeros(out + 28, 4);
  return TABLE_ANSWER_BYTES;
}

bool DecodeTableStore(const uint8_t* data, int32_t length, TableStoreMessage* out) {
  if (length < TABLE_STORE_BYTES) return false;
  out->key = GetKey(data);
  out->tableMove = GetMove(data + 8);
  out->tableScore = GetI16(data + 12);
  out->tableDepth = int8_t(GetU8(data + 14));
  out->tableBound = GetU8(data + 15);
  return true;
}

bool DecodeTableStoreSecond(const uint8_t* data, int32_t length, TableStoreSecondMessage* out) {
  if (length < TABLE_STORE_SECOND_BYTES) return false;
  out->key = GetKey(data);
  out->tableAuxMove = GetMove(data + 8);
  out->first = GetU8(data + 12);
  out->second = GetU8(data + 13);
  return true;
}

bool DecodeTableProbe(const uint8_t* data, int32_t length, TableProbeMessage* out) {
  if (length < TABLE_PROBE_BYTES) return false;
  out->key = GetKey(data);
  // The owner copies this number into its answer, which is how the asker finds the waiting node
  // again.
  out->probeId = GetI32(data + 8);
  return true;
}

bool DecodeTableAnswer(const uint8_t* data, int32_t length, TableAnswerMessage* out) {
  if (length < TABLE_ANSWER_BYTES) return false;
  out->key = GetKey(data);
  out->probeId = GetI32(data + 8);
  out->tableMove = GetMove(data + 12);
  out->tableAuxMove = GetMove(data + 16);
  out->tableScore = GetI16(data + 20);
  out->tableDepth = GetI16(data + 22);
  out->tableAux = GetI16(data + 24);
  out->tableBound = GetU8(data + 26);
  out->tableAuxBound = GetU8(data + 27);
  return true;
}

}  // namespace quorvane
