/*
 * Checks the byte image of a WorkMessage, which describes a father node and the path of moves
 * leading to the work. Hand-written rows at fixed offsets are compared with the encoder's output
 * and also fed to the decoder, whose result is encoded again. The path sits behind the fixed
 * fields, so lastPathIndex decides the length, and both sides must bound it before they touch the
 * path. The encoder answers a bad index with length 0, the decoder with false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/work_message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::M;
using layout::Row;

WorkMessage SampleWork() {
  WorkMessage w;
  w.workId = 0x11223344;
  w.fatherPly = 3;
  w.fatherDepth = 7;
  w.fatherNullDepth = 4;
  w.fatherAlpha = -20;
  w.fatherBeta = 35;
  w.fatherNwAlpha = 10;
  w.fatherNwBeta = 11;
  w.fatherBestScore = -15000;
  w.fatherState = 2;
  // An index, not a count: 3 means that path[0] to path[3] are sent, four moves in all.
  w.lastPathIndex = 3;
  w.childIndex = 5;
  w.baseSearchId = 0x7F6E5D4C;
  w.fatherNodeType = 3;
  w.fatherCarryA = -2;
  w.fatherCarryB = 0x01020304;
  w.searchTag = 17;
  w.searchId = 42;
  w.fatherFlags = 0x40;
  w.fatherParentFlags = 1;
  w.fatherExtraB = 0x0A0B0C0D;
  w.fatherExtraA = 0x7F000001;
  w.fatherTableAuxMove = M(0x64, 0x44, 0x0080);
  w.fatherCurrentMove = M(0x14, 0x04, 0x00C5);
  w.fatherHandle = 0xDEADBEEF;
  w.path[0] = M(0x64, 0x44, 0x80);    // e2e4
  w.path[1] = M(0x14, 0x34, 0x80);    // e7e5
  w.path[2] = M(0x76, 0x55);          // g1f3
  w.path[3] = M(0x01, 0x22);          // b8c6
  w.path[4] = M(0x11, 0x11, 0x1111);  // beyond the path: never written
  return w;
}

// Signed fields are stored in two's complement, low byte first: fatherBestScore -15000 is 0xC568,
// hence 68 C5. fatherNodeType takes one byte at 36, and the next field starts at 40.
const std::vector<Row> SAMPLE_ROWS = {
    {"workId", 0, {0x44, 0x33, 0x22, 0x11}},
    {"fatherPly", 4, {0x03, 0x00}},
    {"fatherDepth", 6, {0x07, 0x00}},
    {"fatherNullDepth", 8, {0x04, 0x00}},
    {"fatherAlpha", 10, {0xEC, 0xFF}},
    {"fatherBeta", 12, {0x23, 0x00}},
    {"fatherNwAlpha", 14, {0x0A, 0x00}},
    {"fatherNwBeta", 16, {0x0B, 0x00}},
    {"fatherBestScore", 18, {0x68, 0xC5}},
    {"fatherState", 20, {0x02, 0x00, 0x00, 0x00}},
    {"lastPathIndex", 24, {0x03, 0x00, 0x00, 0x00}},
    {"childIndex", 28, {0x05, 0x00, 0x00, 0x00}},
    {"baseSearchId", 32, {0x4C, 0x5D, 0x6E, 0x7F}},
    {"fatherNodeType", 36, {0x03}},
    {"fatherCarryA", 40, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"fatherCarryB", 44, {0x04, 0x03, 0x02, 0x01}},
    {"searchTag", 48, {0x11, 0x00, 0x00, 0x00}},
    {"searchId", 52, {0x2A, 0x00, 0x00, 0x00}},
    {"fatherFlags", 56, {0x40, 0x00, 0x00, 0x00}},
    {"fatherParentFlags", 60, {0x01, 0x00, 0x00, 0x00}},
    {"fatherExtraB", 64, {0x0D, 0x0C, 0x0B, 0x0A}},
    {"fatherExtraA", 68, {0x01, 0x00, 0x00, 0x7F}},
    {"fatherTableAuxMove", 72, {0x64, 0x44, 0x80, 0x00}},
    {"fatherCurrentMove", 76, {0x14, 0x04, 0xC5, 0x00}},
    {"fatherHandle", 80, {0xEF, 0xBE, 0xAD, 0xDE}},
    {"path[0]", 84, {0x64, 0x44, 0x80, 0x00}},
    {"path[1]", 88, {0x14, 0x34, 0x80, 0x00}},
    {"path[2]", 92, {0x76, 0x55, 0x00, 0x00}},
    {"path[3]", 96, {0x01, 0x22, 0x00, 0x00}},
};
// The last move ends at byte 84 + 4 * 4 = 100; the encoder's length includes eight bytes more,
// which the decoder can do without.
constexpr int SAMPLE_LENGTH = 108;  // 4 * (3 + 24)

TEST(CodecWorkMessage, EncodesEveryFieldAtItsOffset) {
  uint8_t out[WORK_MAX_BYTES + 16];
  for (uint8_t& b : out) b = 0xAA;
  ASSERT_EQ(EncodeWorkMessage(SampleWork(), out), SAMPLE_LENGTH);
  ExpectImage(out, SAMPLE_LENGTH, SAMPLE_ROWS);
  EXPECT_EQ(out[SAMPLE_LENGTH], 0xAA) << "wrote past the payload";
}

TEST(CodecWorkMessage, DecodesHandBuiltBytes) {
  const std::vector<uint8_t> image = ImageFromRows(SAMPLE_LENGTH, SAMPLE_ROWS);
  WorkMessage w;
  ASSERT_TRUE(DecodeExact(image, SAMPLE_LENGTH, DecodeWorkMessage, &w));
  EXPECT_EQ(w.workId, 0x11223344);
  EXPECT_EQ(w.fatherAlpha, -20);
  EXPECT_EQ(w.fatherBestScore, -15000);
  EXPECT_EQ(w.fatherCarryA, -2);
  EXPECT_EQ(w.fatherHandle, 0xDEADBEEFu);
  EXPECT_EQ(w.lastPathIndex, 3);
  EXPECT_EQ(w.baseSearchId, 0x7F6E5D4C);
  EXPECT_EQ(w.path[3].from, 0x01);
  EXPECT_EQ(w.path[3].to, 0x22);
  // Every field the encoder writes is read back.
  uint8_t again[WORK_MAX_BYTES];
  // A field that the decoder missed would be encoded from its initial value and would differ from
  // the image, unless that value happens to match.
  ASSERT_EQ(EncodeWorkMessage(w, again), SAMPLE_LENGTH);
  EXPECT_EQ(std::vector<uint8_t>(again, again + SAMPLE_LENGTH), image);
}

TEST(CodecWorkMessage, LengthFollowsThePath) {
  struct Case {
    int32_t lastPathIndex;
    int length;
  };
  // The length is 4 * (lastPathIndex + 24): 96 for a path of one move and 292 for index 49, the
  // largest one accepted.
  for (const Case& c : {Case{0, 96}, Case{1, 100}, Case{47, 284}, Case{49, 292}}) {
    WorkMessage w = SampleWork();
    w.lastPathIndex = c.lastPathIndex;
    uint8_t out[WORK_MAX_BYTES];
    EXPECT_EQ(EncodeWorkMessage(w, out), c.length) << c.lastPathIndex;
    WorkMessage back;
    EXPECT_TRUE(DecodeWorkMessage(out, c.length, &back)) << c.lastPathIndex;
    EXPECT_EQ(back.lastPathIndex, c.lastPathIndex);
  }
}

TEST(CodecWorkMessage, EncoderRefusesPathsThatDoNotFit) {
  // 50 is the first index past the end, since the path holds at most 50 moves, 0 to 49.
  for (int32_t lastPathIndex : {-1, 50, 1000}) {
    WorkMessage w = SampleWork();
    w.lastPathIndex = lastPathIndex;
    uint8_t out[WORK_MAX_BYTES];
    for (uint8_t& b : out) b = 0xAA;
    EXPECT_EQ(EncodeWorkMessage(w, out), 0) << lastPathIndex;
    // An untouched first byte shows that the index is checked before any field is written.
    EXPECT_EQ(out[0], 0xAA) << lastPathIndex;
  }
}

TEST(CodecWorkMessage, DecoderRefusesShortPayloadsAndAbsurdPaths) {
  struct Case {
    int32_t lastPathIndex;
    int32_t length;
    bool accepted;
  };
  // The decoder needs 84 bytes plus four for each of lastPathIndex + 1 moves: 88 for index 0, 100
  // for 3, 284 for 49. Index 50 would need 288 and 300 are offered, so the range check refuses it,
  // not the length. Adding one to 0x7FFFFFFF overflows a signed 32-bit value, so the range has to
  // be tested before that sum is formed.
  const Case cases[] = {
      {3, 0, false},    {3, 83, false},   {3, 99, false},  // path cut short
      {3, 100, true},                                      // trailing bytes not needed
      {3, 108, true},   {3, 300, true},                    // longer payloads are fine
      {0, 87, false},   {0, 88, true},    {49, 283, false},         {49, 284, true},
      {-1, 108, false}, {50, 300, false}, {0x7FFFFFFF, 300, false}, {-0x7FFFFFFF - 1, 300, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = ImageFromRows(300, SAMPLE_ROWS);
    const uint32_t index = uint32_t(c.lastPathIndex);
    // lastPathIndex lies at byte 24 and is overwritten directly, because the encoder would refuse
    // the bad values.
    for (int i = 0; i < 4; ++i) image[24 + i] = uint8_t(index >> (8 * i));
    WorkMessage w;
    EXPECT_EQ(DecodeExact(image, c.length, DecodeWorkMessage, &w), c.accepted)
        << "lastPathIndex " << c.lastPathIndex << " length " << c.length;
  }
}

}  // namespace
}  // namespace quorvane
