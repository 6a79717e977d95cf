#pragma once
// TABLE_SIZE_MESSAGE payload: the number of transposition table entries every process is to
// hold, one unsigned 32-bit number at offset 0, little-endian. The master sends it to every
// worker ahead of the READY_MESSAGE (or NEW_SEARCH_MESSAGE) that follows a change of the size.
#include <cstdint>

namespace quorvane {

constexpr int TABLE_SIZE_BYTES = 4;

// Writes the entry count and returns TABLE_SIZE_BYTES.
int EncodeTableSize(uint32_t entries, uint8_t* out);

// Fails when length is not TABLE_SIZE_BYTES or the count is 0 or above TABLE_MAX_ENTRIES.
bool DecodeTableSize(const uint8_t* data, int32_t length, uint32_t* entries);

}  // namespace quorvane
