/*
 * Catches the engine's printed text in two temporary files and turns a broken position invariant
 * into an abort with a message. CaptureEngineOutput must run before TakeErrorText and ClearOutput,
 * which use the error file it opens. The two Take functions read from a saved offset to the end of
 * their file and move the offset on, so text is returned once; ClearOutput empties both files and
 * resets both offsets.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "position/received_position.h"
#include "position/self_check.h"
#include "search/search_node.h"

namespace quorvane::fuzz {
namespace {

int outputFd = -1;  // descriptor 1 after the capture (a temporary file)
std::FILE* errorFile = nullptr;
off_t outputRead = 0;
long errorRead = 0;

// pread leaves the descriptor's own offset alone, so the engine's next write still lands at the
// end of the file. A read error ends the loop just as the end of the file does.
std::string ReadFrom(int fd, off_t* offset) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, *offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    *offset += got;
  }
  return text;
}

}  // namespace

void TrimLogs() {
  constexpr off_t LOG_LIMIT = 1 << 20;
  for (int rank = 0; rank < 8; ++rank) {
    const std::string path = "Error/SFehler" + std::to_string(rank);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && info.st_size > LOG_LIMIT) unlink(path.c_str());
  }
}

void CaptureEngineOutput() {
  // Text still buffered has to reach the old descriptor 1 before dup2 replaces it.
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) Fail("no file for standard output");
  dup2(fileno(file), 1);
  outputFd = 1;
  // Only the C stream is replaced: descriptor 2 stays libFuzzer's and the sanitizers'.
  errorFile = std::tmpfile();
  if (errorFile == nullptr) Fail("no file for the error stream");
  stderr = errorFile;
}

std::string TakeOutput() {
  std::fflush(stdout);
  return ReadFrom(outputFd, &outputRead);
}

std::string TakeErrorText() {
  std::fflush(errorFile);
  off_t offset = errorRead;
  std::string text = ReadFrom(fileno(errorFile), &offset);
  errorRead = static_cast<long>(offset);
  return text;
}

void ClearOutput() {
  std::fflush(stdout);
  // Truncating does not move the write offset: without the seek, the next output would land at its
  // old place behind a gap of zero bytes.
  if (ftruncate(outputFd, 0) == 0) lseek(outputFd, 0, SEEK_SET);
  outputRead = 0;
  std::fflush(errorFile);
  if (ftruncate(fileno(errorFile), 0) == 0) std::rewind(errorFile);
  errorRead = 0;
}

void Fail(const char* what, std::string_view detail) {
  dprintf(2, "\nfuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
          detail.data());
  std::abort();
}

bool PositionIsSound(const Position& pos) { return ReceivedPositionIsSound(pos); }

void CheckSound(const Position& pos, const char* where) {
  if (PositionIsSound(pos)) return;
  Position copy = pos;
  std::string detail = "the position is not sound: ";
  if (!PositionIsConsistent(pos)) detail += "cells, lists, counts or keys disagree; ";
  // A failure that remains with the rights cleared cannot come from the castling rights alone.
  copy.castlingRights = 0;
  if (PositionIsConsistent(pos) && !PositionIsSound(copy)) detail += "en-passant file; ";
  detail += "side " + std::to_string(pos.sideToMove) + ", castling " +
            std::to_string(pos.castlingRights) + ", en passant " +
            std::to_string(pos.enPassantFile);
  Fail(where, detail);
}

void CheckSearchBoard(const ChessJob& job, const char* where) {
  Position pos = job.pos;
  const SearchNode* top = job.stack.TopNode();
  if (top != nullptr) {
    const bool made = (top->state & NODE_MOVE_MADE_BITS) != 0;
    pos.sideToMove = uint8_t(made ? 1 - top->side : top->side);
  }
  CheckSound(pos, where);
}

uint8_t ByteReader::U8() { return pos < size ? data[pos++] : 0; }

uint16_t ByteReader::U16() {
  // The first byte is read in its own statement because the operands of | have no fixed order of
  // evaluation. Bytes 0x34, 0x12 give 0x1234.
  const uint16_t low = U8();
  return static_cast<uint16_t>(low | (U8() << 8));
}

uint32_t ByteReader::U32() {
  const uint32_t low = U16();
  return low | (static_cast<uint32_t>(U16()) << 16);
}

std::string_view ByteReader::Bytes(std::size_t n) {
  const std::size_t take = n < Left() ? n : Left();
  std::string_view bytes(reinterpret_cast<const char*>(data) + pos, take);
  pos += take;
  return bytes;
}

}  // namespace quorvane::fuzz
