#pragma once
// Sharing deep table entries between processes (adaptive policy). Without it every process
// searches its pieces of work with only the entries of the pieces it searched itself: it re-finds
// transpositions others have settled and, worse, orders its moves without the best moves of the
// previous iteration, which makes every piece larger than the same sub-tree in one process.
//
// Every store of the job search with a remaining depth of at least SHARED_STORE_DEPTH is sent to
// every other process, which writes it into its own table. The search's stores go out gathered
// in TABLE_STORES_MESSAGEs (SharedStores below); a single one, such as a cut-off a merged result
// brings, goes out at once as a TABLE_STORE_MESSAGE. A store addresses the receiver's table as for
// white to move with castling and en-passant bytes 0; the key sent is therefore the mixed key the
// sender's table places the position under (MixKey folds castling, en passant and side in), and the
// receiver's entry lands where the sender's did. With the usual sequential threshold of 3 that is
// every store of the job search.
//
// The sequential search below never probes the table, but its stores at its top, with
// SEQUENTIAL_SHARED_DEPTH plies to go, give the move to try first when the next iteration's job
// search meets the position with one ply more; without them a position whose last search ran in
// another process is searched in generation order. Where messages are cheap (a transport whose
// probe costs at most CHEAP_PROBE_NS: shared memory) those stores are shared too, many times the
// job search's count; over a network their sending costs more than they save.
#include <cstdint>

#include "distributed/wire/table_stores_message.h"
#include "frame/communicator.h"
#include "position/move.h"

namespace quorvane {

// Every share goes to every other process, so each process receives the batches of every other:
// the receiving grows with the square of the process count. Up to a few hundred processes the
// entries still save more than that costs (simulated, one position to depth 11 on 256 ranks: 344
// ms with them all, 439 ms with only those of 6 plies or more); past WIDE_SHARING_RANKS it is the
// other way round (one position to depth 8 on 1024 ranks: 192 ms with them all, 93 ms with those
// of WIDE_SHARED_DEPTH plies or more), and only the deeper ones are shared: some hundredth as
// many, and the ones that order the largest sub-trees. The engine no longer broadcasts among that
// many: past OWNED_TABLE_RANKS the table is owned (below), and the wide rule is the broadcast's
// only where LeastSharedDepth is asked for it.
constexpr int16_t SHARED_STORE_DEPTH = 4;
constexpr int16_t SEQUENTIAL_SHARED_DEPTH = 3;
constexpr int64_t CHEAP_PROBE_NS = 500;
constexpr int32_t WIDE_SHARING_RANKS = 256;
constexpr int16_t WIDE_SHARED_DEPTH = 7;

// Past OWNED_TABLE_RANKS processes the table is owned: each position's entry has one owning
// process (TableOwner), a shared store goes to the owner only (a TABLE_STORE_MESSAGE) and the job
// search's probe of a node also asks the owner (TABLE_PROBE_MESSAGE, answered with a
// TABLE_ANSWER_MESSAGE when the owner has the entry). Each process then receives about as many
// stores as it makes, whatever the process count, and the depth rule of the broadcast (the
// WIDE_SHARED_DEPTH past WIDE_SHARING_RANKS) does not apply: the stores of OwnedSharedDepth go.
// Simulated, the first two scaling positions to depth 12 (one rank: 91.3 s), seeds 1 to 3,
// medians, owned against broadcast: InfiniBand-class 7232 against 7898 ms on 16 ranks, 4184
// against 4976 on 32, 2514 against 2766 on 64, 1536 against 2021 on 128; Ethernet-class 8039
// against 8695 on 16, 4142 against 4742 on 32, 2708 against 3996 on 64, 2184 against 4134 on 128;
// shared memory 6412 against 6491 on 16, 4063 against 3767 on 32 (the one count where the
// broadcast was faster), 2204 against 2770 on 64. Every process writing every entry costs more
// than the owner's round trip saves once a search is long enough for the rank count (at depth 10
// the two were even on 64 and 128 ranks; on 256 the owned table was faster in every seed). Up to
// 14 processes, the rank counts of one machine whose real runs the broadcast was measured with,
// it stays.
constexpr int32_t OWNED_TABLE_RANKS = 14;
inline bool TableOwned(int32_t ranks) { return ranks > OWNED_TABLE_RANKS; }
// The owning process of the entry under `sharedKey` (SharedTableKey) among `ranks`: the key's
// high word, since its low word places the entry in every process's table.
inline int32_t TableOwner(uint64_t sharedKey, int32_t ranks) {
  return int32_t(uint32_t(sharedKey >> 32) % uint32_t(ranks));
}
// The least remaining depth of a store sent to its owner: SEQUENTIAL_SHARED_DEPTH where messages
// are cheap (a probe of at most CHEAP_PROBE_NS), SHARED_STORE_DEPTH elsewhere.
int16_t OwnedSharedDepth(int64_t probeCostNs);

// The least remaining depth of a store shared among `ranks` processes whose transport probes in
// `probeCostNs`: past WIDE_SHARING_RANKS as above; else the transport's depth, as for the owned
// table.
int16_t LeastSharedDepth(int32_t ranks, int64_t probeCostNs);
// The same over `communicator`, or OwnedSharedDepth when its table is owned.
int16_t SharedDepthFor(const Communicator& communicator);

// No share goes to a process with this many sends to it still under way.
constexpr int32_t SHARE_BACKLOG_LIMIT = SENDS_IN_FLIGHT_PER_DESTINATION / 2;

// The key of a TABLE_STORE_MESSAGE for a position: its mixed key as one 64-bit word.
uint64_t SharedTableKey(uint64_t key, uint8_t castling, uint8_t enPassant, int side);

// A gathered batch waits at most this many nodes of the search (a fraction of a millisecond).
constexpr uint32_t SHARE_FLUSH_NODES = 1024;

// Sends the entry to every other process (to its owner only when the table is owned and the
// owner is another process) when it is deep enough (at least SHARED_STORE_DEPTH and
// SharedDepthFor), except to processes that are not receiving; true when it was sent.
bool ShareTableStore(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                     int side, Move move, int bound, int16_t score, int16_t depth);

// Asks the owner of the position's entry for it when the table is owned and the owner is another
// process that is receiving; true when the probe was sent.
bool AskTableOwner(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                   int side, int32_t probeId);

// The search's stores gathered for sharing: up to TABLE_STORES_MAX entries go out together. A
// batch is sent when it is full, when its first entry has waited SHARE_FLUSH_NODES nodes, or when
// the search has not moved since the last look (the process waits or is idle), so that an entry
// reaches the others within a fraction of a millisecond of search.
class SharedStores {
 public:
  // The least remaining depth Add takes (SHARED_STORE_DEPTH until set).
  void SetLeastDepth(int16_t depth) { leastDepth = depth; }
  // Adds the entry when it is deep enough; true when it was added. `serial` is the search's node
  // serial. When the table is owned the entry goes at once to its owner instead (nothing when
  // this process owns it).
  bool Add(Communicator& communicator, uint32_t serial, uint64_t key, uint8_t castling,
           uint8_t enPassant, int side, Move move, int bound, int16_t score, int16_t depth);
  // Sends the batch when it is due (see above); `serial` is the search's node serial.
  void SendIfDue(Communicator& communicator, uint32_t serial);
  // Sends what is gathered, if anything.
  void Send(Communicator& communicator);
  // Forgets what is gathered (the communicator is going away).
  void Drop() { count = 0; }
  int32_t Pending() const { return count; }

 private:
  uint8_t payload[TABLE_STORES_MAX_BYTES] = {};
  int32_t count = 0;
  int16_t leastDepth = SHARED_STORE_DEPTH;
  uint32_t firstSerial = 0;
  uint32_t lastSerial = 0;
};

}  // namespace quorvane
