#pragma once
// TABLE_STORES_MESSAGE payload: several table stores in one message, for sharing table entries
// where every message costs tens of microseconds (a cluster, TCP). A count, then that many
// records, each laid out exactly as a TABLE_STORE_MESSAGE payload (table_messages.h).
//
// Little-endian at the offsets of table_stores_layout.
#include <cstdint>

#include "distributed/wire/table_messages.h"

namespace quorvane {

constexpr int32_t TABLE_STORES_MAX = 32;

namespace table_stores_layout {
constexpr int COUNT = 0;
constexpr int RECORDS = 4;  // record k at RECORDS + k * TABLE_STORE_BYTES
}  // namespace table_stores_layout

constexpr int32_t TableStoresBytes(int32_t count) {
  return table_stores_layout::RECORDS + count * TABLE_STORE_BYTES;
}
constexpr int32_t TABLE_STORES_MAX_BYTES = TableStoresBytes(TABLE_STORES_MAX);

// Writes record `index` (below TABLE_STORES_MAX) of a payload at out.
void EncodeTableStoresRecord(const TableStoreMessage& store, int32_t index, uint8_t* out);
// Writes the count and returns the payload's length.
int32_t EncodeTableStoresCount(int32_t count, uint8_t* out);

// The count of a payload, when it is 1 to TABLE_STORES_MAX and its records fit in `length`.
bool DecodeTableStoresCount(const uint8_t* data, int32_t length, int32_t* count);
// Record `index` of a payload whose count was decoded.
bool DecodeTableStoresRecord(const uint8_t* data, int32_t index, TableStoreMessage* out);

}  // namespace quorvane
