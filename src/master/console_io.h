#pragma once
// The master's console as two seams: where its text goes and where its bytes come from. A real
// process uses standard output and standard input; a simulated one hands in a script and collects
// what the master wrote.
#include <cstddef>
#include <cstdint>

namespace quorvane {

// Where the master's console text goes; the real one is standard output, flushed per write.
class ConsoleOutput {
 public:
  virtual void Write(const char* text, std::size_t length) = 0;

 protected:
  ~ConsoleOutput() = default;
};

ConsoleOutput& StandardOutput();

// Where the master's console bytes come from; the real one is standard input.
class ConsoleSource {
 public:
  // Up to `capacity` bytes that are there now: > 0 bytes read, 0 none yet, -1 input ended.
  virtual int64_t Read(char* buffer, std::size_t capacity) = 0;
  // Waits at most `milliseconds` for input (returns at once when some is there or it ended).
  virtual void Wait(int milliseconds) = 0;

 protected:
  ~ConsoleSource() = default;
};

ConsoleSource& StandardInput();

}  // namespace quorvane
