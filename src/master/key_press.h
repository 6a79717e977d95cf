#pragma once
// KeyPress: console input for the master, a mix-in base without virtual operations.
//
// The master never waits for the console: each TakeLine takes what its console source (standard
// input in a real process) holds at that moment (one read of at most CONSOLE_BLOCK_BYTES) and
// hands out a line only once its newline is in. Bytes beyond a newline stay in the block for the
// next call; a line that has not ended yet is kept between calls, so a slow or stalled writer
// never holds the loop (or the clock of a running search).
#include <cstddef>

#include "master/console_io.h"

namespace quorvane {

constexpr std::size_t CONSOLE_LINE_CAPACITY = 10000;  // longest line kept: 9,999 characters
constexpr std::size_t CONSOLE_BLOCK_BYTES = 65536;    // most bytes taken by one read

// What TakeLine found.
enum class ConsoleInput {
  NONE,      // no whole line yet (input may still come)
  LINE,      // `line` holds the next line
  TOO_LONG,  // a line of more than 9,999 characters ended; it was dropped
  ENDED,     // the input has ended (or failed) and every line in it was handed out
};

class KeyPress {
 public:
  explicit KeyPress(ConsoleSource& input = StandardInput());

  // The next whole line, without its newline and without a carriage return just before it.
  // Never blocks. At the end of input a last line without newline counts as a line.
  ConsoleInput TakeLine();

  // Waits until the input is readable (or has ended), at most `milliseconds`; at once when
  // bytes are already taken but not yet handed out. Used by an idle master, so that it does not
  // keep a core busy while the interface is silent.
  void WaitForInput(int milliseconds);

  char line[CONSOLE_LINE_CAPACITY] = {};  // the console line last handed out

 private:
  // One read of what the source holds, into the block; false when nothing was read.
  bool ReadBlock();
  // Appends a byte to the open line, or marks it overlong when it is full.
  void Keep(char byte);
  // Hands out the line taken so far (the newline or the end of input was reached).
  ConsoleInput FinishLine();

  ConsoleSource* source;  // where the bytes come from
  char block[CONSOLE_BLOCK_BYTES] = {};
  std::size_t blockStart = 0;  // next byte of the block not yet taken into a line
  std::size_t blockEnd = 0;
  char partial[CONSOLE_LINE_CAPACITY] = {};  // the line being taken, zero-terminated
  std::size_t used = 0;                      // characters in `partial`
  bool lineOpen = false;                     // a line has begun and not ended
  bool overlong = false;                     // the open line has outgrown the capacity
  bool carriageReturn = false;               // the open line's last byte was a CR, not yet kept
  bool ended = false;                        // a read found the end of input
};

}  // namespace quorvane
