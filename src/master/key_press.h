#pragma once
// KeyPress: console input for the master, a mix-in base without virtual operations.
//
// The master never blocks on the console: it asks how many bytes are waiting and reads a line
// only then. Bytes are read one at a time from the unbuffered descriptor 0, so nothing beyond the
// newline is ever taken from the stream.
#include <cstddef>

namespace quorvane {

constexpr std::size_t CONSOLE_LINE_CAPACITY = 10000;  // longest line kept: 9,999 characters

class KeyPress {
 public:
  // True when the byte-count query reports bytes waiting on standard input. A failing query
  // counts as no input.
  bool InputWaiting();

  // True when standard input has reached its end (or is closed): a read would not block and would
  // deliver nothing. The byte-count query alone cannot tell this from "no input yet", so this asks
  // poll() whether a read would return at once, then checks that no byte is waiting.
  bool InputEnded();

  // Waits until standard input is readable (or has ended), at most `milliseconds`. Used by an
  // idle master, so that it does not keep a core busy while the interface is silent.
  void WaitForInput(int milliseconds);

  // Reads one line, one byte at a time, until a newline or until a read returns anything but one
  // byte (end of input, error). The newline is not kept, nor a carriage return just before it;
  // `buffer` is zero-terminated. Blocks while
  // the line is incomplete. A line longer than capacity - 1 characters is read on to its end and
  // dropped: the buffer is left empty and the answer is false. Otherwise the answer is true.
  bool ReadLine(char* buffer, std::size_t capacity);

  char line[CONSOLE_LINE_CAPACITY] = {};  // the console line last read
};

}  // namespace quorvane
