#include "simulation/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

#if defined(__x86_64__)
// Saves the callee-saved registers, MXCSR and the x87 control word on the running stack, stores
// the stack pointer in *save, and goes on from the stack pointer `load` with what was saved there
// in the same order (System V AMD64: every other register is the caller's to save).
extern "C" void QuorvaneFiberSwitch(void** save, void* load);
asm(R"(
    .text
    .p2align 4
    .globl QuorvaneFiberSwitch
    .type QuorvaneFiberSwitch, @function
QuorvaneFiberSwitch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size QuorvaneFiberSwitch, .-QuorvaneFiberSwitch
)");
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
    Prepare();
    starting = this;
  }
#ifdef QUORVANE_FIBER_ASAN
  void* callerFake = nullptr;
  __sanitizer_start_switch_fiber(&callerFake, stack, stackBytes);
  SwitchToOwn();
  __sanitizer_finish_switch_fiber(callerFake, nullptr, nullptr);
#else
  SwitchToOwn();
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
  SwitchToCaller();
}

#if defined(__x86_64__)
// The fresh stack as the switch leaves a stack it saves: from its top down, a zero return
// address for Start (which never returns), Start's address for the switch's `ret`, six
// callee-saved registers, then MXCSR and the x87 control word at their power-on values. Start is
// then entered with the stack aligned as after a call.
void Fiber::Prepare() {
  auto top = reinterpret_cast<uintptr_t>(stack + stackBytes) & ~uintptr_t{15};
  auto* slot = reinterpret_cast<uint64_t*>(top);
  *--slot = 0;
  *--slot = reinterpret_cast<uint64_t>(&Fiber::Start);
  for (int i = 0; i < 6; ++i) *--slot = 0;
  *--slot = uint64_t{0x037F} << 32 | 0x1F80;
  ownSp = slot;
}

void Fiber::SwitchToOwn() { QuorvaneFiberSwitch(&callerSp, ownSp); }

void Fiber::SwitchToCaller() { QuorvaneFiberSwitch(&ownSp, callerSp); }
#else
void Fiber::Prepare() {
  if (getcontext(&own) != 0) Fail("getcontext failed");
  own.uc_stack.ss_sp = stack;
  own.uc_stack.ss_size = stackBytes;
  own.uc_link = nullptr;
  makecontext(&own, &Fiber::Start, 0);
}

void Fiber::SwitchToOwn() { swapcontext(&caller, &own); }

void Fiber::SwitchToCaller() { swapcontext(&own, &caller); }
#endif

}  // namespace quorvane::simulation
