#include "search/pv_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvane {
namespace {

constexpr Move e2e4{0x64, 0x44, 0x80};
constexpr Move e7e5{0x14, 0x34, 0x80};
constexpr Move g1f3{0x76, 0x55, 0};

TEST(PvTable, LineStarts) {
  EXPECT_EQ(PvLineStart(0), 20);
  EXPECT_EQ(PvLineStart(1), 40);
  EXPECT_EQ(PvLineStart(2), 59);
  EXPECT_EQ(PvLineStart(18), 227);
}

TEST(PvTable, StoreBackUpAndCount) {
  PvTable pv{};
  pv.Clear();
  EXPECT_TRUE(pv.IsEmpty());
  EXPECT_EQ(pv.CountRootLine(), 0);
  pv.StoreMove(0, e2e4);
  pv.BackUp(0);
  EXPECT_EQ(pv.CountRootLine(), 1);

  // Line 1 = e7e5 g1f3, line 0 = e2e4: backing up ply 1 then ply 0 gives the whole line.
  pv.StoreMove(1, e7e5);
  pv.WorkingLine(1)[1] = g1f3;
  pv.WorkingLine(1)[2].from = NO_MOVE;
  pv.StoreMove(0, e2e4);
  pv.BackUp(1);
  EXPECT_EQ(pv.WorkingLine(0)[1].from, e7e5.from);
  EXPECT_EQ(pv.WorkingLine(0)[2].from, g1f3.from);
  EXPECT_EQ(pv.WorkingLine(0)[3].from, NO_MOVE);
  pv.BackUp(0);
  EXPECT_EQ(pv.CountRootLine(), 3);
  EXPECT_EQ(pv.RootLine()[2].to, g1f3.to);
}

TEST(PvTable, PliesAbove18KeepNoLines) {
  PvTable pv{};
  pv.Clear();
  const PvTable before = pv;
  pv.StoreMove(19, e2e4);
  pv.BackUp(19);
  EXPECT_EQ(0, std::memcmp(&before, &pv, sizeof pv));
}

TEST(PvTable, OverlongRootLineIsReportedAndCountsZero) {
  PvTable pv{};
  for (auto& slot : pv.slots) slot = e2e4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pv.CountRootLine(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string fatal error in CntPVLine\n");
}

}  // namespace
}  // namespace quorvane
