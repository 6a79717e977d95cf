/*
 * Maps policies to their option text and filters the policy option out of the command line,
 * compacting argv in place so that the remaining arguments keep their order.
 */
#include "distributed/work_policy.h"

#include <cstring>

namespace quorvane {
namespace {

constexpr char OPTION[] = "--work-policy=";

}  // namespace

const char* WorkPolicyName(WorkPolicy policy) {
  return policy == WorkPolicy::CLASSIC ? "classic" : "adaptive";
}

bool TakeWorkPolicyOption(int& argc, char** argv, WorkPolicy* policy, const char** unknown) {
  // sizeof counts the terminating zero, which must not take part in the prefix match.
  const size_t prefix = sizeof OPTION - 1;
  bool known = true;
  WorkPolicy chosen = *policy;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr || std::strncmp(arg, OPTION, prefix) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const char* name = arg + prefix;
    if (std::strcmp(name, "classic") == 0) {
      chosen = WorkPolicy::CLASSIC;
    } else if (std::strcmp(name, "adaptive") == 0) {
      chosen = WorkPolicy::ADAPTIVE;
    } else {
      known = false;
      *unknown = arg;
    }
  }
  // After a removal the list is shorter, so the slot at kept exists and ends it with a null again.
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  if (known) *policy = chosen;
  return known;
}

}  // namespace quorvane
