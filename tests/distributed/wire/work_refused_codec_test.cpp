/*
 * Pins the 16-byte payload with which work is refused: four fields of four bytes each, with no
 * variable part. The same rows serve as expected output for the encoder and as input for the
 * decoder. Lengths from 0 to 15 must be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/work_refused_message.h"
#include "frame/message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::Row;

// The rows fill the payload without gaps; searchId is signed, so -2 is 0xFFFFFFFE and begins with
// FE.
const std::vector<Row> ROWS = {
    {"workId", 0, {0x44, 0x33, 0x22, 0x11}},
    {"fatherHandle", 4, {0xEF, 0xBE, 0xAD, 0xDE}},
    {"childIndex", 8, {0x05, 0x00, 0x00, 0x00}},
    {"searchId", 12, {0xFE, 0xFF, 0xFF, 0xFF}},
};

WorkRefusal Sample() {
  WorkRefusal r;
  r.workId = 0x11223344;
  r.fatherHandle = 0xDEADBEEF;
  r.childIndex = 5;
  r.searchId = -2;
  return r;
}

TEST(CodecWorkRefusal, TagAndEveryFieldAtItsOffset) {
  // Compared with a literal, so a renumbered tag fails here.
  EXPECT_EQ(WORK_REFUSED_MESSAGE, 0x13000);
  uint8_t out[WORK_REFUSED_BYTES + 1];
  out[WORK_REFUSED_BYTES] = 0xAA;
  ASSERT_EQ(EncodeWorkRefusal(Sample(), out), 16);
  ExpectImage(out, WORK_REFUSED_BYTES, ROWS);
  EXPECT_EQ(out[WORK_REFUSED_BYTES], 0xAA) << "wrote past the payload";

  WorkRefusal back;
  ASSERT_TRUE(DecodeExact(ImageFromRows(16, ROWS), 16, DecodeWorkRefusal, &back));
  EXPECT_EQ(back.workId, 0x11223344);
  EXPECT_EQ(back.fatherHandle, 0xDEADBEEFu);
  EXPECT_EQ(back.childIndex, 5);
  EXPECT_EQ(back.searchId, -2);
}

TEST(CodecWorkRefusal, ShortPayloadsRefused) {
  // The bytes are valid throughout, so the length is the only reason to refuse.
  const std::vector<uint8_t> image = ImageFromRows(16, ROWS);
  for (int32_t length = 0; length < 16; ++length) {
    WorkRefusal back;
    EXPECT_FALSE(DecodeExact(image, length, DecodeWorkRefusal, &back)) << length;
  }
}

}  // namespace
}  // namespace quorvane
