/*
 * Packs a refusal into its fixed-size payload and unpacks it again. Both directions take their
 * offsets from work_refused_layout, so writer and reader move together. Decoding checks the length
 * before it touches out, and ignores surplus bytes.
 */
#include "distributed/wire/work_refused_message.h"

#include "frame/byte_codec.h"

namespace quorvane {

using namespace codec;
namespace L = work_refused_layout;

int EncodeWorkRefusal(const WorkRefusal& r, uint8_t* out) {
  PutI32(out + L::WORK_ID, r.workId);
  PutU32(out + L::FATHER_HANDLE, r.fatherHandle);
  PutI32(out + L::CHILD_INDEX, r.childIndex);
  PutI32(out + L::SEARCH_ID, r.searchId);
  return WORK_REFUSED_BYTES;
}

bool DecodeWorkRefusal(const uint8_t* data, int32_t length, WorkRefusal* out) {
  if (length < WORK_REFUSED_BYTES) return false;
  out->workId = GetI32(data + L::WORK_ID);
  out->fatherHandle = GetU32(data + L::FATHER_HANDLE);
  out->childIndex = GetI32(data + L::CHILD_INDEX);
  out->searchId = GetI32(data + L::SEARCH_ID);
  return true;
}

}  // namespace quorvane
