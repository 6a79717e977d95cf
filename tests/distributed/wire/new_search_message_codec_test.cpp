/*
 * Checks the message that starts a search on a worker: a job image of 2896 bytes followed by the
 * game history in records of 24 bytes. The encoder takes the job and the history separately and
 * returns the full size of 26896 bytes however few records there are, while the decoder asks only
 * for the records the count announces. Sample job, sample history and rows describe the same
 * content and must change together. The remaining tests cover a full history and the limits on
 * count and length.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "distributed/wire/new_search_message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::Row;

// A game job after 1. e4 e5 as far as the fields a worker reads go.
JobImage SampleGameJob() {
  // The path, the pv table and the work fields stay unset, and the expected image has zeros in
  // their place.
  JobImage j;
  j.boardCells[0] = 0x8000;
  j.boardCells[33] = 0x0200;  // a8: black rook
  j.boardCells[191] = 0x8000;
  j.enPassantFile = 'e';
  j.castlingRights = 15;
  j.sideToMove = 1;
  j.gameHistoryCount = 2;
  j.hashKey = 0x1122334455667788ull;
  j.pawnHashKey = 0x2e679a0e049a2194ull;
  j.materialKey = 0x6bc09fe0u;
  j.pieceList[1][7] = 0x67;
  j.pieceList[6][0] = 0x74;
  j.pieceList[12][0] = 0x04;
  j.pieceCount[1] = 8;
  j.pieceCount[6] = 1;
  j.pieceCount[12] = 1;
  j.setupTag = 0xBEEF;
  j.seqThreshold = 3;
  j.searchTag = 17;
  j.searchId = 9;
  return j;
}

// Fills three records while the sample job counts two, so the caller's array needs room for three.
// The reserved members are set on purpose: their bytes are zero in the expected rows.
void SampleHistory(HistoryEntry* h) {
  h[0] = HistoryEntry{};
  h[0].move = Move{0x64, 0x44, 0x0000};
  h[0].reserved = 0xFFFFFFFF;
  h[0].hashKey = 0x48e427406580b7d9ull;
  h[0].sideToMove = 1;
  h[0].castlingRights = 15;
  h[1] = HistoryEntry{};
  h[1].move = Move{0x14, 0x34, 0x0000};
  h[1].hashKey = 0x0102030405060708ull;
  // A negative value in a 16-bit field, written as FF FF at byte 16 of the record.
  h[1].capturedPiece = -1;
  h[1].castlingRights = 15;
  h[1].enPassantFile = 'e';
  h[1].reserved2[2] = 7;
  h[2] = HistoryEntry{};
  h[2].move = Move{0x11, 0x11, 0x1111};  // beyond the count: never written
}

// The history follows the image directly: record 0 is at 2896 and record 1 at 2896 + 24 = 2920.
// Record 2 has no row, so its place must hold zeros.
const std::vector<Row> SAMPLE_ROWS = {
    {"boardCells[0]", 24, {0x00, 0x80}},
    {"boardCells[33]", 90, {0x00, 0x02}},
    {"boardCells[191]", 406, {0x00, 0x80}},
    {"enPassantFile", 412, {0x65}},
    {"castlingRights", 413, {0x0F}},
    {"sideToMove", 414, {0x01}},
    {"gameHistoryCount", 1624, {0x02, 0x00, 0x00, 0x00}},
    {"hashKey", 1632, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    {"pawnHashKey", 1640, {0x94, 0x21, 0x9A, 0x04, 0x0E, 0x9A, 0x67, 0x2E}},
    {"materialKey", 1648, {0xE0, 0x9F, 0xC0, 0x6B}},
    {"pieceList[1][7]", 1671, {0x67}},
    {"pieceList[6][0]", 1724, {0x74}},
    {"pieceList[12][0]", 1796, {0x04}},
    {"pieceCount[1]", 1809, {0x08}},
    {"pieceCount[6]", 1814, {0x01}},
    {"pieceCount[12]", 1820, {0x01}},
    {"setupTag", 1822, {0xEF, 0xBE}},
    {"seqThreshold", 2744, {0x03, 0x00}},
    {"searchTag", 2746, {0x11}},
    {"searchId", 2752, {0x09, 0x00, 0x00, 0x00}},
    {"history[0]", 2896, {0x64, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD9, 0xB7, 0x80, 0x65,
                          0x40, 0x27, 0xE4, 0x48, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00}},
    {"history[1]", 2920, {0x14, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05,
                          0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0x0F, 0x65, 0x00, 0x00, 0x00}},
};

TEST(CodecNewSearchMessage, EncodesImageAndHistory) {
  HistoryEntry history[3];
  SampleHistory(history);
  std::vector<uint8_t> out(NEW_SEARCH_BYTES + 8, 0xAA);
  // The size returned is 2896 + 1000 * 24 = 26896, although just two records are in use; the
  // unused ones are zeroed over the 0xAA.
  ASSERT_EQ(EncodeNewSearchMessage(SampleGameJob(), history, out.data()), 26896);
  ExpectImage(out.data(), NEW_SEARCH_BYTES, SAMPLE_ROWS);
  EXPECT_EQ(out[NEW_SEARCH_BYTES], 0xAA) << "wrote past the payload";
}

TEST(CodecNewSearchMessage, DecodesTheWorkersFields) {
  const std::vector<uint8_t> image = ImageFromRows(NEW_SEARCH_BYTES, SAMPLE_ROWS);
  // The message has room for 1000 history records, about 24000 bytes, so it is kept on the heap.
  auto m = std::make_unique<NewSearchMessage>();
  ASSERT_TRUE(DecodeExact(image, NEW_SEARCH_BYTES, DecodeNewSearchMessage, m.get()));
  EXPECT_EQ(m->boardCells[0], 0x8000);
  EXPECT_EQ(m->boardCells[33], 0x0200);
  EXPECT_EQ(m->enPassantFile, 'e');
  EXPECT_EQ(m->castlingRights, 15);
  EXPECT_EQ(m->sideToMove, 1);
  EXPECT_EQ(m->gameHistoryCount, 2);
  EXPECT_EQ(m->hashKey, 0x1122334455667788ull);
  EXPECT_EQ(m->pawnHashKey, 0x2e679a0e049a2194ull);
  EXPECT_EQ(m->materialKey, 0x6bc09fe0u);
  EXPECT_EQ(m->pieceList[1][7], 0x67);
  EXPECT_EQ(m->pieceList[6][0], 0x74);
  EXPECT_EQ(m->pieceList[12][0], 0x04);
  EXPECT_EQ(m->pieceCount[1], 8);
  EXPECT_EQ(m->pieceCount[12], 1);
  EXPECT_EQ(m->setupTag, 0xBEEF);
  EXPECT_EQ(m->seqThreshold, 3);
  EXPECT_EQ(m->searchTag, 17);
  EXPECT_EQ(m->searchId, 9);
  EXPECT_EQ(m->history[0].move.from, 0x64);
  EXPECT_EQ(m->history[0].hashKey, 0x48e427406580b7d9ull);
  EXPECT_EQ(m->history[0].sideToMove, 1);
  EXPECT_EQ(m->history[1].capturedPiece, -1);
  EXPECT_EQ(m->history[1].enPassantFile, 'e');
  EXPECT_EQ(m->history[1].reserved2[2], 0);
}

TEST(CodecNewSearchMessage, FullGameHistoryRoundTrips) {
  auto history = std::make_unique<HistoryEntry[]>(GAME_HISTORY_CAPACITY);
  for (int i = 0; i < GAME_HISTORY_CAPACITY; ++i) {
    // Makes each record different, so one that lands in a neighbour's place is noticed. The index
    // is split over two bytes: 999 is 3 * 256 + 231, which gives from 231 and to 3.
    history[i].move = Move{uint8_t(i), uint8_t(i >> 8), uint16_t(i)};
    // The product wraps modulo 2^64, which is well defined for unsigned values, and the expected
    // value for record 999 wraps the same way.
    history[i].hashKey = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
  }
  JobImage job = SampleGameJob();
  job.gameHistoryCount = GAME_HISTORY_CAPACITY;
  std::vector<uint8_t> out(NEW_SEARCH_BYTES);
  ASSERT_EQ(EncodeNewSearchMessage(job, history.get(), out.data()), NEW_SEARCH_BYTES);
  auto m = std::make_unique<NewSearchMessage>();
  ASSERT_TRUE(DecodeExact(out, NEW_SEARCH_BYTES, DecodeNewSearchMessage, m.get()));
  ASSERT_EQ(m->gameHistoryCount, GAME_HISTORY_CAPACITY);
  EXPECT_EQ(m->history[999].move.from, uint8_t(999));
  EXPECT_EQ(m->history[999].move.to, uint8_t(999 >> 8));
  EXPECT_EQ(m->history[999].hashKey, 0x9E3779B97F4A7C15ull * 1000);
}

TEST(CodecNewSearchMessage, EncoderRefusesAbsurdHistory) {
  HistoryEntry history[3];
  SampleHistory(history);
  struct Case {
    int32_t count;
    const HistoryEntry* history;
  };
  // A count below zero, one above the capacity, and a count of 2 with no records to read.
  for (const Case& c : {Case{-1, history}, Case{1001, history}, Case{2, nullptr}}) {
    JobImage job = SampleGameJob();
    job.gameHistoryCount = c.count;
    std::vector<uint8_t> out(NEW_SEARCH_BYTES, 0xAA);
    EXPECT_EQ(EncodeNewSearchMessage(job, c.history, out.data()), 0) << c.count;
    // The first byte is still 0xAA, so the refusal comes before the image is begun.
    EXPECT_EQ(out[0], 0xAA) << c.count;
  }
  JobImage empty = SampleGameJob();
  empty.gameHistoryCount = 0;
  std::vector<uint8_t> out(NEW_SEARCH_BYTES);
  // With a count of zero no record is read, so a null history is accepted and the payload still
  // has its full size.
  EXPECT_EQ(EncodeNewSearchMessage(empty, nullptr, out.data()), NEW_SEARCH_BYTES);
}

TEST(CodecNewSearchMessage, DecoderRefusesShortPayloadsAndAbsurdCounts) {
  struct Case {
    const char* name;
    int offset;
    std::vector<uint8_t> bytes;
    int32_t length;
    bool accepted;
  };
  // The length needed is 2896 + count * 24. Two records take 48 bytes, so 47 are refused and 48
  // accepted, and with no records the image alone is enough. A count of 1000 needs exactly the
  // full 26896 bytes. Offset 1814 is the piece count of list 6.
  const Case cases[] = {
      {"empty", 1624, {0x02}, 0, false},
      {"image cut short", 1624, {0x02}, 2895, false},
      {"records cut short", 1624, {0x02}, 2896 + 47, false},
      {"records complete", 1624, {0x02}, 2896 + 48, true},
      {"no records", 1624, {0x00}, 2896, true},
      {"full payload", 1624, {0x02}, 26896, true},
      {"history count 1000", 1624, {0xE8, 0x03, 0x00, 0x00}, 26896, true},
      {"history count 1001", 1624, {0xE9, 0x03, 0x00, 0x00}, 26896, false},
      {"history count -1", 1624, {0xFF, 0xFF, 0xFF, 0xFF}, 26896, false},
      {"piece count 12", 1814, {0x0C}, 26896, true},
      {"piece count 13", 1814, {0x0D}, 26896, false},
  };
  for (const Case& c : cases) {
    // The image is built in full for each case; a short payload comes from the length passed to
    // the decoder.
    std::vector<uint8_t> image = ImageFromRows(NEW_SEARCH_BYTES, SAMPLE_ROWS);
    for (size_t i = 0; i < c.bytes.size(); ++i) image[c.offset + i] = c.bytes[i];
    auto m = std::make_unique<NewSearchMessage>();
    EXPECT_EQ(DecodeExact(image, c.length, DecodeNewSearchMessage, m.get()), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
