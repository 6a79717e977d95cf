/*
 * Gives each search test its own job, history buffer and table; SetUp prepares them, and LoadFen
 * then sets the position to search.
 */
#pragma once
// A job loaded from FEN text, with a small table, for search tests.
#include <gtest/gtest.h>

#include <memory>

#include "position/movegen.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/transposition_table.h"

namespace quorvane {

// ASSERT_TRUE needs a void function, and its failure returns from here only, not from the calling
// test.
inline void LoadFen(ChessJob& job, const char* fen, HistoryEntry* history, const char* moves = "") {
  const char* reason = nullptr;
  ASSERT_TRUE(SetupFen(job.pos, fen, moves, history, GAME_HISTORY_CAPACITY, &reason)) << reason;
  job.nodeStack = &job.stack;
}

class SearchTest : public testing::Test {
 protected:
  // A derived fixture that overrides this must call it, or table stays null.
  void SetUp() override {
    table = std::make_unique<TranspositionTable>(1 << 16);
    job.pvTable.Clear();
    job.seqThreshold = 3;
  }

  ChessJob job;
  HistoryEntry history[GAME_HISTORY_CAPACITY] = {};
  std::unique_ptr<TranspositionTable> table;
};

}  // namespace quorvane
