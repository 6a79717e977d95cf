/*
 * Packs several table stores behind one count, reusing the single-store codec for each record.
 * Records and count are written independently, so a sender can fill slots first and set the count
 * last.
 */
#include "distributed/wire/table_stores_message.h"

#include "frame/byte_codec.h"

namespace quorvane {

using namespace codec;
namespace L = table_stores_layout;

void EncodeTableStoresRecord(const TableStoreMessage& store, int32_t index, uint8_t* out) {
  EncodeTableStore(store, out + L::RECORDS + index * TABLE_STORE_BYTES);
}

int32_t EncodeTableStoresCount(int32_t count, uint8_t* out) {
  PutI32(out + L::COUNT, count);
  return TableStoresBytes(count);
}

bool DecodeTableStoresCount(const uint8_t* data, int32_t length, int32_t* count) {
  if (length < L::RECORDS) return false;
  const int32_t n = GetI32(data + L::COUNT);
  // The range is tested before the size is computed, so a huge count cannot overflow the
  // multiplication. Two records need 4 + 32 = 36 bytes.
  if (n < 1 || n > TABLE_STORES_MAX || length < TableStoresBytes(n)) return false;
  *count = n;
  return true;
}

bool DecodeTableStoresRecord(const uint8_t* data, int32_t index, TableStoreMessage* out) {
  return DecodeTableStore(data + L::RECORDS + index * TABLE_STORE_BYTES, TABLE_STORE_BYTES, out);
}

}  // namespace quorvane
