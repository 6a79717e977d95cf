#include "frame/byte_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/record_codec.h"

namespace quorvane {
namespace {

using namespace codec;

TEST(CodecBytes, ScalarsAreLittleEndianTwosComplement) {
  struct Case {
    const char* name;
    int size;
    void (*put)(uint8_t*);
    bool (*get)(const uint8_t*);
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"u8",
       1,
       [](uint8_t* p) { PutU8(p, 0xAB); },
       [](const uint8_t* p) { return GetU8(p) == 0xAB; },
       {0xAB}},
      {"u16",
       2,
       [](uint8_t* p) { PutU16(p, 0xBEEF); },
       [](const uint8_t* p) { return GetU16(p) == 0xBEEF; },
       {0xEF, 0xBE}},
      {"i16 -15000",
       2,
       [](uint8_t* p) { PutI16(p, -15000); },
       [](const uint8_t* p) { return GetI16(p) == -15000; },
       {0x68, 0xC5}},
      {"i16 min",
       2,
       [](uint8_t* p) { PutI16(p, INT16_MIN); },
       [](const uint8_t* p) { return GetI16(p) == INT16_MIN; },
       {0x00, 0x80}},
      {"u32",
       4,
       [](uint8_t* p) { PutU32(p, 0xDEADBEEFu); },
       [](const uint8_t* p) { return GetU32(p) == 0xDEADBEEFu; },
       {0xEF, 0xBE, 0xAD, 0xDE}},
      {"i32 -1",
       4,
       [](uint8_t* p) { PutI32(p, -1); },
       [](const uint8_t* p) { return GetI32(p) == -1; },
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"i32 min",
       4,
       [](uint8_t* p) { PutI32(p, INT32_MIN); },
       [](const uint8_t* p) { return GetI32(p) == INT32_MIN; },
       {0x00, 0x00, 0x00, 0x80}},
      {"u64",
       8,
       [](uint8_t* p) { PutU64(p, 0x48e427406580b7d9ull); },
       [](const uint8_t* p) { return GetU64(p) == 0x48e427406580b7d9ull; },
       {0xD9, 0xB7, 0x80, 0x65, 0x40, 0x27, 0xE4, 0x48}},
      {"move",
       4,
       [](uint8_t* p) {
         PutMove(p, Move{0x14, 0x04, 0x00C5});
       },
       [](const uint8_t* p) {
         const Move m = GetMove(p);
         return m.from == 0x14 && m.to == 0x04 && m.flags == 0x00C5;
       },
       {0x14, 0x04, 0xC5, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(c.size + 1, 0xAA);
    c.put(buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), c.bytes) << c.name;
    EXPECT_EQ(buffer[c.size], 0xAA) << c.name;
    std::vector<uint8_t> exact = c.bytes;
    EXPECT_TRUE(c.get(exact.data())) << c.name;
  }
}

TEST(CodecBytes, HistoryEntryWithReservedBytesZero) {
  HistoryEntry e{};
  e.move = Move{0x64, 0x44, 0x0080};
  e.reserved = 0x12345678;
  e.hashKey = 0x0102030405060708ull;
  e.capturedPiece = -2;
  e.sideToMove = 1;
  e.castlingRights = 9;
  e.enPassantFile = 'd';
  e.reserved2[0] = e.reserved2[1] = e.reserved2[2] = 0x77;
  const std::vector<uint8_t> bytes = {0x64, 0x44, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                      0xFE, 0xFF, 0x01, 0x09, 0x64, 0x00, 0x00, 0x00};
  std::vector<uint8_t> out(25, 0xAA);
  PutHistoryEntry(out.data(), e);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 24), bytes);
  EXPECT_EQ(out[24], 0xAA);

  std::vector<uint8_t> image = bytes;
  for (int i : {4, 5, 6, 7, 21, 22, 23}) image[i] = 0x99;  // whatever a sender left there
  const HistoryEntry back = GetHistoryEntry(image.data());
  EXPECT_EQ(back.move.from, 0x64);
  EXPECT_EQ(back.move.flags, 0x0080);
  EXPECT_EQ(back.hashKey, 0x0102030405060708ull);
  EXPECT_EQ(back.capturedPiece, -2);
  EXPECT_EQ(back.sideToMove, 1);
  EXPECT_EQ(back.castlingRights, 9);
  EXPECT_EQ(back.enPassantFile, 'd');
  EXPECT_EQ(back.reserved, 0u);
  EXPECT_EQ(back.reserved2[0] | back.reserved2[1] | back.reserved2[2], 0);
}

TEST(CodecBytes, UsableInConstantExpressions) {
  constexpr uint64_t kRoundTrip = [] {
    uint8_t b[8] = {};
    PutU64(b, 0x0123456789ABCDEFull);
    return GetU64(b);
  }();
  static_assert(kRoundTrip == 0x0123456789ABCDEFull);
  SUCCEED();
}

}  // namespace
}  // namespace quorvane
