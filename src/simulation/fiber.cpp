#include "simulation/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_FIBER_ASAN 1
#endif
#endif

#ifdef QUORVANE_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace quorvane::simulation {
namespace {

Fiber* current = nullptr;
Fiber* starting = nullptr;  // the fiber whose entry Start is about to call

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fiber: %s\n", what);
  std::abort();
}

}  // namespace

Fiber::Fiber(std::size_t bytes, Entry entryFunction, void* entryArgument)
    : entry(entryFunction), argument(entryArgument) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  stackBytes = (bytes + page - 1) / page * page;
  mappingBytes = stackBytes + page;
  void* room = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (room == MAP_FAILED) Fail("no memory for a stack");
  mapping = static_cast<unsigned char*>(room);
  if (mprotect(mapping, page, PROT_NONE) != 0) Fail("cannot protect the guard page");
  stack = mapping + page;
}

Fiber::~Fiber() {
  if (running) Fail("destroyed while it runs");
  munmap(mapping, mappingBytes);
}

Fiber* Fiber::Current() { return current; }

void Fiber::Start() {
  Fiber* self = starting;
  starting = nullptr;
  self->SwitchIn();
  self->entry(self->argument);
  self->finished = true;
  self->SwitchOut(true);
  Fail("a finished fiber was resumed");
}

void Fiber::Resume() {
  if (current != nullptr) Fail("resumed from inside a fiber");
  if (finished) Fail("resumed after it finished");
  current = this;
  running = true;
  if (!started) {
    started = true;
    if (getcontext(&own) != 0) Fail("getcontext failed");
    own.uc_stack.ss_sp = stack;
    own.uc_stack.ss_size = stackBytes;
    own.uc_link = nullptr;
    makecontext(&own, &Fiber::Start, 0);
    starting = this;
  }
#ifdef QUORVANE_FIBER_ASAN
  void* callerFake = nullptr;
  __sanitizer_start_switch_fiber(&callerFake, stack, stackBytes);
  swapcontext(&caller, &own);
  __sanitizer_finish_switch_fiber(callerFake, nullptr, nullptr);
#else
  swapcontext(&caller, &own);
#endif
  running = false;
  current = nullptr;
}

void Fiber::Yield() {
  if (current != this) Fail("yielded from outside the fiber");
  SwitchOut(false);
  SwitchIn();
}

// Right after control arrives on this fiber's stack.
void Fiber::SwitchIn() {
#ifdef QUORVANE_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fakeStack, &callerStack, &callerStackBytes);
#endif
}

// Gives control back to the caller of Resume; a leaving fiber never comes back, and its fake
// stack frames are dropped.
void Fiber::SwitchOut(bool leaving) {
#ifdef QUORVANE_FIBER_ASAN
  __sanitizer_start_switch_fiber(leaving ? nullptr : &fakeStack, callerStack, callerStackBytes);
#else
  (void)leaving;
#endif
  swapcontext(&own, &caller);
}

}  // namespace quorvane::simulation
