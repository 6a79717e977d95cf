#pragma once
// EngineProcess: drives a real executable (the engine, or mpirun starting it) through pipes, for
// end-to-end tests.
//
// The child leads a session of its own, so teardown finds every process it started, the ranks
// under mpirun included, and kills them all: no test ever leaves a process running. Reading never
// blocks beyond the timeout it is given; the standard error stream is collected on the side so a
// chatty child can never fill its pipe and stall.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::e2e {

using Milliseconds = std::chrono::milliseconds;

class EngineProcess {
 public:
  EngineProcess() = default;
  ~EngineProcess();  // Kill()
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts argv[0] (looked up in PATH when it has no slash) with the other arguments, in
  // `workingDirectory` when it is not empty. False when the process could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& workingDirectory = "");

  // Writes bytes to the child's standard input; false once the child no longer reads.
  bool Write(std::string_view bytes);
  bool WriteLine(std::string_view line);  // the line and a newline
  void CloseStdin();

  // The next line of standard output, without its newline (a last line without newline counts at
  // the end of output). Nothing on timeout, or when output has ended with nothing left.
  std::optional<std::string> ReadLine(Milliseconds timeout);
  // Reads lines until one starts with `prefix` and returns it; nothing on timeout or end of
  // output. The lines read before it are appended to `skipped` when given.
  std::optional<std::string> WaitForLine(std::string_view prefix, Milliseconds timeout,
                                         std::vector<std::string>* skipped = nullptr);
  // The same with a regular expression that must match the whole line.
  std::optional<std::string> WaitForMatch(const std::regex& pattern, Milliseconds timeout,
                                          std::vector<std::string>* skipped = nullptr);
  // Whatever standard output still delivers until it ends or the timeout passes.
  std::string ReadRest(Milliseconds timeout);
  bool OutputEnded() const { return stdoutFd < 0 && stdoutBuffer.empty(); }

  // Everything the child wrote to its standard error stream so far.
  const std::string& ErrorText();

  // Waits for the child to end. Its exit code (0..255), or 128 + the signal that ended it;
  // nothing on timeout (the child then still runs).
  std::optional<int> WaitForExit(Milliseconds timeout);

  // Processes of the child's session that are still alive (zombies excluded).
  std::vector<pid_t> SessionProcesses() const;
  // The process of the child's session that runs MPI rank `rank` (the launcher names the rank in
  // each process's environment); nothing when there is none.
  std::optional<pid_t> MpiRankProcess(int rank) const;
  // Kills every process of the session and reaps the child. Safe to call more than once.
  void Kill();

  pid_t Pid() const { return pid; }

 private:
  // Waits up to `timeoutMs` for output on either pipe and reads what is there.
  void Pump(int timeoutMs);
  bool TakeLine(std::string* line);

  pid_t pid = -1;
  std::optional<int> exitCode;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  std::string stdoutBuffer;
  std::string stderrText;
};

// A fresh directory under the system's temporary directory, removed with all its contents when
// the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// The command that starts `binary` on `processes` MPI processes: mpirun --oversubscribe
// --bind-to none -np N,
// with --allow-run-as-root when the tests run as root; `arguments` go to the engine.
std::vector<std::string> MpirunCommand(int processes, const std::string& binary,
                                       const std::vector<std::string>& arguments = {});

// Starts `binary` on `processes` MPI processes in `dir`, which gets the directory Error for the
// diagnostic logs. Leak reports are turned off for them (in sanitizer builds): the MPI library
// keeps allocations alive to the end on purpose. Everything else the sanitizers check stays on.
bool StartMpiEngine(EngineProcess& engine, int processes, const std::string& binary,
                    const std::string& dir, const std::vector<std::string>& arguments = {});

}  // namespace quorvane::e2e
