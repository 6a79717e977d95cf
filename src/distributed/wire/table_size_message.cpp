/*
 * Writes and reads the table's entry count, checking a received count against the table's limit.
 */
#include "distributed/wire/table_size_message.h"

#include "frame/byte_codec.h"
#include "search/transposition_table.h"

namespace quorvane {

int EncodeTableSize(uint32_t entries, uint8_t* out) {
  codec::PutU32(out, entries);
  return TABLE_SIZE_BYTES;
}

bool DecodeTableSize(const uint8_t* data, int32_t length, uint32_t* entries) {
  if (length != TABLE_SIZE_BYTES) return false;
  const uint32_t count = codec::GetU32(data);
  // The caller's value is assigned only after this check, so a rejected count leaves it unchanged.
  if (count == 0 || count > TABLE_MAX_ENTRIES) return false;
  *entries = count;
  return true;
}

}  // namespace quorvane
