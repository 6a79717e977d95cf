/*
 * Turns a command-line option into a running debugger: the kind found selects an argument vector,
 * which is spawned with this process's environment, its program looked up through PATH.
 */
#include "frame/debugger.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace quorvane {

DebuggerKind FindDebuggerOption(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (std::strcmp(argv[i], "-ddd") == 0) return DebuggerKind::DDD;
    if (std::strcmp(argv[i], "-gdb") == 0) return DebuggerKind::GDB;
  }
  return DebuggerKind::NONE;
}

std::vector<std::string> DebuggerCommand(DebuggerKind kind, const char* program, pid_t pid) {
  const std::string processId = std::to_string(static_cast<long>(pid));
  switch (kind) {
    case DebuggerKind::DDD:
      return {"ddd", program, processId};
    case DebuggerKind::GDB:
      return {"xterm", "-e", "gdb", program, processId};
    case DebuggerKind::NONE:
      break;
  }
  return {};
}

void StartDebugger(DebuggerKind kind, const char* program, pid_t pid) {
  std::vector<std::string> command = DebuggerCommand(kind, program, pid);
  if (command.empty()) return;
  std::vector<char*> arguments;
  // The pointers borrow the strings' own storage, so command must stay alive and unchanged until
  // the spawn call has returned; the null pushed afterwards marks the end of the vector.
  for (std::string& argument : command) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t child = 0;
  posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ);
}

}  // namespace quorvane
