/*
 * Pins the fixed 2896-byte image of a job to hand-written offsets and bytes. A sample job and a
 * table of rows describe the same content: the encoder turns the first into the second, and the
 * decoder is fed bytes built from the rows alone. A last test patches single bytes in that image
 * to find the limits the decoder sets on length and counts. A change to the sample therefore needs
 * the same change in the rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "distributed/wire/job_image.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::M;
using layout::Row;

// Every field of the image holds a value of its own; reserved members of the history records
// are set too, and must not show in the image.
JobImage SampleImage() {
  // The first and last elements of the arrays are set where possible, since a wrong element size
  // or array length moves the last one. Fields left alone here must come out as zero bytes.
  JobImage j;
  j.boardCells[0] = 0x8000;
  j.boardCells[33] = 0x0200;
  j.boardCells[191] = 0x1234;
  j.enPassantFile = 'e';
  j.castlingRights = 0x0F;
  j.sideToMove = 1;
  j.path[0].move = M(0x64, 0x44, 0x80);
  j.path[0].reserved = 0xAAAAAAAA;
  j.path[0].hashKey = 0x0102030405060708ull;
  j.path[0].capturedPiece = 0x0200;
  j.path[0].sideToMove = 1;
  j.path[0].castlingRights = 0x0F;
  j.path[0].enPassantFile = 'e';
  j.path[0].reserved2[0] = j.path[0].reserved2[1] = j.path[0].reserved2[2] = 9;
  j.path[49].move = M(0x14, 0x34, 0x80);
  j.path[49].hashKey = ~0ull;
  // The count is 2, yet path[49] is expected in the image: a path record is written even when it
  // lies beyond the count.
  j.pathCount = 2;
  j.gameHistoryCount = 1000;
  j.hashKey = 0x48e427406580b7d9ull;
  j.pawnHashKey = 0x2e679a0e049a2194ull;
  j.materialKey = 0x6bc09fe0u;
  j.pieceList[1][0] = 0x60;
  j.pieceList[12][11] = 0x77;
  j.pieceCount[1] = 8;
  j.pieceCount[12] = 12;
  j.setupTag = 0x0102;
  j.pvTable[0] = M(0x64, 0x44, 0x80);
  j.pvTable[20] = M(NO_MOVE, 0);
  // Entry 229 is the last: it starts at 1824 + 229 * 4 = 2740 and ends at 2744, where seqThreshold
  // begins.
  j.pvTable[229] = M(0x14, 0x04, 0xC5);
  j.seqThreshold = -3;
  j.searchTag = 17;
  j.workId = 0x01020304;
  j.searchId = 0x7FFFFFFF;
  JobWorkFields& w = j.work;
  w.fatherState = 2;
  // Neighbouring fields of the same width hold different values, so two that change places in the
  // encoder or decoder do not go unnoticed.
  w.fatherNodeType = 3;
  w.fatherBestScore = -15000;
  w.fatherAlpha = -50;
  w.fatherBeta = 50;
  w.fatherPly = 4;
  w.fatherDepth = 6;
  w.fatherNullDepth = 3;
  w.fatherNwAlpha = 10;
  w.fatherNwBeta = 11;
  w.fatherCarryA = -1;
  w.fatherCarryB = 0x11223344;
  w.childIndex = 7;
  w.fatherFlags = 0x40;
  w.fatherParentFlags = 1;
  w.fatherExtraB = 5;
  w.fatherExtraA = 6;
  w.fatherTableAuxMove = M(0x76, 0x55);
  w.fatherCurrentMove = M(0x01, 0x22);
  w.bestMove = M(NO_MOVE, 0);
  w.value = -15000;
  w.giverRank = 3;
  w.fatherHandle = 0xCAFEBABEu;
  // Both halves are nonzero and differ, so a count cut to 32 bits or written with its halves
  // swapped fails.
  w.nodeCount = 0x0000000100000002ull;
  w.researched = 1;
  j.jobId = -1;
  j.jobReserved[0] = -1;
  j.jobReserved[1] = -2;
  j.jobReserved[2] = 3;
  return j;
}

// Each row gives a field's offset and its little-endian bytes. Offsets follow from the element
// size: boardCells[33] is at 24 + 33 * 2 = 90, path[49] at 416 + 49 * 24 = 1592, and
// pieceList[12][11] at 1652 + 12 * 12 + 11 = 1807. Negative values are two's complement: -15000 is
// 0xC568, so 68 C5.
const std::vector<Row> SAMPLE_ROWS = {
    {"boardCells[0]", 24, {0x00, 0x80}},
    {"boardCells[33]", 90, {0x00, 0x02}},
    {"boardCells[191]", 406, {0x34, 0x12}},
    {"enPassantFile", 412, {0x65}},
    {"castlingRights", 413, {0x0F}},
    {"sideToMove", 414, {0x01}},
    {"path[0]", 416, {0x64, 0x44, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05,
                      0x04, 0x03, 0x02, 0x01, 0x00, 0x02, 0x01, 0x0F, 0x65, 0x00, 0x00, 0x00}},
    {"path[49]", 1592, {0x14, 0x34, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"pathCount", 1616, {0x02, 0x00, 0x00, 0x00}},
    {"gameHistoryCount", 1624, {0xE8, 0x03, 0x00, 0x00}},
    {"hashKey", 1632, {0xD9, 0xB7, 0x80, 0x65, 0x40, 0x27, 0xE4, 0x48}},
    {"pawnHashKey", 1640, {0x94, 0x21, 0x9A, 0x04, 0x0E, 0x9A, 0x67, 0x2E}},
    {"materialKey", 1648, {0xE0, 0x9F, 0xC0, 0x6B}},
    {"pieceList[1][0]", 1664, {0x60}},
    {"pieceList[12][11]", 1807, {0x77}},
    {"pieceCount[1]", 1809, {0x08}},
    {"pieceCount[12]", 1820, {0x0C}},
    {"setupTag", 1822, {0x02, 0x01}},
    {"pvTable[0]", 1824, {0x64, 0x44, 0x80, 0x00}},
    {"pvTable[20]", 1904, {0xFF, 0x00, 0x00, 0x00}},
    {"pvTable[229]", 2740, {0x14, 0x04, 0xC5, 0x00}},
    {"seqThreshold", 2744, {0xFD, 0xFF}},
    {"searchTag", 2746, {0x11}},
    {"workId", 2748, {0x04, 0x03, 0x02, 0x01}},
    {"searchId", 2752, {0xFF, 0xFF, 0xFF, 0x7F}},
    {"fatherState", 2756, {0x02, 0x00, 0x00, 0x00}},
    {"fatherNodeType", 2760, {0x03, 0x00, 0x00, 0x00}},
    {"fatherBestScore", 2764, {0x68, 0xC5}},
    {"fatherAlpha", 2766, {0xCE, 0xFF}},
    {"fatherBeta", 2768, {0x32, 0x00}},
    {"fatherPly", 2770, {0x04, 0x00}},
    {"fatherDepth", 2772, {0x06, 0x00}},
    {"fatherNullDepth", 2774, {0x03, 0x00}},
    {"fatherNwAlpha", 2776, {0x0A, 0x00}},
    {"fatherNwBeta", 2778, {0x0B, 0x00}},
    {"fatherCarryA", 2780, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"fatherCarryB", 2784, {0x44, 0x33, 0x22, 0x11}},
    {"childIndex", 2788, {0x07, 0x00, 0x00, 0x00}},
    {"fatherFlags", 2792, {0x40, 0x00, 0x00, 0x00}},
    {"fatherParentFlags", 2796, {0x01, 0x00, 0x00, 0x00}},
    {"fatherExtraB", 2800, {0x05, 0x00, 0x00, 0x00}},
    {"fatherExtraA", 2804, {0x06, 0x00, 0x00, 0x00}},
    {"fatherTableAuxMove", 2808, {0x76, 0x55, 0x00, 0x00}},
    {"fatherCurrentMove", 2812, {0x01, 0x22, 0x00, 0x00}},
    {"bestMove", 2816, {0xFF, 0x00, 0x00, 0x00}},
    {"value", 2820, {0x68, 0xC5}},
    {"giverRank", 2822, {0x03, 0x00}},
    {"fatherHandle", 2824, {0xBE, 0xBA, 0xFE, 0xCA}},
    {"nodeCount", 2832, {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {"researched", 2840, {0x01, 0x00, 0x00, 0x00}},
    {"jobId", 2852, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"jobReserved", 2856, {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}},
};

TEST(CodecJobImage, EncodesEveryFieldAtItsOffsetAndZeroesTheRest) {
  // The uncovered bytes include every reference field, the job links, the node stack and the
  // reserved words.
  std::vector<uint8_t> out(JOB_IMAGE_BYTES + 8, 0xAA);
  // The buffer starts out as 0xAA, so a gap the encoder skips instead of zeroing shows up, as does
  // a write beyond the end.
  ASSERT_EQ(EncodeJobImage(SampleImage(), out.data()), 2896);
  ExpectImage(out.data(), JOB_IMAGE_BYTES, SAMPLE_ROWS);
  EXPECT_EQ(out[JOB_IMAGE_BYTES], 0xAA) << "wrote past the image";
}

TEST(CodecJobImage, DecodesHandBuiltBytes) {
  const std::vector<uint8_t> image = ImageFromRows(JOB_IMAGE_BYTES, SAMPLE_ROWS);
  JobImage j;
  ASSERT_TRUE(DecodeExact(image, JOB_IMAGE_BYTES, DecodeJobImage, &j));
  EXPECT_EQ(j.boardCells[33], 0x0200);
  EXPECT_EQ(j.path[0].capturedPiece, 0x0200);
  // The sample sets this member, but its bytes in the image are zero, so the decoded record holds
  // zero.
  EXPECT_EQ(j.path[0].reserved, 0u);
  EXPECT_EQ(j.path[49].hashKey, ~0ull);
  EXPECT_EQ(j.gameHistoryCount, 1000);
  EXPECT_EQ(j.pieceList[12][11], 0x77);
  EXPECT_EQ(j.seqThreshold, -3);
  EXPECT_EQ(j.searchId, 0x7FFFFFFF);
  EXPECT_EQ(j.work.fatherBestScore, -15000);
  EXPECT_EQ(j.work.fatherCarryA, -1);
  EXPECT_EQ(j.work.nodeCount, 0x0000000100000002ull);
  EXPECT_EQ(j.jobReserved[1], -2);
  std::vector<uint8_t> again(JOB_IMAGE_BYTES);
  EncodeJobImage(j, again.data());
  // Encoding the decoded job again compares the fields not looked at one by one above: a value
  // lost or misplaced in decoding changes the bytes.
  EXPECT_EQ(again, image);
}

// Each case patches a few bytes of a good image and passes on only the given length. Offset 1624
// is the history count, and the piece counts start at 1808, one byte per list, so 1813 belongs to
// list 5.
TEST(CodecJobImage, DecoderRefusesShortImagesAndAbsurdCounts) {
  struct Case {
    const char* name;
    int offset;
    std::vector<uint8_t> bytes;
    int32_t length;
    bool accepted;
  };
  // In the length cases the patch replaces only the low byte of the count, turning 1000 (E8 03)
  // into 768 (00 03). That is still within range, so the length alone decides. The count cases
  // keep the full 2896 bytes and step across the limits, 1000 against 1001 and 12 against 13.
  const Case cases[] = {
      {"empty", 1624, {0x00}, 0, false},
      {"one byte short", 1624, {0x00}, 2895, false},
      {"longer is fine", 1624, {0x00}, 3000, true},
      {"history count 1000", 1624, {0xE8, 0x03, 0x00, 0x00}, 2896, true},
      {"history count 1001", 1624, {0xE9, 0x03, 0x00, 0x00}, 2896, false},
      {"history count -1", 1624, {0xFF, 0xFF, 0xFF, 0xFF}, 2896, false},
      {"piece count 12", 1813, {0x0C}, 2896, true},
      {"piece count 13", 1813, {0x0D}, 2896, false},
      {"piece count 255 in list 0", 1808, {0xFF}, 2896, false},
  };
  for (const Case& c : cases) {
    // Built longer than an image, so the case of 3000 bytes has real bytes behind it.
    std::vector<uint8_t> image = ImageFromRows(3000, SAMPLE_ROWS);
    for (size_t i = 0; i < c.bytes.size(); ++i) image[c.offset + i] = c.bytes[i];
    JobImage j;
    EXPECT_EQ(DecodeExact(image, c.length, DecodeJobImage, &j), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
