#include "search/transposition_table.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr Move MOVE{0x64, 0x44, 0x80};

TableProbeResult EmptyProbe() { return TableProbeResult{-1, -1, 0, NoMove(), -1, 0, NoMove()}; }

TEST(TranspositionTable, MixedKeyFoldsSideCastlingAndEnPassant) {
  const uint64_t key = 0x48e427406580b7d9ull;
  const MixedKey white = MixKey(key, 15, 0, 1);
  const MixedKey black = MixKey(key, 15, 0, 0);
  EXPECT_EQ(white.low, ~black.low);
  EXPECT_EQ(white.high, ~black.high);
  EXPECT_EQ(white.low, uint32_t(key) ^ (15u * 65536u));
  EXPECT_EQ(white.high, uint32_t(key >> 32));
  EXPECT_NE(MixKey(key, 15, 0, 1).low, MixKey(key, 14, 0, 1).low);
  EXPECT_NE(MixKey(key, 15, 0, 1).low, MixKey(key, 15, 'e', 1).low);
}

TEST(TranspositionTable, StoreThenProbeAndDepthPreference) {
  TranspositionTable table(1000);
  table.Store(MOVE, BOUND_LOWER, 37, 5, 0x1234, 15, 0, 1);
  TableProbeResult r = EmptyProbe();
  EXPECT_EQ(table.Probe(0x1234, 15, 0, 1, 0, r), 0);
  EXPECT_EQ(r.score, 37);
  EXPECT_EQ(r.depth, 5);
  EXPECT_EQ(r.bound, BOUND_LOWER);
  EXPECT_EQ(r.move.from, MOVE.from);
  EXPECT_EQ(r.aux, -1);  // second part untouched
  // The other side to move does not find it.
  TableProbeResult other = EmptyProbe();
  table.Probe(0x1234, 15, 0, 0, 0, other);
  EXPECT_EQ(other.bound, 0);

  // Shallower store for the same position is refused while the entry is fresh...
  table.Store(MOVE, BOUND_EXACT, 99, 3, 0x1234, 15, 0, 1);
  table.Probe(0x1234, 15, 0, 1, 0, r);
  EXPECT_EQ(r.score, 37);
  // ...and accepted once the table has been aged; the probe ignores the old bit.
  table.Reset(0);
  table.Probe(0x1234, 15, 0, 1, 0, r);
  EXPECT_EQ(r.bound, BOUND_LOWER);
  table.Store(MOVE, BOUND_EXACT, 99, 3, 0x1234, 15, 0, 1);
  table.Probe(0x1234, 15, 0, 1, 0, r);
  EXPECT_EQ(r.score, 99);
  EXPECT_EQ(r.depth, 3);
  EXPECT_EQ(r.bound, BOUND_EXACT);
}

// Ageing counts generations and walks the table only when the count starts again; an entry must
// turn old after any number of new searches, across that restart too.
TEST(TranspositionTable, AnEntryStaysOldAfterAnyNumberOfNewSearches) {
  struct Case {
    int before, after;  // new searches before the store, and between it and the shallower store
    bool replaced;
  };
  const Case cases[] = {{0, 0, false}, {0, 1, true},  {0, 15, true}, {0, 16, true},
                        {0, 17, true}, {0, 32, true}, {5, 0, false}, {5, 10, true},
                        {5, 11, true}, {5, 16, true}, {15, 1, true}, {15, 16, true}};
  for (const Case& c : cases) {
    TranspositionTable table(1000);
    for (int i = 0; i < c.before; ++i) table.Reset(0);
    table.Store(MOVE, BOUND_LOWER, 37, 5, 0x1234, 15, 0, 1);
    for (int i = 0; i < c.after; ++i) table.Reset(0);
    table.Store(MOVE, BOUND_EXACT, 99, 3, 0x1234, 15, 0, 1);
    TableProbeResult r = EmptyProbe();
    table.Probe(0x1234, 15, 0, 1, 0, r);
    EXPECT_EQ(r.score, c.replaced ? 99 : 37) << c.before << " " << c.after;
    EXPECT_EQ(r.bound, c.replaced ? BOUND_EXACT : BOUND_LOWER) << c.before << " " << c.after;
  }
}

TEST(TranspositionTable, ReplacementPrefersShallowThenOld) {
  TranspositionTable table(100);
  // Keys with the same i0 (low word mod 100 == 7) but different positions.
  auto keyFor = [](uint32_t n) { return (uint64_t(n) << 32) | 7u; };
  table.Store(MOVE, BOUND_EXACT, 1, 6, keyFor(1), 0, 0, 1);  // slot 7
  table.Store(MOVE, BOUND_EXACT, 2, 2, keyFor(2), 0, 0, 1);  // slot 8 (7 is deeper)
  table.Store(MOVE, BOUND_EXACT, 3, 4, keyFor(3), 0, 0, 1);  // slot 9 (empty, depth 0)
  EXPECT_EQ(table.EntryAt(8).score, 2);
  EXPECT_EQ(table.EntryAt(9).score, 3);
  // A fourth position replaces the shallowest (slot 8, depth 2).
  table.Store(MOVE, BOUND_EXACT, 4, 3, keyFor(4), 0, 0, 1);
  EXPECT_EQ(table.EntryAt(8).score, 4);
  // After ageing, an old entry beats a fresh candidate of no smaller depth.
  table.Reset(0);
  table.Store(MOVE, BOUND_EXACT, 5, 1, keyFor(5), 0, 0, 1);  // all old: the shallowest, slot 8
  EXPECT_EQ(table.EntryAt(8).score, 5);
  table.Store(MOVE, BOUND_EXACT, 6, 1, keyFor(6), 0, 0, 1);
  // slot 8 is fresh now; slot 7 (depth 6, old) vs 9 (depth 4, old): 9 is shallower.
  EXPECT_EQ(table.EntryAt(9).score, 6);
}

TEST(TranspositionTable, SlotsWrapAtTheEnd) {
  TranspositionTable table(10);
  const uint64_t k = 9;  // i0 = 9, then 0 and 1
  table.Store(MOVE, BOUND_EXACT, 1, 9, k, 0, 0, 1);
  table.Store(MOVE, BOUND_EXACT, 2, 9, k | (1ull << 32), 0, 0, 1);
  table.Store(MOVE, BOUND_EXACT, 3, 9, k | (2ull << 32), 0, 0, 1);
  EXPECT_EQ(table.EntryAt(9).score, 1);
  EXPECT_EQ(table.EntryAt(0).score, 2);
  EXPECT_EQ(table.EntryAt(1).score, 3);
  TableProbeResult r = EmptyProbe();
  table.Probe(k | (2ull << 32), 0, 0, 1, 0, r);
  EXPECT_EQ(r.score, 3);
}

TEST(TranspositionTable, ClearingResetFindsNothingAndKeepsNegativeDepths) {
  TranspositionTable table(1000);
  // A fresh empty slot (depth 0) refuses a negative depth; an old one takes it.
  table.Store(MOVE, BOUND_UPPER, -20, -2, 0x99, 0, 0, 1);
  TableProbeResult none = EmptyProbe();
  table.Probe(0x99, 0, 0, 1, 0, none);
  EXPECT_EQ(none.bound, 0);
  table.Reset(0);
  table.Store(MOVE, BOUND_UPPER, -20, -2, 0x99, 0, 0, 1);
  TableProbeResult r = EmptyProbe();
  table.Probe(0x99, 0, 0, 1, 0, r);
  EXPECT_EQ(r.depth, -2);
  table.Reset(1);
  r = EmptyProbe();
  table.Probe(0x99, 0, 0, 1, 0, r);
  EXPECT_EQ(r.bound, 0);
  EXPECT_EQ(r.score, -1);
}

TEST(TranspositionTable, FullSizeCreationIsOneZeroedAllocation) {
  TranspositionTable table;
  EXPECT_EQ(table.Size(), 5600000u);
  EXPECT_EQ(table.EntryAt(5599999).keyLow, 0u);
  EXPECT_EQ(table.EntryAt(5599999).bound, 0);
}

}  // namespace
}  // namespace quorvane
