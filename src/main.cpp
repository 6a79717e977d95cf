// The program entry: every process runs this. Rank 0 becomes the master, every other rank a
// worker; when the role's loop returns, the role goes first, then the communicator.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "distributed/chess_worker.h"
#include "distributed/work_policy.h"
#include "frame/communicator.h"
#include "frame/debugger.h"
#include "master/chess_master.h"

namespace {

constexpr int32_t ATTACH_BUFFER_BYTES = 15000000;
constexpr int32_t RECEIVE_BUFFER_BYTES = 108000;
constexpr int32_t SEND_BUFFER_BYTES = 108000;
constexpr unsigned DEBUGGER_ATTACH_SECONDS = 3;

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stdin, nullptr, _IONBF, 0);

  auto communicator = std::make_unique<quorvane::Communicator>(
      quorvane::LinkedTransport(), quorvane::SteadyRankClock(), argc, argv, ATTACH_BUFFER_BYTES,
      RECEIVE_BUFFER_BYTES, SEND_BUFFER_BYTES);

  // The policy of every role: ADAPTIVE unless the command line chose another.
  quorvane::WorkPolicy policy = quorvane::WorkPolicy::ADAPTIVE;
  const char* unknownPolicy = nullptr;
  if (!quorvane::TakeWorkPolicyOption(argc, argv, &policy, &unknownPolicy) &&
      communicator->Rank() == 0) {
    std::fprintf(stderr, "unknown work policy %s: using %s\n", unknownPolicy,
                 quorvane::WorkPolicyName(policy));
  }

  const quorvane::DebuggerKind debugger = quorvane::FindDebuggerOption(argc, argv);
  if (debugger != quorvane::DebuggerKind::NONE) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "quorvane";
    quorvane::StartDebugger(debugger, program, getpid());
    sleep(DEBUGGER_ATTACH_SECONDS);
  }

  if (communicator->Rank() == 0) {
    auto master = std::make_unique<quorvane::ChessMaster>(quorvane::StandardInput(),
                                                          quorvane::StandardOutput(), policy);
    master->Run(*communicator);
  } else {
    auto worker = std::make_unique<quorvane::ChessWorker>(policy);
    worker->Run(*communicator);
  }
  communicator.reset();
  return 0;
}
