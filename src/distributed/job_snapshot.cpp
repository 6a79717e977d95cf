/*
 * Flattens a job in memory into the image that is encoded for the wire: position and move path,
 * line table, search tags and work fields. The job is only read, and the father's fields go
 * through the copy shared with the other work records.
 */
#include "distributed/job_snapshot.h"

#include <cstring>

#include "distributed/father_fields.h"

namespace quorvane {

void FillJobImage(const ChessJob& job, JobImage* image) {
  const Position& pos = job.pos;
  std::memcpy(image->boardCells, pos.boardCells, sizeof image->boardCells);
  image->enPassantFile = pos.enPassantFile;
  image->castlingRights = pos.castlingRights;
  image->sideToMove = pos.sideToMove;
  const int32_t pathCount = pos.pathCount < 0 ? 0 : pos.pathCount;
  // Clearing the whole array first leaves zeros behind the copied entries instead of what a reused
  // image held before.
  std::memset(image->path, 0, sizeof image->path);
  // The copy is held between 0 and PATH_CAPACITY entries, since a negative count turned into
  // size_t would become a huge length.
  std::memcpy(image->path, pos.path,
              sizeof(HistoryEntry) * size_t(pathCount < PATH_CAPACITY ? pathCount : PATH_CAPACITY));
  image->pathCount = pos.pathCount;
  image->gameHistoryCount = pos.gameHistoryCount;
  image->hashKey = pos.hashKey;
  image->pawnHashKey = pos.pawnHashKey;
  image->materialKey = pos.materialKey;
  std::memcpy(image->pieceList, pos.pieceList, sizeof image->pieceList);
  std::memcpy(image->pieceCount, pos.pieceCount, sizeof image->pieceCount);
  image->setupTag = job.setupTag;
  std::memcpy(image->pvTable, job.pvTable.slots, sizeof image->pvTable);
  image->seqThreshold = job.seqThreshold;
  image->searchTag = job.searchTag;
  image->workId = int32_t(job.workId);
  image->searchId = job.searchId;
  const WorkFields& w = job.work;
  JobWorkFields& o = image->work;
  CopyFatherFields(o, w);
  o.bestMove = w.bestMove;
  o.value = w.value;
  o.giverRank = w.giverRank;
  o.nodeCount = w.nodeCount;
  o.researched = w.researched ? 1 : 0;
  image->jobId = job.jobId;
  for (int i = 0; i < 3; ++i) image->jobReserved[i] = job.reserved[i];
}

}  // namespace quorvane
