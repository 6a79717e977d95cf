/*
 * Checks that lines of moves kept per ply in one slot array are joined from child to parent by
 * BackUp, and that the root line is counted up to its NO_MOVE end mark.
 */
#include "search/pv_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/recording_reporter.h"

namespace quorvane {
namespace {

constexpr Move E2E4{0x64, 0x44, 0x80};
constexpr Move E7E5{0x14, 0x34, 0x80};
constexpr Move G1F3{0x76, 0x55, 0};

TEST(PvTable, LineStarts) {
  EXPECT_EQ(PvLineStart(0), 20);
  EXPECT_EQ(PvLineStart(1), 40);
  EXPECT_EQ(PvLineStart(2), 59);
  // Each line is one slot shorter than the one before it: 20 + 20 + 19 + ... + 3 = 227.
  EXPECT_EQ(PvLineStart(18), 227);
}

TEST(PvTable, StoreBackUpAndCount) {
  PvTable pv{};
  pv.Clear();
  EXPECT_TRUE(pv.IsEmpty());
  EXPECT_EQ(pv.CountRootLine(nullptr), 0);
  pv.StoreMove(0, E2E4);
  pv.BackUp(0);
  EXPECT_EQ(pv.CountRootLine(nullptr), 1);

  // Line 1 = e7e5 g1f3, line 0 = e2e4: backing up ply 1 then ply 0 gives the whole line.
  pv.StoreMove(1, E7E5);
  pv.WorkingLine(1)[1] = G1F3;
  // Slot 1 was written directly, not through StoreMove, so the end mark is set by hand.
  pv.WorkingLine(1)[2].from = NO_MOVE;
  pv.StoreMove(0, E2E4);
  pv.BackUp(1);
  EXPECT_EQ(pv.WorkingLine(0)[1].from, E7E5.from);
  EXPECT_EQ(pv.WorkingLine(0)[2].from, G1F3.from);
  EXPECT_EQ(pv.WorkingLine(0)[3].from, NO_MOVE);
  // Ply 0 goes last, so the root receives the line already joined with ply 1.
  pv.BackUp(0);
  EXPECT_EQ(pv.CountRootLine(nullptr), 3);
  EXPECT_EQ(pv.RootLine()[2].to, G1F3.to);
}

TEST(PvTable, PliesAbove18KeepNoLines) {
  PvTable pv{};
  pv.Clear();
  const PvTable before = pv;
  pv.StoreMove(19, E2E4);
  pv.BackUp(19);
  EXPECT_EQ(0, std::memcmp(&before, &pv, sizeof pv));
}

TEST(PvTable, OverlongRootLineIsReportedAndCountsZero) {
  PvTable pv{};
  // With no NO_MOVE in any slot, the count cannot find an end.
  for (auto& slot : pv.slots) slot = E2E4;
  RecordingReporter reporter;
  EXPECT_EQ(pv.CountRootLine(&reporter), 0);
  EXPECT_EQ(reporter.Take(), "info string fatal error in CntPVLine\n");
  EXPECT_EQ(pv.CountRootLine(nullptr), 0);  // without a reporter nothing is written
}

}  // namespace
}  // namespace quorvane
