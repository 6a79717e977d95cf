#include "master/key_press.h"

#include <cstring>

namespace quorvane {

KeyPress::KeyPress(ConsoleSource& input) : source(&input) {}

bool KeyPress::ReadBlock() {
  if (ended) return false;
  const int64_t got = source->Read(block, sizeof block);
  if (got > 0) {
    blockStart = 0;
    blockEnd = std::size_t(got);
    return true;
  }
  if (got < 0) ended = true;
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
  source->Wait(milliseconds);
}

}  // namespace quorvane
