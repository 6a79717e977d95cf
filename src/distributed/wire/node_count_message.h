#pragma once
// NODE_COUNT_MESSAGE payload: one unsigned 64-bit node total at offset 0, little-endian. The
// master starts it with its own total; each worker adds its own in place and forwards it.
#include <cstdint>

namespace quorvane {

constexpr int NODE_COUNT_BYTES = 8;

// Writes the total and returns NODE_COUNT_BYTES.
int EncodeNodeCount(uint64_t total, uint8_t* out);

// Fails when length is below NODE_COUNT_BYTES.
bool DecodeNodeCount(const uint8_t* data, int32_t length, uint64_t* total);

// Adds nodes to the total held in a received payload, in place (wrapping modulo 2^64).
// Fails, changing nothing, when length is below NODE_COUNT_BYTES.
bool AddToNodeCount(uint8_t* data, int32_t length, uint64_t nodes);

}  // namespace quorvane
