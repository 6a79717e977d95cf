// The per-rank diagnostic log, run inside a scratch working directory.
#include "frame/comm_print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Moves into a fresh directory for the test and back out (removing it) afterwards.
class CommPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "quorvane-log-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    fs::current_path(scratch);
  }
  void TearDown() override {
    // Step out first, so that the working directory is not the one being removed.
    fs::current_path(previous);
    // With an error code remove_all reports failure without throwing, and a leftover directory
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  // A file that cannot be opened reads as an empty text, so existence needs a check of its own.
  static std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path previous;
  fs::path scratch;
  CommPrint log;
};

TEST_F(CommPrintTest, AppendsExactlyAsFormattedToTheRanksFile) {
  fs::create_directory("Error");
  EXPECT_EQ(log.Print(0, "Start Master!!!\n"), 0);
  EXPECT_EQ(log.Print(0, "%s\n", "position startpos"), 0);
  EXPECT_EQ(log.Print(12, "size %d, char %c, text %s", -5, 'x', "end"), 0);
  EXPECT_EQ(Contents("Error/SFehler0"), "Start Master!!!\nposition startpos\n");
  EXPECT_EQ(Contents("Error/SFehler12"), "size -5, char x, text end");
  // Rank numbers are written plainly: no padding, no other files.
  int files = 0;
  for (const auto& entry : fs::directory_iterator("Error")) {
    (void)entry;
    ++files;
  }
  // Three prints for two ranks: the second print for rank 0 must have gone into the existing file.
  EXPECT_EQ(files, 2);
}

TEST_F(CommPrintTest, WithoutTheDirectoryNothingIsWrittenOrCreated) {
  // Print returns 0 here too, so its result does not tell whether the text was written.
  EXPECT_EQ(log.Print(0, "Start Master!!!\n"), 0);
  EXPECT_EQ(log.Print(3, "lost %d\n", 3), 0);
  EXPECT_FALSE(fs::exists("Error"));
  EXPECT_TRUE(fs::is_empty(scratch));
}

TEST_F(CommPrintTest, AnErrorEntryThatIsNotADirectoryIsHarmless) {
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // Print runs.
  std::ofstream("Error") << "a file";
  EXPECT_EQ(log.Print(0, "dropped\n"), 0);
  EXPECT_EQ(Contents("Error"), "a file");
}

// A sink keeps every rank's text apart, long texts whole, and nothing reaches the files meanwhile.
TEST_F(CommPrintTest, RedirectedLogsGoToTheSinkByRank) {
  struct Sink final : LogSink {
    void Append(int rank, const char* text, std::size_t length) override {
      texts[rank].append(text, length);
    }
    std::map<int, std::string> texts;
  } sink;
  fs::create_directory("Error");
  // Takes no log object and keeps a pointer to a local, so it must be undone before `sink` goes
  // out of scope.
  RedirectLogs(&sink);
  const std::string longText(3000, 'x');
  log.Print(0, "Start Master!!!\n");
  log.Print(7, "work %d of search %d\n", 3, 4);
  log.Print(7, "%s|", longText.c_str());
  RedirectLogs(nullptr);
  log.Print(0, "to the file\n");
  EXPECT_EQ(sink.texts[0], "Start Master!!!\n");
  EXPECT_EQ(sink.texts[7], "work 3 of search 4\n" + longText + "|");
  // Reading ranks 0 and 7 above would have created their entries; a size of 2 shows that no other
  // rank got text.
  EXPECT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(Contents("Error/SFehler0"), "to the file\n");
  EXPECT_FALSE(fs::exists("Error/SFehler7"));
}

}  // namespace
}  // namespace quorvane
