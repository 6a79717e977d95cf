// The engine on several MPI processes: the message test across all ranks, and the end of every
// rank on "ENDE" and on the end of input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

constexpr Milliseconds START_WAIT{30000};
constexpr Milliseconds EXIT_WAIT{60000};  // bounds a hang only

class MpiFrameE2eTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
    ASSERT_TRUE(StartMpiEngine(engine, GetParam(), QUORVANE_MPI_BINARY, scratch.Path()));
  }
  // Every rank ended with status 0 (mpirun answers non-zero otherwise) and none is left.
  void ExpectAllRanksEnded() {
    EXPECT_EQ(engine.WaitForExit(EXIT_WAIT), 0) << engine.ErrorText();
    EXPECT_TRUE(engine.SessionProcesses().empty());
  }
  void ExpectStartLogs() {
    EXPECT_EQ(ReadFile(scratch.Path() + "/Error/SFehler0"), "Start Master!!!\n");
    for (int rank = 1; rank < GetParam(); ++rank) {
      EXPECT_EQ(ReadFile(scratch.Path() + "/Error/SFehler" + std::to_string(rank)),
                "Start Worker!!!\n")
          << "rank " << rank;
    }
  }

  TemporaryDirectory scratch;
  EngineProcess engine;
};

TEST_P(MpiFrameE2eTest, MessageTestReachesEveryRank) {
  ASSERT_TRUE(engine.WriteLine("TEST"));
  EXPECT_TRUE(engine.WaitForLine("Teste Priority-Queue.", START_WAIT)) << engine.ErrorText();
  EXPECT_TRUE(engine.WaitForLine("All messages arrived.  Test finished!!!", START_WAIT))
      << engine.ErrorText();
  EXPECT_GE(engine.SessionProcesses().size(), static_cast<size_t>(GetParam()));  // ranks seen
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectAllRanksEnded();
  ExpectStartLogs();
}

TEST_P(MpiFrameE2eTest, EndeEndsEveryRank) {
  ASSERT_TRUE(engine.WriteLine("ENDE"));
  ExpectAllRanksEnded();
  EXPECT_EQ(engine.ReadRest(EXIT_WAIT), "");
  ExpectStartLogs();
}

TEST_P(MpiFrameE2eTest, EndOfInputEndsEveryRank) {
  engine.CloseStdin();
  ExpectAllRanksEnded();
}

TEST_P(MpiFrameE2eTest, TeardownLeavesNoRankRunning) {
  ASSERT_TRUE(engine.WriteLine("TEST"));
  ASSERT_TRUE(engine.WaitForLine("Teste Priority-Queue.", START_WAIT)) << engine.ErrorText();
  const std::vector<pid_t> started = engine.SessionProcesses();
  EXPECT_GE(started.size(), static_cast<size_t>(GetParam()));
  engine.Kill();  // what every test's teardown does to a run that did not end
  for (pid_t process : started) {
    const std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(process) + "/stat");
    EXPECT_TRUE(!stat || stat->find(") Z ") != std::string::npos) << "left running: " << process;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, MpiFrameE2eTest, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Ranks";
                         });

}  // namespace
}  // namespace quorvane::e2e
