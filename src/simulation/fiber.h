#pragma once
// Fiber: a function that runs on a stack of its own inside the one thread of the simulator and
// gives control back to whoever resumed it, to be resumed later where it stopped.
//
// The simulator runs every simulated rank's unchanged loop on a fiber of its own, so that a rank
// deep inside a search can stop at any time read or probe and let the rank whose virtual time is
// earliest go on. Only one fiber runs at a time and switches happen only where the fiber itself
// yields, so code on fibers needs no locks.
//
// On x86-64 a switch saves the callee-saved registers and the floating-point control words on
// the stack it leaves and changes the stack pointer: no system call, where ucontext's switch
// saves and restores the signal mask with two (a simulation of 1024 ranks switches billions of
// times). Elsewhere the switch is ucontext's.
//
// Under AddressSanitizer every switch is announced to it (its fiber switch interface), which
// keeps its view of the stack in step with the one in use.
#include <cstddef>

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

namespace quorvane::simulation {

class Fiber {
 public:
  using Entry = void (*)(void* argument);

  // A fiber that runs entry(argument) on a fresh stack of `stackBytes` (a guard page below it)
  // once it is first resumed.
  Fiber(std::size_t stackBytes, Entry entry, void* argument);
  // The fiber must have finished or never started: a stack in the middle of a call is dropped as
  // it is, without unwinding.
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // From outside any fiber: runs the fiber until it yields or its entry returns.
  void Resume();
  // From inside this fiber: back to the caller of Resume.
  void Yield();
  bool Finished() const { return finished; }
  bool Running() const { return running; }

  // The fiber that runs now; null outside every fiber.
  static Fiber* Current();

 private:
  static void Start();
  void SwitchIn();
  void SwitchOut(bool leaving);
  // Sets up the fresh stack so that the first switch to it enters Start.
  void Prepare();
  void SwitchToOwn();
  void SwitchToCaller();

  Entry entry;
  void* argument;
  unsigned char* mapping = nullptr;  // guard page and stack
  std::size_t mappingBytes = 0;
  unsigned char* stack = nullptr;
  std::size_t stackBytes = 0;
#if defined(__x86_64__)
  void* ownSp = nullptr;     // this fiber's stack pointer, saved while it does not run
  void* callerSp = nullptr;  // the caller's, saved while this fiber runs
#else
  ucontext_t own{};
  ucontext_t caller{};
#endif
  bool started = false;
  bool running = false;
  bool finished = false;
  // The stack of the caller of Resume, as AddressSanitizer reports it at the first switch.
  const void* callerStack = nullptr;
  std::size_t callerStackBytes = 0;
  void* fakeStack = nullptr;
};

}  // namespace quorvane::simulation
