/*
 * Converts the node total to and from its 8 payload bytes; the running sum lives in the payload
 * itself, so a receiver can add its share and forward the same buffer.
 */
#include "distributed/wire/node_count_message.h"

#include "frame/byte_codec.h"

namespace quorvane {

int EncodeNodeCount(uint64_t total, uint8_t* out) {
  codec::PutU64(out, total);
  return NODE_COUNT_BYTES;
}

bool DecodeNodeCount(const uint8_t* data, int32_t length, uint64_t* total) {
  if (length < NODE_COUNT_BYTES) return false;
  *total = codec::GetU64(data);
  return true;
}

bool AddToNodeCount(uint8_t* data, int32_t length, uint64_t nodes) {
  if (length < NODE_COUNT_BYTES) return false;
  codec::PutU64(data, codec::GetU64(data) + nodes);
  return true;
}

}  // namespace quorvane
