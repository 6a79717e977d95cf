// The byte images of Move and HistoryEntry that travel inside payloads.
#include "distributed/wire/record_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvane {
namespace {

using namespace codec;

TEST(RecordCodec, MoveIsFromToAndLittleEndianFlags) {
  const std::vector<uint8_t> bytes = {0x14, 0x04, 0xC5, 0x00};
  std::vector<uint8_t> buffer(5, 0xAA);
  PutMove(buffer.data(), Move{0x14, 0x04, 0x00C5});
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), bytes);
  EXPECT_EQ(buffer[4], 0xAA);
  // A heap block of exactly four bytes, so a GetMove that read further would leave the allocation,
  // where a memory checker can catch it.
  std::vector<uint8_t> exact = bytes;
  const Move m = GetMove(exact.data());
  EXPECT_TRUE(m.from == 0x14 && m.to == 0x04 && m.flags == 0x00C5);
}

TEST(RecordCodec, HistoryEntryWithReservedBytesZero) {
  HistoryEntry e{};
  e.move = Move{0x64, 0x44, 0x0080};
  // Non-zero reserved fields prove that the encoder writes zeros in their place instead of copying
  // the struct: bytes 4 to 7 and 21 to 23 of the image must be 0.
  e.reserved = 0x12345678;
  e.hashKey = 0x0102030405060708ull;
  e.capturedPiece = -2;
  e.sideToMove = 1;
  e.castlingRights = 9;
  e.enPassantFile = 'd';
  e.reserved2[0] = e.reserved2[1] = e.reserved2[2] = 0x77;
  // capturedPiece takes two bytes at 16, so -2 is 0xFFFE and appears as FE FF; 'd' is 0x64 at byte
  // 20.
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
  // Reserved fields come back as zero, not as the 0x99 bytes put into the image, so a sender's
  // leftovers never reach the entry.
  EXPECT_EQ(back.reserved, 0u);
  EXPECT_EQ(back.reserved2[0] | back.reserved2[1] | back.reserved2[2], 0);
}

}  // namespace
}  // namespace quorvane
