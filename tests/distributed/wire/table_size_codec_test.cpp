/*
 * Pins the four-byte payload that carries a table's entry count, and the range its decoder
 * accepts, from 1 to TABLE_MAX_ENTRIES. The length must be exactly four, so a longer payload is
 * refused as well as a shorter one. A refusal leaves the caller's value unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/table_size_message.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

TEST(CodecTableSize, EntryCountIsLittleEndian) {
  struct Case {
    uint32_t entries;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {1, {0x01, 0, 0, 0}},
      {TABLE_ENTRIES, {0x00, 0x73, 0x55, 0x00}},      // 5,600,000 = 0x557300
      {TABLE_MAX_ENTRIES, {0x00, 0x00, 0xD0, 0x07}},  // 131,072,000 = 0x7D00000
  };
  for (const Case& c : cases) {
    uint8_t out[5];
    out[4] = 0xAA;
    ASSERT_EQ(EncodeTableSize(c.entries, out), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), c.bytes) << c.entries;
    EXPECT_EQ(out[4], 0xAA);
    uint32_t back = 0;
    EXPECT_TRUE(DecodeTableSize(c.bytes.data(), 4, &back));
    EXPECT_EQ(back, c.entries);
  }
}

TEST(CodecTableSize, BadPayloadsRefused) {
  struct Case {
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {{}},
      {{1}},
      {{1, 0, 0}},
      {{1, 0, 0, 0, 0}},           // wrong lengths
      {{0, 0, 0, 0}},              // no table
      {{0x01, 0x00, 0xD0, 0x07}},  // one entry beyond the largest size
      {{0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint32_t entries = 77;
    // For the empty case data() may be null, so the decoder has to test the length before it reads
    // a byte.
    EXPECT_FALSE(DecodeTableSize(c.bytes.data(), int32_t(c.bytes.size()), &entries))
        << c.bytes.size();
    EXPECT_EQ(entries, 77u);
  }
}

}  // namespace
}  // namespace quorvane
