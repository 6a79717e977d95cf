// The hot paths allocate nothing once the pools have grown: a counting global allocator watches a
// second search of the same positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "search/fixed_depth_search.h"
#include "search/search_fixture.h"
#include "search/search_node.h"

namespace {

bool counting = false;
long allocations = 0;

}  // namespace

// The replacement pair forwards to malloc and free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quorvane {
namespace {

class AllocationTest : public SearchTest {};

TEST_F(AllocationTest, SearchesAllocateNothingOnceThePoolsHaveGrown) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
  };
  for (int round = 0; round < 2; ++round) {
    for (const char* fen : fens) {
      LoadFen(job, fen, history);
      table->Reset(1);
      job.seqThreshold = 3;
      counting = round == 1;
      SearchToDepth(job, 6, table.get());
      job.AlphaBeta(SCORE_WORST, SCORE_KING_CAPTURE, 4, 0, job.pos.sideToMove, table.get());
      counting = false;
    }
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace quorvane
