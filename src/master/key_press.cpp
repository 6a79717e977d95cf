#include "master/key_press.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane {
namespace {

constexpr int CONSOLE = 0;  // standard input

}  // namespace

bool KeyPress::ReadBlock() {
  if (ended) return false;
  pollfd console{};
  console.fd = CONSOLE;
  console.events = POLLIN;
  const int ready = poll(&console, 1, 0);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return false;  // a read would block
  if (ready < 0 || (console.revents & POLLNVAL) != 0) {
    ended = true;
    return false;
  }
  // Readable or hung up: the read returns at once, with what is there or with the end.
  const ssize_t got = read(CONSOLE, block, sizeof block);
  if (got > 0) {
    blockStart = 0;
    blockEnd = std::size_t(got);
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  ended = true;
  return false;
}

ConsoleInput KeyPress::FinishLine() {
  const bool dropped = overlong;
  partial[used] = '\0';
  if (!dropped) std::memcpy(line, partial, used + 1);
  used = 0;
  partial[0] = '\0';
  lineOpen = false;
  overlong = false;
  carriageReturn = false;
  if (dropped) {
    line[0] = '\0';
    return ConsoleInput::TOO_LONG;
  }
  return ConsoleInput::LINE;
}

void KeyPress::Keep(char byte) {
  if (used + 1 < CONSOLE_LINE_CAPACITY) {
    partial[used++] = byte;
  } else {
    overlong = true;  // read on to the newline, then dropped
  }
}

ConsoleInput KeyPress::TakeLine() {
  if (blockStart == blockEnd && !ReadBlock()) {
    if (!ended) return ConsoleInput::NONE;
    // A last line cut off by the end of input is still a line.
    if (lineOpen) return FinishLine();
    return ConsoleInput::ENDED;
  }
  while (blockStart < blockEnd) {
    const char byte = block[blockStart++];
    lineOpen = true;
    if (byte == '\n') return FinishLine();  // a CR just before it is not part of the line
    // A CR is kept only once a byte other than the newline follows it.
    if (carriageReturn) Keep('\r');
    carriageReturn = byte == '\r';
    if (!carriageReturn) Keep(byte);
  }
  return ConsoleInput::NONE;
}

void KeyPress::WaitForInput(int milliseconds) {
  if (blockStart != blockEnd || ended) return;
  pollfd console{};
  console.fd = CONSOLE;
  console.events = POLLIN;
  poll(&console, 1, milliseconds);
}

}  // namespace quorvane
