/*
 * Checks the integer writers and readers of the codec against byte strings spelled out by hand.
 * Each table row holds a writer, a reader and the expected bytes, and one loop runs every row in
 * both directions, so an error that writer and reader share still shows. A second test makes the
 * compiler itself do a round trip.
 */
#include "frame/byte_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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
  // Worked example: -15000 is 65536 - 15000 = 50536 = 0xC568 in 16 bits, stored as 68 C5.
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
  };
  for (const Case& c : cases) {
    // One guard byte behind the value: a writer that goes too far changes its 0xAA.
    std::vector<uint8_t> buffer(c.size + 1, 0xAA);
    c.put(buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), c.bytes) << c.name;
    EXPECT_EQ(buffer[c.size], 0xAA) << c.name;
    // Exactly sized, so a memory checker can report a reader that goes too far.
    std::vector<uint8_t> exact = c.bytes;
    EXPECT_TRUE(c.get(exact.data())) << c.name;
  }
}

TEST(CodecBytes, UsableInConstantExpressions) {
  // Being constexpr, this has to be evaluated while compiling, or the build fails.
  constexpr uint64_t ROUND_TRIP = [] {
    uint8_t b[8] = {};
    PutU64(b, 0x0123456789ABCDEFull);
    return GetU64(b);
  }();
  static_assert(ROUND_TRIP == 0x0123456789ABCDEFull);
  SUCCEED();
}

}  // namespace
}  // namespace quorvane
