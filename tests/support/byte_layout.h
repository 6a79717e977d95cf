#pragma once
// Expected byte layouts of encoded records, written as rows of (field, offset, bytes).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "position/move.h"

namespace quorvane::layout {

struct Row {
  const char* field;
  int offset;
  std::vector<uint8_t> bytes;
};

// Each row's bytes at its offset; every byte no row covers is 0.
inline void ExpectImage(const uint8_t* image, int length, const std::vector<Row>& rows) {
  std::vector<bool> covered(length, false);
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
      EXPECT_EQ(image[r.offset + i], r.bytes[i]) << r.field << " byte " << i;
      covered[r.offset + i] = true;
    }
  }
  for (int i = 0; i < length; ++i) {
    if (!covered[i]) {
      EXPECT_EQ(image[i], 0) << "unused byte " << i;
    }
  }
}

// A record of `length` bytes holding the rows' bytes, 0 elsewhere.
inline std::vector<uint8_t> ImageFromRows(int length, const std::vector<Row>& rows) {
  std::vector<uint8_t> image(length, 0);
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < r.bytes.size(); ++i) image[r.offset + i] = r.bytes[i];
  }
  return image;
}

// Decodes from a copy of exactly `length` bytes of image, so that a read past them trips ASan.
template <typename T, typename Decode>
bool DecodeExact(const std::vector<uint8_t>& image, int32_t length, Decode decode, T* out) {
  std::vector<uint8_t> exact(image.begin(), image.begin() + length);
  return decode(exact.data(), length, out);
}

constexpr Move M(uint8_t from, uint8_t to, uint16_t flags = 0) { return Move{from, to, flags}; }

}  // namespace quorvane::layout
