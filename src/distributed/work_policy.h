#pragma once
// The rules by which the processes of a distributed search share their work. Every rank reads the
// same command line, so every rank runs the same policy; it is chosen once at start-up
// (`--work-policy=classic` or `--work-policy=adaptive`) and handed to the role when it is made,
// which hands it on to its peer, the handlers' view and the search context.
//
// classic: a busy process reads its messages between search steps only, and one step may run a
// whole sequential sub-search. Work comes from the shallowest node of each job that is in its move
// loop and has finished its first move; when that node has nothing left, the job gives nothing.
// An idle worker asks a randomly chosen process and, after every refusal, waits twice as many idle
// loop turns before it asks again (up to MAX_REQUEST_THRESHOLD, chess_worker.h). No table entry
// leaves its process.
//
// adaptive (the default): a busy process answers work requests within SERVICE_INTERVAL nodes
// (search/search_hooks.h), also in the middle of a sequential sub-search (less often where a probe
// of the transport costs more, request_service.h), and ends its step early when messages are
// waiting. Work comes from the node
// with the most remaining depth (one ply less for a node expected to cut off) among all nodes of
// all jobs that have finished their first move and still have a move to give, and never from a
// father shallower than MIN_ADAPTIVE_FATHER_DEPTH: a smaller piece costs more to hand over than
// it saves. An idle worker asks every other process at most once per round, those with a sign of
// work first (victim_choice.h), and pauses briefly only after all of them have refused. A process
// whose job waits for moves held elsewhere asks their holders for work (holder_asking.h). The
// entries the job search stores are sent to every other process (table_sharing.h). A father's
// risen bound goes to the holders of its moves (bound_updates.h); past HAND_BACK_RANKS a piece it
// overtakes during its null-window search is handed back (refused_work.h). Past FALLEN_PV_RANKS
// a node of the principal variation still below the exact value of its table entry has one move
// out at first, and one more for each that comes back failing low (work_giving.h).
#include <cstdint>

namespace quorvane {

enum class WorkPolicy : uint8_t { CLASSIC, ADAPTIVE };

// The option's text for a policy ("classic", "adaptive").
const char* WorkPolicyName(WorkPolicy policy);

// Looks for "--work-policy=NAME" among the arguments after the program name, removes every such
// argument, and sets *policy from the last one. False when a NAME is not a policy (*policy is then
// left as it was and *unknown names the bad argument); true otherwise, also without any option.
bool TakeWorkPolicyOption(int& argc, char** argv, WorkPolicy* policy, const char** unknown);

// Remaining depth a father must have for the adaptive policy to give one of its moves: a piece of
// 3 plies to go is one sequential sub-search of a few thousand nodes, and smaller ones cost more
// to hand over than they save.
constexpr int16_t MIN_ADAPTIVE_FATHER_DEPTH = 4;

}  // namespace quorvane
