/*
 * Checks two separate pieces: the byte image of a ResultMessage and the rule that fills a line of
 * moves. One table of rows at fixed offsets serves both directions: the encoder is compared with
 * it, and the decoder is fed from it and its result encoded again. The payload length depends on
 * the number of moves, so both encoder and decoder must bound that number. BuildResultLine is
 * tested apart from the codec, on an array whose old first slot can affect the diagnostics.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "distributed/wire/result_message.h"
#include "support/byte_layout.h"

namespace quorvane {
namespace {

using layout::DecodeExact;
using layout::ExpectImage;
using layout::ImageFromRows;
using layout::M;
using layout::Row;

constexpr Move E2E4 = M(0x64, 0x44, 0x80);
constexpr Move E7E5 = M(0x14, 0x34, 0x80);
constexpr Move G1F3 = M(0x76, 0x55);
constexpr Move D2D4 = M(0x63, 0x43, 0x80);
constexpr Move D7D5 = M(0x13, 0x33, 0x80);
constexpr Move END = M(NO_MOVE, 0);
constexpr Move ZERO = M(0, 0);

// The negative value and the set top bit of fatherHandle would expose a field read or written with
// the wrong width or sign.
ResultMessage SampleResult() {
  ResultMessage r;
  r.nodeCount = 0x0102030405060708ull;
  r.workId = 7;
  r.fatherPly = 2;
  r.value = -123;
  r.fatherState = 1;
  r.childIndex = 4;
  r.lineLength = 2;
  r.searchId = 0x12345678;
  r.fatherHandle = 0x80000001u;
  r.fatherKey = 0x48e427406580b7d9ull;
  r.fatherCastling = 15;
  r.fatherEnPassant = 'e';
  r.line[0] = E2E4;
  r.line[1] = E7E5;
  r.line[2] = M(0x11, 0x11, 0x1111);  // beyond the line: never written
  return r;
}

// Multi-byte fields are stored low byte first: value -123 is 0xFF85 in 16 bits, hence 85 FF. The
// moves start at byte 56 and take four bytes each.
const std::vector<Row> SAMPLE_ROWS = {
    {"nodeCount", 0, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {"workId", 8, {0x07, 0x00, 0x00, 0x00}},
    {"fatherPly", 12, {0x02, 0x00}},
    {"value", 14, {0x85, 0xFF}},
    {"fatherState", 16, {0x01, 0x00, 0x00, 0x00}},
    {"childIndex", 20, {0x04, 0x00, 0x00, 0x00}},
    {"lineLength", 28, {0x02, 0x00, 0x00, 0x00}},
    {"searchId", 32, {0x78, 0x56, 0x34, 0x12}},
    {"fatherHandle", 36, {0x01, 0x00, 0x00, 0x80}},
    {"fatherKey", 40, {0xD9, 0xB7, 0x80, 0x65, 0x40, 0x27, 0xE4, 0x48}},
    {"fatherCastling", 48, {0x0F}},
    {"fatherEnPassant", 49, {0x65}},
    {"line[0]", 56, {0x64, 0x44, 0x80, 0x00}},
    {"line[1]", 60, {0x14, 0x34, 0x80, 0x00}},
};
// Twelve bytes more than the end of the last move, which is at 56 + 2 * 4 = 64. The encoder counts
// them in its length, while the decoder does not require them.
constexpr int SAMPLE_LENGTH = 76;  // 4 * (2 + 17)

TEST(CodecResultMessage, EncodesEveryFieldAtItsOffset) {
  uint8_t out[RESULT_MAX_BYTES + 16];
  for (uint8_t& b : out) b = 0xAA;
  ASSERT_EQ(EncodeResultMessage(SampleResult(), out), SAMPLE_LENGTH);
  ExpectImage(out, SAMPLE_LENGTH, SAMPLE_ROWS);
  EXPECT_EQ(out[SAMPLE_LENGTH], 0xAA) << "wrote past the payload";
}

TEST(CodecResultMessage, DecodesHandBuiltBytes) {
  const std::vector<uint8_t> image = ImageFromRows(SAMPLE_LENGTH, SAMPLE_ROWS);
  ResultMessage r;
  ASSERT_TRUE(DecodeExact(image, SAMPLE_LENGTH, DecodeResultMessage, &r));
  EXPECT_EQ(r.nodeCount, 0x0102030405060708ull);
  EXPECT_EQ(r.value, -123);
  EXPECT_EQ(r.fatherHandle, 0x80000001u);
  EXPECT_EQ(r.fatherKey, 0x48e427406580b7d9ull);
  EXPECT_EQ(r.fatherEnPassant, 'e');
  EXPECT_EQ(r.lineLength, 2);
  EXPECT_EQ(r.line[1].from, 0x14);
  uint8_t again[RESULT_MAX_BYTES];
  // Encoding the decoded message again covers the fields that have no check of their own above.
  ASSERT_EQ(EncodeResultMessage(r, again), SAMPLE_LENGTH);
  EXPECT_EQ(std::vector<uint8_t>(again, again + SAMPLE_LENGTH), image);
}

TEST(CodecResultMessage, LengthFollowsTheLine) {
  for (int32_t lineLength : {0, 1, 19, RESULT_MAX_LINE_MOVES}) {
    ResultMessage r = SampleResult();
    r.lineLength = lineLength;
    uint8_t out[RESULT_MAX_BYTES];
    const int length = EncodeResultMessage(r, out);
    // Each move adds four bytes to a base of 68: no moves give 68, 19 moves give 144.
    EXPECT_EQ(length, 4 * (lineLength + 17)) << lineLength;
    ResultMessage back;
    EXPECT_TRUE(DecodeResultMessage(out, length, &back)) << lineLength;
    EXPECT_EQ(back.lineLength, lineLength);
  }
}

TEST(CodecResultMessage, EncoderRefusesLinesThatDoNotFit) {
  for (int32_t lineLength : {-1, RESULT_MAX_LINE_MOVES + 1}) {
    ResultMessage r = SampleResult();
    r.lineLength = lineLength;
    uint8_t out[RESULT_MAX_BYTES];
    for (uint8_t& b : out) b = 0xAA;
    // Zero means refused and cannot be mistaken for a length, since even an empty line encodes to
    // 68 bytes. The bound has to be checked before the first field is written, or byte 0 would
    // change.
    EXPECT_EQ(EncodeResultMessage(r, out), 0) << lineLength;
    EXPECT_EQ(out[0], 0xAA) << lineLength;
  }
}

TEST(CodecResultMessage, DecoderRefusesShortPayloadsAndAbsurdLines) {
  struct Case {
    int32_t lineLength;
    int32_t length;
    bool accepted;
  };
  // The decoder needs 56 bytes plus four per move: 64 for two moves, 976 for 230. For 231 moves
  // 980 bytes would do and 1000 are offered, so that refusal comes from the limit on the count.
  // Four times 0x7FFFFFFF does not fit in 32 bits, so a length computed in that width before the
  // count is bounded could wrap.
  const Case cases[] = {
      {2, 0, false},
      {2, 55, false},
      {2, 63, false},  // line cut short
      {2, 64, true},   // trailing bytes not needed
      {2, 76, true},
      {2, 1000, true},
      {0, 55, false},
      {0, 56, true},
      {0, 68, true},  // no move: left to the merge
      {230, 975, false},
      {230, 976, true},
      {231, 1000, false},
      {-1, 76, false},
      {0x7FFFFFFF, 1000, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = ImageFromRows(1000, SAMPLE_ROWS);
    // The count is patched in by hand because the encoder refuses the bad ones. As unsigned, -1
    // becomes 0xFFFFFFFF and the loop stores four FF bytes.
    const uint32_t count = uint32_t(c.lineLength);
    for (int i = 0; i < 4; ++i) image[28 + i] = uint8_t(count >> (8 * i));
    ResultMessage r;
    EXPECT_EQ(DecodeExact(image, c.length, DecodeResultMessage, &r), c.accepted)
        << "lineLength " << c.lineLength << " length " << c.length;
  }
}

// ---- The line rule ----

struct LineCase {
  const char* name;
  int32_t fatherPly;
  std::vector<Move> working;  // empty vector: no working line at all
  // Limit on the moves written, with the path move in the first slot included.
  int32_t capacity;
  Move before;  // what the first slot of the line held before
  Move lastPathMove;
  std::vector<Move> line;
  uint32_t diagnostics;
};

// In every case the path move ends up in the first slot. Below ply 19 it is compared, by squares
// and not by flags, with the first working move, or with the stale slot when there is none; a
// difference sets RESULT_LINE_NOT_CLEAR. From ply 19 on, the working line and the stale slot are
// ignored.
const LineCase LINE_CASES[] = {
    {"copies up to the end marker",
     3,
     {E2E4, E7E5, G1F3, END},
     30,
     ZERO,
     E2E4,
     {E2E4, E7E5, G1F3},
     0},
    {"first slot takes the path move",
     0,
     {M(0x64, 0x44, 0x85), E7E5, END},
     30,
     ZERO,
     M(0x64, 0x44, 0x00),
     {M(0x64, 0x44, 0x00), E7E5},
     0},
    {"other first move", 2, {D2D4, D7D5, END}, 30, ZERO, E2E4, {E2E4, D7D5}, RESULT_LINE_NOT_CLEAR},
    {"empty line, stale slot differs",
     5,
     {END},
     30,
     D2D4,
     E2E4,
     {E2E4},
     RESULT_LINE_START_DELETED | RESULT_LINE_NOT_CLEAR},
    {"empty line, stale slot matches",
     5,
     {END},
     30,
     M(0x64, 0x44, 0x00),
     E2E4,
     {E2E4},
     RESULT_LINE_START_DELETED},
    {"no working line below ply 19", 18, {}, 30, E2E4, E2E4, {E2E4}, RESULT_LINE_START_DELETED},
    {"empty path move",
     4,
     {END},
     30,
     ZERO,
     ZERO,
     {ZERO},
     RESULT_LINE_START_DELETED | RESULT_LINE_EMPTY_MOVE},
    {"line without end marker stops at its room",
     18,
     {E2E4, E7E5},
     30,
     ZERO,
     E2E4,
     {E2E4, E7E5},
     0},
    {"stops at the output capacity",
     1,
     {E2E4, E7E5, G1F3, D2D4, END},
     2,
     ZERO,
     E2E4,
     {E2E4, E7E5},
     0},
    {"ply 19 sends the path move alone", 19, {D2D4, D7D5, END}, 30, D2D4, E2E4, {E2E4}, 0},
    {"deep ply, empty path move", 40, {}, 30, E2E4, ZERO, {ZERO}, RESULT_LINE_EMPTY_MOVE},
};

TEST(CodecResultLine, TableOfCases) {
  for (const LineCase& c : LINE_CASES) {
    Move line[30];
    // No expected line has a move from 0x55, so a slot that still holds it was not written.
    for (Move& m : line) m = M(0x55, 0x55, 0x5555);
    line[0] = c.before;
    const Move* working = c.working.empty() ? nullptr : c.working.data();
    const ResultLineOutcome outcome = BuildResultLine(
        c.fatherPly, working, int32_t(c.working.size()), c.lastPathMove, line, c.capacity);
    ASSERT_EQ(outcome.lineLength, int32_t(c.line.size())) << c.name;
    EXPECT_EQ(outcome.diagnostics, c.diagnostics) << c.name;
    for (size_t i = 0; i < c.line.size(); ++i) {
      EXPECT_EQ(line[i].from, c.line[i].from) << c.name << " move " << i;
      EXPECT_EQ(line[i].to, c.line[i].to) << c.name << " move " << i;
      EXPECT_EQ(line[i].flags, c.line[i].flags) << c.name << " move " << i;
    }
    EXPECT_EQ(line[c.line.size()].from, 0x55) << c.name << ": wrote past the line";
  }
}

TEST(CodecResultLine, DiagnosticTextsInOrder) {
  std::vector<std::string> texts;
  // The callback gets one text per set bit, in an order fixed by the function; the order in which
  // the flags are combined here has no effect.
  ForEachResultLineDiagnostic(
      RESULT_LINE_EMPTY_MOVE | RESULT_LINE_NOT_CLEAR | RESULT_LINE_START_DELETED,
      [&](const char* text) { texts.emplace_back(text); });
  const std::vector<std::string> expected = {
      "Fatal: start move is deleted\n",
      "Fatal: move from father to this node is not clear\n",
      "Fatal: move from father to this node is empty\n",
  };
  EXPECT_EQ(texts, expected);

  texts.clear();
  ForEachResultLineDiagnostic(0, [&](const char* text) { texts.emplace_back(text); });
  EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace quorvane
