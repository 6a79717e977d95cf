/*
 * Checks the payload that packs several table stores: a four-byte count followed by at most 32
 * records of 16 bytes. Records are written by index and the count separately, and writing the
 * count returns the length of the whole payload. Reading starts with the count, which is checked
 * against the payload length, and then takes records by index.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/table_stores_message.h"
#include "frame/message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::ExpectImage;
using layout::Row;

// Key, score and depth vary with k, so a record taken from the wrong index is noticed: k = 2 gives
// score -5 and depth 6.
TableStoreMessage Sample(int k) {
  TableStoreMessage m;
  m.key = 0x1122334455667788ull + uint64_t(k);
  m.tableMove = Move{0x64, 0x44, MOVE_PAWN};
  m.tableScore = int16_t(-3 - k);
  m.tableDepth = int8_t(4 + k);
  m.tableBound = 2;
  return m;
}

TEST(CodecTableStores, CountThenRecordsLaidOutAsSingleStores) {
  EXPECT_EQ(TABLE_STORES_MESSAGE, 0x15000);
  EXPECT_EQ(TABLE_STORES_MAX_BYTES, 4 + 32 * 16);
  std::vector<uint8_t> out(TABLE_STORES_MAX_BYTES + 1, 0xAA);
  for (int k = 0; k < 3; ++k) EncodeTableStoresRecord(Sample(k), k, out.data());
  // 4 + 3 * 16 = 52.
  ASSERT_EQ(EncodeTableStoresCount(3, out.data()), 52);
  ExpectImage(out.data(), 4, {Row{"count", 0, {0x03, 0x00, 0x00, 0x00}}});
  for (int k = 0; k < 3; ++k) {
    uint8_t single[TABLE_STORE_BYTES];
    EncodeTableStore(Sample(k), single);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4 + 16 * k, out.begin() + 20 + 16 * k),
              std::vector<uint8_t>(single, single + TABLE_STORE_BYTES))
        << "record " << k;
  }
  EXPECT_EQ(out[52], 0xAA) << "wrote past the records";

  int32_t count = 0;
  ASSERT_TRUE(DecodeTableStoresCount(out.data(), 52, &count));
  EXPECT_EQ(count, 3);
  TableStoreMessage back;
  ASSERT_TRUE(DecodeTableStoresRecord(out.data(), 2, &back));
  EXPECT_EQ(back.key, Sample(2).key);
  EXPECT_EQ(back.tableScore, -5);
  EXPECT_EQ(back.tableDepth, 6);
}

TEST(CodecTableStores, CountsOutsideTheRangeOrBeyondThePayloadRefused) {
  std::vector<uint8_t> out(TABLE_STORES_MAX_BYTES + 16, 0);
  int32_t count = 0;
  struct Case {
    int32_t written, length;
    bool ok;
  };
  // For 33 records the length offered, 516 + 16 = 532, is exactly what they would need, so only
  // the limit of 32 can refuse them.
  for (const Case& c : {Case{3, 52, true}, Case{3, 51, false}, Case{0, 4, false},
                        Case{-1, 100, false}, Case{32, TABLE_STORES_MAX_BYTES, true},
                        Case{33, TABLE_STORES_MAX_BYTES + 16, false}, Case{1, 3, false}}) {
    // Relies on out-of-range counts being written too; otherwise the 32 of the case before would
    // still be there when 33 is tested.
    EncodeTableStoresCount(c.written, out.data());
    EXPECT_EQ(DecodeTableStoresCount(out.data(), c.length, &count), c.ok)
        << c.written << " records in " << c.length << " bytes";
  }
}

}  // namespace
}  // namespace quorvane
