#pragma once
// Little-endian field access on raw message bytes: the header words and every payload field.
//
// Every message travels as a plain byte image with multi-byte fields in little-endian order and
// signed fields in two's complement. These helpers read and write one field at a given address;
// they never allocate and never look past the bytes of the field they handle. Bounds are the
// caller's business: each decoder checks the payload length once before it reads.
#include <cstdint>

namespace quorvane::codec {

constexpr void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
constexpr uint8_t GetU8(const uint8_t* p) { return p[0]; }

constexpr void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
constexpr uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (uint16_t(p[1]) << 8)); }

constexpr void PutI16(uint8_t* p, int16_t v) { PutU16(p, uint16_t(v)); }
constexpr int16_t GetI16(const uint8_t* p) { return int16_t(GetU16(p)); }

constexpr void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
constexpr uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

constexpr void PutI32(uint8_t* p, int32_t v) { PutU32(p, uint32_t(v)); }
constexpr int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }

constexpr void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
constexpr uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Fills n bytes with 0 (reserved and unspecified bytes of an encoded payload).
constexpr void PutZeros(uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = 0;
}

// Copies n raw bytes (board cells are copied as 16-bit fields, not with this).
constexpr void PutBytes(uint8_t* p, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) p[i] = src[i];
}
constexpr void GetBytes(const uint8_t* p, uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = p[i];
}

}  // namespace quorvane::codec
