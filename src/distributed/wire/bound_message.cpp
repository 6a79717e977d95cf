/*
 * Carries a raised father bound between processes as three 32-bit words, checking it before out is
 * touched.
 */
#include "distributed/wire/bound_message.h"

#include "frame/byte_codec.h"

namespace quorvane {

using namespace codec;
namespace L = bound_layout;

int EncodeBoundUpdate(const BoundUpdate& u, uint8_t* out) {
  PutI32(out + L::WORK_ID, u.workId);
  PutI32(out + L::SEARCH_ID, u.searchId);
  PutI32(out + L::NW_ALPHA, u.nwAlpha);
  return BOUND_BYTES;
}

bool DecodeBoundUpdate(const uint8_t* data, int32_t length, BoundUpdate* out) {
  if (length < BOUND_BYTES) return false;
  const int32_t nwAlpha = GetI32(data + L::NW_ALPHA);
  // The word is wider than a score: 40000 would narrow to -25536, so it is refused while still 32
  // bits.
  if (nwAlpha < INT16_MIN || nwAlpha > INT16_MAX) return false;
  out->workId = GetI32(data + L::WORK_ID);
  out->searchId = GetI32(data + L::SEARCH_ID);
  out->nwAlpha = int16_t(nwAlpha);
  return true;
}

}  // namespace quorvane
