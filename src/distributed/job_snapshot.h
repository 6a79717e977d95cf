#pragma once
// The wire image of an in-memory job: the fields of a ChessJob copied into a JobImage, ready for
// EncodeJobImage.
#include "distributed/wire/job_image.h"
#include "search/chess_job.h"

namespace quorvane {

void FillJobImage(const ChessJob& job, JobImage* image);

}  // namespace quorvane
