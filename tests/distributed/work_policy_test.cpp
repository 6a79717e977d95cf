// The command-line choice of the work policy: found anywhere after the program name, removed from
// the arguments (which keep their order), the last one deciding; an unknown name is reported and
// changes nothing.
#include "distributed/work_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

TEST(WorkPolicyOption, TakenFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    WorkPolicy policy;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"q"}, true, WorkPolicy::ADAPTIVE, {"q"}},
      {{"q", "--work-policy=classic"}, true, WorkPolicy::CLASSIC, {"q"}},
      {{"q", "-gdb", "--work-policy=adaptive", "x"},
       true,
       WorkPolicy::ADAPTIVE,
       {"q", "-gdb", "x"}},
      {{"q", "--work-policy=adaptive", "--work-policy=classic"}, true, WorkPolicy::CLASSIC, {"q"}},
      {{"q", "--work-policy=fast", "-ddd"}, false, WorkPolicy::ADAPTIVE, {"q", "-ddd"}},
      {{"q", "--work-policy=", "--work-policy"},
       false,
       WorkPolicy::ADAPTIVE,
       {"q", "--work-policy"}},
      {{"--work-policy=classic"}, true, WorkPolicy::ADAPTIVE, {"--work-policy=classic"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char** args = argv.data();
    WorkPolicy policy = WorkPolicy::ADAPTIVE;
    const char* unknown = nullptr;
    EXPECT_EQ(TakeWorkPolicyOption(argc, args, &policy, &unknown), c.ok) << c.args.size();
    EXPECT_EQ(policy, c.policy);
    EXPECT_EQ(unknown != nullptr, !c.ok);
    std::vector<std::string> left(args, args + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(args[argc], nullptr);
  }
}

}  // namespace
}  // namespace quorvane
