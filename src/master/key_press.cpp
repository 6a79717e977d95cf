#include "master/key_press.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane {
namespace {

constexpr int CONSOLE = 0;  // standard input

// Reads one byte; false at end of input or on an error (an interrupted read is retried).
bool ReadByte(char* byte) {
  for (;;) {
    const ssize_t got = read(CONSOLE, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

bool KeyPress::InputWaiting() {
  int waiting = 0;
  if (ioctl(CONSOLE, FIONREAD, &waiting) != 0) return false;
  return waiting != 0;
}

bool KeyPress::InputEnded() {
  pollfd console{};
  console.fd = CONSOLE;
  console.events = POLLIN;
  if (poll(&console, 1, 0) <= 0) return false;  // a read would block: input may still come
  if ((console.revents & POLLNVAL) != 0) return true;
  // Readable or hung up; the query runs after poll, so a byte that arrived is counted here.
  return !InputWaiting();
}

void KeyPress::WaitForInput(int milliseconds) {
  pollfd console{};
  console.fd = CONSOLE;
  console.events = POLLIN;
  poll(&console, 1, milliseconds);
}

bool KeyPress::ReadLine(char* buffer, std::size_t capacity) {
  std::size_t used = 0;
  bool fits = true;
  char byte = 0;
  buffer[0] = '\0';
  while (ReadByte(&byte) && byte != '\n') {
    if (used + 1 < capacity) {
      buffer[used++] = byte;
      buffer[used] = '\0';
    } else {
      fits = false;
    }
  }
  if (!fits) buffer[0] = '\0';
  // A line ended by CR LF (interfaces on other systems) is the line without the CR.
  if (fits && used > 0 && buffer[used - 1] == '\r') buffer[used - 1] = '\0';
  return fits;
}

}  // namespace quorvane
