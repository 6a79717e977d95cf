/*
 * Runs a program as a child process with pipes on its stdin, stdout and stderr, and gives tests
 * timed, line-by-line access to its output. Start creates the pipes and the child. After that Pump
 * does the reading, into stdoutBuffer and stderrText, and the line readers and exit wait call it
 * until a deadline passes. WaitForExit reaps the child and stores exitCode, while Kill ends the
 * child's whole session and must run before another Start. Helpers at the end supply a scratch
 * directory, file reading and an mpirun launch.
 */
#include "support/engine_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as no limit. Less than 1 ms left
// truncates to 0, which callers treat as time up.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The -1 makes a second close harmless and tells the readers and Write that the stream is gone.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Session id and state of a process from /proc/<pid>/stat; false when it is gone.
bool ReadProcessStat(pid_t process, pid_t* session, char* state) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  const size_t close = text.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return false;
  // For "42 (a) b) S 1 42 42", the text after the last parenthesis gives state S, parent 1, group
  // 42, session 42.
  std::istringstream fields(text.substr(close + 1));
  long parent = 0;
  long group = 0;
  long sessionId = 0;
  fields >> *state >> parent >> group >> sessionId;
  if (!fields) return false;
  *session = static_cast<pid_t>(sessionId);
  return true;
}

}  // namespace

EngineProcess::~EngineProcess() { Kill(); }

// True means only that the fork worked: a bad working directory shows up later as exit code 126, a
// failed exec as 127 with a message on stderr. A child that has exited still blocks a new Start
// until Kill resets pid.
bool EngineProcess::Start(const std::vector<std::string>& argv,
                          const std::string& workingDirectory) {
  if (pid > 0 || argv.empty()) return false;
  exitCode.reset();
  stdoutBuffer.clear();
  stderrText.clear();
  std::signal(SIGPIPE, SIG_IGN);  // a child that stopped reading must not end the test run
  int input[2];
  int output[2];
  int errors[2];
  // O_CLOEXEC drops the original pipe ends at exec, while the dup2 copies on 0 to 2 stay open.
  // Otherwise the child would hold the write end of its own stdin and never see end of input.
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  if (pipe2(errors, O_CLOEXEC) != 0) return false;

  // Built before the fork so that the child allocates nothing before exec. The pointers refer to
  // argv's own strings.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The child now leads a new session and process group, both numbered with its pid;
    // SessionProcesses and Kill rely on that.
    setsid();
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(errors[1], 2);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    execvp(arguments[0], arguments.data());
    const char failed[] = "engine_process: cannot start the program\n";
    if (write(2, failed, sizeof failed - 1) < 0) _exit(127);
    _exit(127);
  }
  pid = child;
  // If the parent kept these write ends open, reading stdout or stderr would never report end of
  // file.
  close(input[0]);
  close(output[1]);
  close(errors[1]);
  stdinFd = input[1];
  stdoutFd = output[0];
  stderrFd = errors[0];
  return true;
}

// Loops because write may accept only part of the bytes. On false, some of them may already have
// been sent.
bool EngineProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stdinFd < 0) return false;
    const ssize_t written = write(stdinFd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool EngineProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  return Write(text);
}

void EngineProcess::CloseStdin() { CloseFd(&stdinFd); }

// Waits for output on either stream, then reads at most one chunk from each ready one. End of file
// or a read error closes that stream.
void EngineProcess::Pump(int timeoutMs) {
  pollfd fds[2];
  int count = 0;
  if (stdoutFd >= 0) fds[count++] = pollfd{stdoutFd, POLLIN, 0};
  if (stderrFd >= 0) fds[count++] = pollfd{stderrFd, POLLIN, 0};
  if (count == 0) {
    // With both streams closed this still sleeps, so that WaitForExit does not spin.
    if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
    return;
  }
  if (poll(fds, count, timeoutMs) <= 0) return;
  for (int i = 0; i < count; ++i) {
    // Any event counts, not just POLLIN: a hangup without data must reach read, which returns 0
    // and closes the stream.
    if (fds[i].revents == 0) continue;
    const bool isStdout = fds[i].fd == stdoutFd;
    char chunk[4096];
    const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
    if (got > 0) {
      (isStdout ? stdoutBuffer : stderrText).append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      CloseFd(isStdout ? &stdoutFd : &stderrFd);
    }
  }
}

// From "ab\ncd" this yields "ab" and keeps "cd" until its newline arrives or stdout closes, when
// the unfinished text counts as the last line.
bool EngineProcess::TakeLine(std::string* line) {
  const size_t end = stdoutBuffer.find('\n');
  if (end != std::string::npos) {
    *line = stdoutBuffer.substr(0, end);
    stdoutBuffer.erase(0, end + 1);
    return true;
  }
  if (stdoutFd < 0 && !stdoutBuffer.empty()) {
    line->swap(stdoutBuffer);
    stdoutBuffer.clear();
    return true;
  }
  return false;
}

std::optional<std::string> EngineProcess::ReadLine(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    // The buffer comes first, so a waiting line is returned even with a zero timeout or after
    // stdout has closed.
    if (TakeLine(&line)) return line;
    if (stdoutFd < 0) return std::nullopt;
    const int left = RemainingMs(deadline);
    if (left == 0) return std::nullopt;
    Pump(left);
  }
}

// One deadline covers all lines read. Lines that do not match are consumed, and lost unless
// skipped is given.
std::optional<std::string> EngineProcess::WaitForLine(std::string_view prefix, Milliseconds timeout,
                                                      std::vector<std::string>* skipped) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::optional<std::string> line = ReadLine(Milliseconds(RemainingMs(deadline)));
    if (!line) return std::nullopt;
    if (line->compare(0, prefix.size(), prefix) == 0) return line;
    if (skipped != nullptr) skipped->push_back(*line);
  }
}

std::optional<std::string> EngineProcess::WaitForMatch(const std::regex& pattern,
                                                       Milliseconds timeout,
                                                       std::vector<std::string>* skipped) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::optional<std::string> line = ReadLine(Milliseconds(RemainingMs(deadline)));
    if (!line) return std::nullopt;
    // The pattern must match the whole line: "ready" does not accept "ready now".
    if (std::regex_match(*line, pattern)) return line;
    if (skipped != nullptr) skipped->push_back(*line);
  }
}

// On timeout this returns what has arrived so far, so the text may be incomplete.
std::string EngineProcess::ReadRest(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (stdoutFd >= 0) {
    const int left = RemainingMs(deadline);
    if (left == 0) break;
    Pump(left);
  }
  std::string rest;
  rest.swap(stdoutBuffer);
  return rest;
}

const std::string& EngineProcess::ErrorText() {
  Pump(0);
  return stderrText;
}

std::optional<int> EngineProcess::WaitForExit(Milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored code.
  if (exitCode) return exitCode;
  if (pid <= 0) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid) {
      // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode;
    }
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    const int left = RemainingMs(deadline);
    if (left == 0) return std::nullopt;
    Pump(std::min(left, 10));  // keep the pipes drained while waiting
  }
}

std::vector<pid_t> EngineProcess::SessionProcesses() const {
  std::vector<pid_t> members;
  if (pid <= 0) return members;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long process = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    pid_t session = 0;
    char state = '?';
    if (!ReadProcessStat(static_cast<pid_t>(process), &session, &state)) continue;
    // Zombies are left out because signals cannot remove them, and Kill would keep looping over
    // them.
    if (session == pid && state != 'Z' && state != 'X') {
      members.push_back(static_cast<pid_t>(process));
    }
  }
  closedir(proc);
  return members;
}

std::optional<pid_t> EngineProcess::MpiRankProcess(int rank) const {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (pid_t member : SessionProcesses()) {
    std::ifstream file("/proc/" + std::to_string(member) + "/environ", std::ios::binary);
    std::string entry;
    // Entries in environ end with a zero byte. Comparing whole entries keeps rank 1 from matching
    // rank 10.
    while (std::getline(file, entry, '\0')) {
      if (entry == wanted) return member;
    }
  }
  return std::nullopt;
}

// Repeats the listing and killing, since a member may fork between the two steps. Collected output
// and exitCode stay readable afterwards.
void EngineProcess::Kill() {
  if (pid <= 0) return;
  CloseStdin();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<pid_t> members = SessionProcesses();
    // Until it is reaped the child counts as remaining, even as a zombie that the listing omits.
    if (!exitCode) members.push_back(pid);
    if (members.empty()) break;
    kill(-pid, SIGKILL);
    // Reaches members that have moved to a process group of their own, which the group signal
    // misses.
    for (pid_t member : members) kill(member, SIGKILL);
    WaitForExit(Milliseconds(20));
    if (Clock::now() > deadline) break;
  }
  WaitForExit(Milliseconds(1000));
  CloseFd(&stdoutFd);
  CloseFd(&stderrFd);
  pid = -1;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-e2e-XXXXXX").string();
  // mkdtemp fills in the X characters in place; path stays empty if it fails.
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> MpirunCommand(int processes, const std::string& binary,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"mpirun"};
  // Open MPI's mpirun refuses to run as root without this option.
  if (geteuid() == 0) command.push_back("--allow-run-as-root");
  command.push_back("--oversubscribe");
  command.push_back("--bind-to");  // one or two processes would be pinned to the first cores
  command.push_back("none");
  command.push_back("-np");
  command.push_back(std::to_string(processes));
  command.push_back(binary);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

bool StartMpiEngine(EngineProcess& engine, int processes, const std::string& binary,
                    const std::string& dir, const std::vector<std::string>& arguments) {
  std::filesystem::create_directory(std::filesystem::path(dir) / "Error");
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string combined = options == nullptr ? "" : options;
  // Changes the test process's own environment, which the child inherits, so it must precede
  // Start. The search keeps repeated calls from appending the option again.
  if (combined.find("detect_leaks=0") == std::string::npos) {
    combined += ":detect_leaks=0";
    setenv("ASAN_OPTIONS", combined.c_str(), 1);
  }
  return engine.Start(MpirunCommand(processes, binary, arguments), dir);
}

}  // namespace quorvane::e2e
