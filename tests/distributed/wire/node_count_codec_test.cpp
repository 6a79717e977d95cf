/*
 * Pins the eight-byte payload of a node total: writing it, reading it back and adding to it in
 * place. The expected bytes are spelled out by hand, so the byte order is checked independently of
 * the decoder. Payloads shorter than eight bytes must be refused with both the payload and the
 * caller's output left untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/node_count_message.h"

namespace quorvane {
namespace {

TEST(CodecNodeCount, TotalIsLittleEndian) {
  struct Case {
    uint64_t total;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x0102030405060708ull, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t out[9];
    // Guard byte just past the payload; an encoder that wrote a ninth byte would change it.
    out[8] = 0xAA;
    ASSERT_EQ(EncodeNodeCount(c.total, out), 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), c.bytes) << c.total;
    EXPECT_EQ(out[8], 0xAA);
    uint64_t back = 0;
    EXPECT_TRUE(DecodeNodeCount(c.bytes.data(), 8, &back));
    EXPECT_EQ(back, c.total);
  }
}

TEST(CodecNodeCount, AddsInPlace) {
  struct Case {
    uint64_t start;
    uint64_t add;
    uint64_t total;
  };
  // The second case carries out of the low four bytes, which a 32-bit addition would lose. The
  // third wraps modulo 2^64: (2^64 - 1) + 2 gives 1.
  const Case cases[] = {
      {1000, 234, 1234},
      {0xFFFFFFFFull, 1, 0x100000000ull},
      {~0ull, 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload(8);
    EncodeNodeCount(c.start, payload.data());
    ASSERT_TRUE(AddToNodeCount(payload.data(), 8, c.add));
    uint64_t total = 0;
    ASSERT_TRUE(DecodeNodeCount(payload.data(), 8, &total));
    EXPECT_EQ(total, c.total);
  }
}

TEST(CodecNodeCount, ShortPayloadsRefused) {
  for (int32_t length = 0; length < 8; ++length) {
    std::vector<uint8_t> payload(length, 0x11);  // exact size: a read past it trips ASan
    uint64_t total = 77;
    EXPECT_FALSE(DecodeNodeCount(payload.data(), length, &total)) << length;
    EXPECT_EQ(total, 77u);
    EXPECT_FALSE(AddToNodeCount(payload.data(), length, 5)) << length;
    EXPECT_EQ(payload, std::vector<uint8_t>(length, 0x11));
  }
}

}  // namespace
}  // namespace quorvane
