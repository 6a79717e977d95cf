#pragma once
// Positions for tests, set up from FEN text.
#include <gtest/gtest.h>

#include <string>

#include "position/setup.h"

namespace quorvane {

// The position of `fen` without a game history; a refused FEN fails the calling test.
inline Position FromFen(const std::string& fen) {
  HistoryEntry history[1];
  Position pos{};
  const char* reason = "";
  EXPECT_TRUE(SetupFen(pos, fen.c_str(), "", history, 1, &reason)) << fen << ": " << reason;
  pos.gameHistory = nullptr;
  return pos;
}

}  // namespace quorvane
