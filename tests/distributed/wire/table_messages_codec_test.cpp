/*
 * Checks the byte images of four table messages: store, second store, probe and answer. Each test
 * fills a sample, lists the expected rows and hands both to CheckKind together with the encoder
 * and decoder of that kind. The images all begin with the same eight key bytes and have a fixed
 * size per kind. A payload may be longer than that size but not shorter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/table_messages.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::Row;

constexpr uint64_t KEY = 0x1122334455667788ull;
// The two halves together are the 64-bit key stored low byte first: 0x55667788 comes before
// 0x11223344.
const Row KEY_LOW = {"keyLow", 0, {0x88, 0x77, 0x66, 0x55}};
const Row KEY_HIGH = {"keyHigh", 4, {0x44, 0x33, 0x22, 0x11}};

// Each kind: encode a sample and compare with its rows, decode the rows back and re-encode,
// then refuse every length below the kind's size.
template <typename T, typename Encode, typename Decode>
void CheckKind(const T& sample, int size, const std::vector<Row>& rows, Encode encode,
               Decode decode) {
  std::vector<uint8_t> out(size + 4, 0xAA);
  // A failed ASSERT returns from CheckKind only, so the calling test carries on with whatever
  // follows the call.
  ASSERT_EQ(encode(sample, out.data()), size);
  ExpectImage(out.data(), size, rows);
  EXPECT_EQ(out[size], 0xAA) << "wrote past the payload";

  // Four bytes longer than the kind, so the same image also serves the check that trailing bytes
  // are accepted.
  const std::vector<uint8_t> image = ImageFromRows(size + 4, rows);
  T back;
  ASSERT_TRUE(DecodeExact(image, size, decode, &back));
  std::vector<uint8_t> again(size);
  encode(back, again.data());
  // A field that the decoder skipped or misplaced would show up as a differing byte, provided its
  // sample value differs from what T starts with.
  EXPECT_EQ(again, std::vector<uint8_t>(image.begin(), image.begin() + size));
  EXPECT_TRUE(DecodeExact(image, size + 4, decode, &back)) << "longer payload";
  for (int32_t length = 0; length < size; ++length) {
    EXPECT_FALSE(DecodeExact(image, length, decode, &back)) << "length " << length;
  }
}

TEST(CodecTableMessages, Store) {
  TableStoreMessage m;
  m.key = KEY;
  m.tableMove = Move{0x64, 0x44, 0x80};
  m.tableScore = -300;
  m.tableDepth = -2;
  m.tableBound = 2;
  CheckKind(m, 16,
            {KEY_LOW,
             KEY_HIGH,
             {"tableMove", 8, {0x64, 0x44, 0x80, 0x00}},
             {"tableScore", 12, {0xD4, 0xFE}},
             {"tableDepth", 14, {0xFE}},
             {"tableBound", 15, {0x02}}},
            EncodeTableStore, DecodeTableStore);

  TableStoreMessage back;
  // CheckKind compares bytes only, so this part reads the fields themselves. It shows that the
  // sign survives: D4 FE is 0xFED4, or -300, and the single byte FE is -2.
  const uint8_t bytes[16] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                             0x64, 0x44, 0x80, 0x00, 0xD4, 0xFE, 0xFE, 0x02};
  ASSERT_TRUE(DecodeTableStore(bytes, 16, &back));
  EXPECT_EQ(back.key, KEY);
  EXPECT_EQ(back.tableScore, -300);
  EXPECT_EQ(back.tableDepth, -2);
  EXPECT_EQ(back.tableBound, 2);
}

TEST(CodecTableMessages, StoreSecond) {
  TableStoreSecondMessage m;
  m.key = KEY;
  m.tableAuxMove = Move{0x14, 0x34, 0x80};
  m.first = 7;
  m.second = 9;
  // Fourteen bytes in all: the image ends right after its two single bytes and is not rounded up
  // to a multiple of four.
  CheckKind(m, 14,
            {KEY_LOW,
             KEY_HIGH,
             {"tableAuxMove", 8, {0x14, 0x34, 0x80, 0x00}},
             {"byte 12", 12, {0x07}},
             {"byte 13", 13, {0x09}}},
            EncodeTableStoreSecond, DecodeTableStoreSecond);
}

TEST(CodecTableMessages, Probe) {
  TableProbeMessage m;
  m.key = KEY;
  m.probeId = -5;
  // -5 in 32 bits is 0xFFFFFFFB, so the low byte FB comes first.
  CheckKind(m, 12, {KEY_LOW, KEY_HIGH, {"probeId", 8, {0xFB, 0xFF, 0xFF, 0xFF}}}, EncodeTableProbe,
            DecodeTableProbe);
}

TEST(CodecTableMessages, Answer) {
  TableAnswerMessage m;
  m.key = KEY;
  m.probeId = 12345;
  m.tableMove = Move{0x64, 0x44, 0x80};
  m.tableAuxMove = Move{0x14, 0x34, 0x80};
  m.tableScore = 7100;
  m.tableDepth = -1;
  m.tableAux = 0x0102;
  m.tableBound = 1;
  m.tableAuxBound = 3;
  // Here tableDepth is two bytes wide, so -1 is FF FF, whereas the store message keeps its depth
  // in one byte. The last row ends at byte 28, yet the payload is 32 bytes long and a shorter one
  // is refused.
  CheckKind(m, 32,
            {KEY_LOW,
             KEY_HIGH,
             {"probeId", 8, {0x39, 0x30, 0x00, 0x00}},
             {"tableMove", 12, {0x64, 0x44, 0x80, 0x00}},
             {"tableAuxMove", 16, {0x14, 0x34, 0x80, 0x00}},
             {"tableScore", 20, {0xBC, 0x1B}},
             {"tableDepth", 22, {0xFF, 0xFF}},
             {"tableAux", 24, {0x02, 0x01}},
             {"tableBound", 26, {0x01}},
             {"tableAuxBound", 27, {0x03}}},
            EncodeTableAnswer, DecodeTableAnswer);
}

}  // namespace
}  // namespace quorvane
