/*
 * Checks the byte layout of the bound update in both directions against one hand-written table of
 * rows, so an error shared by encoder and decoder cannot hide. The encoder must produce these
 * bytes and the decoder must read them back, while short payloads and values too wide for a score
 * are refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/bound_message.h"
#include "frame/message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::Row;

// Fields are little-endian: -100 is 0xFFFFFF9C, so its bytes are 9C FF FF FF.
const std::vector<Row> ROWS = {
    {"workId", 0, {0x44, 0x33, 0x22, 0x11}},
    {"searchId", 4, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"nwAlpha", 8, {0x9C, 0xFF, 0xFF, 0xFF}},
};

TEST(CodecBoundUpdate, TagAndEveryFieldAtItsOffset) {
  EXPECT_EQ(BOUND_MESSAGE, 0x14000);
  BoundUpdate u;
  u.workId = 0x11223344;
  u.searchId = -2;
  u.nwAlpha = -100;
  uint8_t out[BOUND_BYTES + 1];
  out[BOUND_BYTES] = 0xAA;
  ASSERT_EQ(EncodeBoundUpdate(u, out), 12);
  ExpectImage(out, BOUND_BYTES, ROWS);
  EXPECT_EQ(out[BOUND_BYTES], 0xAA) << "wrote past the payload";

  BoundUpdate back;
  ASSERT_TRUE(DecodeExact(ImageFromRows(12, ROWS), 12, DecodeBoundUpdate, &back));
  EXPECT_EQ(back.workId, 0x11223344);
  EXPECT_EQ(back.searchId, -2);
  EXPECT_EQ(back.nwAlpha, -100);
}

TEST(CodecBoundUpdate, ShortPayloadsAndBoundsOutsideAScoreRefused) {
  const std::vector<uint8_t> image = ImageFromRows(12, ROWS);
  for (int32_t length = 0; length < 12; ++length) {
    BoundUpdate back;
    EXPECT_FALSE(DecodeExact(image, length, DecodeBoundUpdate, &back)) << length;
  }
  // The nearest values outside 16 signed bits: 00 80 00 00 is 32768, one above the largest, and FF
  // 7F FF FF is -32769, one below the smallest.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00},
                                            std::vector<uint8_t>{0xFF, 0x7F, 0xFF, 0xFF}}) {
    std::vector<uint8_t> bad = image;
    std::copy(bytes.begin(), bytes.end(), bad.begin() + bound_layout::NW_ALPHA);
    BoundUpdate back;
    EXPECT_FALSE(DecodeExact(bad, 12, DecodeBoundUpdate, &back));
  }
}

}  // namespace
}  // namespace quorvane
