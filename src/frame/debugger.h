#pragma once
// The debugger start options "-ddd" and "-gdb": a debugger is started in the background and
// attached to this process. The debugger is started directly with an argument vector, never
// through a shell, so no character of the program name can change what is started.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvane {

enum class DebuggerKind { NONE, DDD, GDB };

// Looks at every argument, the program name included, in order; the first that equals "-ddd" or
// "-gdb" decides. NONE when neither occurs.
DebuggerKind FindDebuggerOption(int argc, char** argv);

// The argument vector that starts the debugger on `program` attached to process `pid`:
// ddd PROGRAM PID, or xterm -e gdb PROGRAM PID. Empty for NONE.
std::vector<std::string> DebuggerCommand(DebuggerKind kind, const char* program, pid_t pid);

// Starts the debugger without waiting for it; whether the start succeeds is not examined.
void StartDebugger(DebuggerKind kind, const char* program, pid_t pid);

}  // namespace quorvane
