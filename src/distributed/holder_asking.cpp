/*
 * Chooses which process to ask for work while a node waits for moves searched elsewhere. AskNext
 * sends a request to the rank that Next picks, and NoteRefusal marks a rank that had nothing and
 * starts the pause. The marks hold for one set of held moves: Next hashes the node's current set
 * and clears them when the hash differs from the stored one.
 */
#include "distributed/holder_asking.h"

namespace quorvane {

bool TopNodeWaits(const ChessJob& job) {
  const SearchNode* n = job.stack.TopNode();
  return n != nullptr && n->state == NODE_AWAIT_REMOTE;
}

bool WaitsForHeldMoves(const ChessJob& job) {
  if (!TopNodeWaits(job)) return false;
  const SearchNode* n = job.stack.TopNode();
  const int32_t total = n->moveCount + n->captureCount;
  for (int32_t j = 0; j < total && j < MAX_MOVES; ++j) {
    if (HeldRemotely(n->remoteId[j])) return true;
  }
  return false;
}

// Mixes the node and every held move with its work id and holder: a result, a refusal or a new
// node changes it.
uint64_t HolderAsking::HeldSignature(const SearchNode& n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n.handle;
  const int32_t total = n.moveCount + n.captureCount;
  for (int32_t j = 0; j < total && j < MAX_MOVES; ++j) {
    if (!HeldRemotely(n.remoteId[j])) continue;
    // Index, holder and work id fill separate bit ranges: move 3 at rank 2 with id 7 mixes in
    // 0x0003000200000007. The casts to uint32_t keep a negative value from spreading its sign over
    // the other ranges.
    h ^= (uint64_t(uint32_t(j)) << 48) ^ (uint64_t(uint32_t(n.remoteRank[j])) << 32) ^
         uint32_t(n.remoteId[j]);
    h *= 0x100000001b3ull;
  }
  return h;
}

int32_t HolderAsking::Next(const SearchNode& n, int32_t ownRank, int32_t size) {
  if (size < 2) return -1;
  // The first call, or a new number of ranks, sizes the marks and restarts the rotation at rank 0.
  if (refused.size() != size_t(size)) {
    refused.assign(size_t(size), 0);
    lastAsked = -1;
  }
  const uint64_t now = HeldSignature(n);
  if (now != signature) {
    signature = now;
    refused.assign(size_t(size), 0);
  }
  // The holder after the last one asked, in rank order and round again, that has not refused.
  const int32_t total = n.moveCount + n.captureCount;
  // The second round is reached only after the marks were cleared, so it can pick a holder that
  // the first one skipped.
  for (int32_t round = 0; round < 2; ++round) {
    int32_t best = -1;
    int32_t bestDistance = size;
    bool anyHolder = false;
    for (int32_t j = 0; j < total && j < MAX_MOVES; ++j) {
      const int32_t holder = n.remoteRank[j];
      if (!HeldRemotely(n.remoteId[j]) || holder < 0 || holder >= size || holder == ownRank) {
        continue;
      }
      anyHolder = true;
      if (refused[size_t(holder)] != 0) continue;
      // Steps from the rank after the last one asked: with size 4 and lastAsked 2, rank 3 gets 0,
      // rank 0 gets 1 and rank 2 itself gets 3. Adding 2 * size keeps the dividend positive when
      // lastAsked is the higher rank.
      const int32_t distance = (holder - lastAsked - 1 + 2 * size) % size;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = holder;
      }
    }
    if (best >= 0) {
      lastAsked = best;
      return best;
    }
    // Every holder refused: a new round once the pause is over.
    if (!anyHolder || (pausing && clock->Nanoseconds() < pauseEndNs)) return -1;
    refused.assign(size_t(size), 0);
  }
  return -1;
}

bool HolderAsking::AskNext(Communicator& communicator, const SearchNode& n) {
  const int32_t holder = Next(n, communicator.Rank(), communicator.Size());
  if (holder < 0) return false;
  SendHeaderOnly(communicator, WORK_REQUEST_MESSAGE, holder);
  return true;
}

void HolderAsking::NoteRefusal(int32_t rank) {
  // The marks are empty until Next has run, so a rank outside them only starts the pause.
  if (rank >= 0 && size_t(rank) < refused.size()) refused[size_t(rank)] = 1;
  pausing = true;
  // A further refusal moves the end, so the pause runs from the latest one.
  pauseEndNs = clock->Nanoseconds() + HOLDER_PAUSE_US * 1000;
}

void HolderAsking::Reset() {
  refused.assign(refused.size(), 0);
  signature = 0;
  lastAsked = -1;
  pausing = false;
}

}  // namespace quorvane
