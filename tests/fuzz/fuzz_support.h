#pragma once
// What the fuzz targets share: a scratch working directory with its diagnostic-log folder, the
// engine's two text streams caught in files the target can read back, checks that end the run
// with a message when an invariant breaks, and a small reader of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "position/position.h"
#include "search/chess_job.h"

namespace quorvane::fuzz {

// The diagnostic logs are written only where the working directory has the folder "Error" (the
// fuzz scripts run the targets in a scratch directory that has one, so the log texts are
// formatted too). Removes a log of ranks 0 to 7 once it passes a megabyte, so that a long run
// does not fill the disk.
void TrimLogs();

// Standard output (descriptor 1) and the C stream `stderr` go to files of their own. libFuzzer
// and the sanitizers keep writing to descriptor 2, so their reports stay visible.
void CaptureEngineOutput();
// Everything written to standard output since the last call (or since ClearOutput).
std::string TakeOutput();
// Everything the engine wrote to `stderr` since the last call.
std::string TakeErrorText();
// Forgets what both streams hold.
void ClearOutput();

// Writes "fuzz check failed: <what>" and the detail to descriptor 2 and aborts, which libFuzzer
// reports as a crash and saves the input.
[[noreturn]] void Fail(const char* what, std::string_view detail = {});
inline void Check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) Fail(what, detail);
}

// A position the engine may search: consistent cells, lists, counts and keys, a side byte of 0 or
// 1, castling rights whose king and rook stand at home, an en-passant file with its pawn.
bool PositionIsSound(const Position& pos);
// Fails with `where` unless PositionIsSound.
void CheckSound(const Position& pos, const char* where);
// The same for the board of a job between two search steps. The search passes the side to move
// along its nodes and leaves the position's side byte at the root's, so the side on the board is
// taken from the top node: its own side while its move is not made, the other side once it is.
void CheckSearchBoard(const ChessJob& job, const char* where);

// Bytes of the fuzzer's input, read front to back; past the end every read answers 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
  bool Empty() const { return pos >= size; }
  std::size_t Left() const { return pos < size ? size - pos : 0; }
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // Up to n bytes (fewer at the end of the input).
  std::string_view Bytes(std::size_t n);

 private:
  const uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

}  // namespace quorvane::fuzz
