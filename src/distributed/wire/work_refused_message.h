#pragma once
// WORK_REFUSED_MESSAGE payload: a piece of work its receiver could not take (a message it found
// corrupt, or work before it has a search position), sent back to the giver, which then searches
// the move itself. It names the work exactly as its result would.
//
// 16 little-endian bytes at the offsets of work_refused_layout.
#include <cstdint>

namespace quorvane {

namespace work_refused_layout {
constexpr int WORK_ID = 0;
constexpr int FATHER_HANDLE = 4;
constexpr int CHILD_INDEX = 8;
constexpr int SEARCH_ID = 12;
constexpr int BYTES = 16;
}  // namespace work_refused_layout

constexpr int WORK_REFUSED_BYTES = work_refused_layout::BYTES;

struct WorkRefusal {
  int32_t workId = 0;         // echo of the work's workId
  uint32_t fatherHandle = 0;  // echo of the work's fatherHandle
  int32_t childIndex = 0;     // echo of the work's childIndex (not used for matching)
  int32_t searchId = 0;       // echo of the work's searchId
};

// Writes the payload and returns WORK_REFUSED_BYTES.
int EncodeWorkRefusal(const WorkRefusal& refusal, uint8_t* out);

// Fails when length is below WORK_REFUSED_BYTES.
bool DecodeWorkRefusal(const uint8_t* data, int32_t length, WorkRefusal* out);

}  // namespace quorvane
