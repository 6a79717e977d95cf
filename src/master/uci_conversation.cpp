/*
 * Turns search results and answers to commands into lines of text and writes them to output. The
 * reporting methods format through Say, which fills the shared buffer text and passes it on in one
 * Write, while WriteText sends a finished string past that buffer. ScoreText and NodeCountText
 * write into a buffer owned by the caller and return it, so a call can stand directly among the
 * arguments of Say. No line depends on an earlier one, so the order of the lines is left to the
 * caller.
 */
#include "master/uci_conversation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "master/search_control.h"
#include "position/notation.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

// Room for the longest score text: "mate", an int with its sign, " lowerbound" and the terminating
// zero take 28 bytes.
constexpr std::size_t SCORE_TEXT_BYTES = 40;
constexpr std::size_t NODE_TEXT_BYTES = 100;

}  // namespace

const char* NodeCountText(uint64_t nodes, char* buf, int size) {
  if (nodes >= 1000000) {
    // Split at the millions so that each part is printed as an int. The lower part is padded to
    // six places, or its leading zeros would be lost: 12000345 gives "12" and "   345", and the
    // loop turns the spaces into zeros.
    std::snprintf(buf, size_t(size), "%d%6d", int(nodes / 1000000), int(nodes % 1000000));
    for (char* p = buf; *p != '\0'; ++p) {
      if (*p == ' ') *p = '0';
    }
  } else {
    std::snprintf(buf, size_t(size), "%d", int(nodes));
  }
  return buf;
}

const char* ScoreText(int score, int alpha, int beta, char* buf, int size) {
  // The score and the window must be seen from the same side. A score equal to an edge already
  // counts as a bound, and beta is tested first.
  const char* bound = score >= beta ? " lowerbound" : (score <= alpha ? " upperbound" : "");
  // Mate scores lie within MATE_SCORE_PLIES of MATE_BASE on either side of zero; the rest is
  // printed as centipawns. MATE_BASE - 3 is a mate at ply 3 and gives (3 + 1) / 2, "mate 2".
  if (score <= MATE_BASE && score >= MATE_BASE - MATE_SCORE_PLIES) {
    // The side to move mates at ply MATE_BASE - score: the move that mates is its (p + 1) / 2-th.
    std::snprintf(buf, size_t(size), "mate %d%s", (MATE_BASE - score + 1) / 2, bound);
  } else if (score >= -MATE_BASE && score <= MATE_SCORE_PLIES - MATE_BASE) {
    // The side to move is mated, so the number is negative: -MATE_BASE + 4 gives -((4 + 1) / 2),
    // "mate -2".
    std::snprintf(buf, size_t(size), "mate %d%s", -((score + MATE_BASE + 1) / 2), bound);
  } else {
    std::snprintf(buf, size_t(size), "cp %d%s", score, bound);
  }
  return buf;
}

long NodesPerSecond(uint64_t nodes, int32_t elapsedMilliseconds) {
  // Up to and including one second the rate is reported as 0, which also keeps the divisor below
  // from being zero. After that only whole seconds count: 10000 nodes in 2500 ms give 5000.
  if (elapsedMilliseconds <= 1000) return 0;
  return long(nodes / uint64_t(elapsedMilliseconds / 1000));
}

// The arguments must not point into text, which is overwritten while they are read.
void UciConversation::Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  // vsnprintf returns the length the whole line would have had, so a line that did not fit is
  // written only as far as text holds it, without the terminating zero.
  const std::size_t used =
      std::size_t(length) < sizeof text ? std::size_t(length) : sizeof text - 1;
  output->Write(text, used);
}

void UciConversation::WriteText(const char* report) { output->Write(report, std::strlen(report)); }

void UciConversation::Identify() {
  Say("id author Brantel\nid name Quorvane 1.06 JA (Stelvar alpha)\n"
      "option name Hash type spin default %d min 1 max %d\n"
      "option name Ponder type check default false\nuciok\n",
      TABLE_DEFAULT_MB, TABLE_MAX_MB);
}

void UciConversation::ReadyOk() { Say("readyok\n"); }

void UciConversation::TableAnnounced(int megabytes) {
  Say("\nsetoption name Hash value %d\n", megabytes);
}

void UciConversation::IterationScore(int score, int alpha, int beta, int depth, long milliseconds,
                                     const char* line) {
  char scoreText[SCORE_TEXT_BYTES];
  Say("info score %s depth %d time %ld pv %s\n",
      ScoreText(score, alpha, beta, scoreText, sizeof scoreText), depth, milliseconds, line);
}

void UciConversation::RootImprovement(int score, int alpha, int beta, int depth, long milliseconds,
                                      uint64_t nodes, const char* line) {
  // Both texts are in use in the same Say, so each needs its own buffer.
  char scoreText[SCORE_TEXT_BYTES];
  char nodeText[NODE_TEXT_BYTES];
  Say("info score %s depth %d time %ld nodes %s pv %s\n",
      ScoreText(score, alpha, beta, scoreText, sizeof scoreText), depth, milliseconds,
      NodeCountText(nodes, nodeText, sizeof nodeText), line);
}

void UciConversation::NodeCount(uint64_t nodes, long nodesPerSecond) {
  char nodeText[NODE_TEXT_BYTES];
  Say("info nodes %s nps %ld\n", NodeCountText(nodes, nodeText, sizeof nodeText), nodesPerSecond);
}

void UciConversation::Progress(int depth, long milliseconds, uint64_t nodes, long nodesPerSecond) {
  char nodeText[NODE_TEXT_BYTES];
  Say("info depth %d time %ld nodes %s nps %ld\n", depth, milliseconds,
      NodeCountText(nodes, nodeText, sizeof nodeText), nodesPerSecond);
}

void UciConversation::BestMove(Move answer, bool hasLine, const Move* ponder) {
  // A missing move is sent as "0000", the null move of the protocol, so the interface still gets
  // its bestmove.
  const char* move = answer.from == NO_MOVE ? "0000" : MoveToText(answer);
  // Without a line ponder is ignored, even when it is not null.
  if (!hasLine) {
    Say("bestmove %s\n", move);
  } else if (ponder == nullptr) {
    Say("bestmove %s \n", move);
  } else {
    // MoveToText answers from one buffer: the first move is copied before the second is made.
    char first[8];
    std::snprintf(first, sizeof first, "%s", move);
    Say("bestmove %s ponder %s\n", first, MoveToText(*ponder));
  }
}

// The refusal carries a bestmove as well, because an interface that sent "go" waits for one.
void UciConversation::GoRefused(const char* reason) {
  Say("info string go refused: the last position was refused (%s)\nbestmove 0000\n", reason);
}

void UciConversation::SetOptionWithoutName() { Say("info string setoption refused: no name\n"); }

void UciConversation::HashRefused(const char* value) {
  Say("info string setoption refused: Hash takes 1 to %d (MB), not '%s'\n", TABLE_MAX_MB, value);
}

void UciConversation::PonderRefused(const char* value) {
  Say("info string setoption refused: Ponder takes true or false, not '%s'\n", value);
}

// A null name stands for one that was too long to keep, and is never passed to %s.
void UciConversation::UnknownOption(const char* name) {
  Say("info string setoption refused: no option '%s'\n", name == nullptr ? "(too long)" : name);
}

void UciConversation::PositionRefused(const char* reason) {
  Say("info string position refused: %s\n", reason);
}

void UciConversation::FenPositionTaken(const char* fen) {
  Say("info string Userkommando: position fen %s\n", fen);
}

void UciConversation::PositionTaken(const char* line) {
  Say("info string Userkommando: %s\n", line);
}

void UciConversation::UserCommand() { Say("Userkommando!\n"); }

void UciConversation::TestSearchDone() { Say("done\n"); }

void UciConversation::MoveEcho(const char* move) { Say("'%s'\n", move); }

void UciConversation::MoveRefused(const char* move) {
  Say("info string MOVE refused: '%s' is not a legal move here\n", move);
}

void UciConversation::NewJobTaken() { Say("Userkommando: NEW chessjob\n"); }

void UciConversation::PrintRefused(int rank) {
  Say("info string PRINT refused: no worker with rank %d\n", rank);
}

void UciConversation::BoardSeparator() { Say("\n"); }

void UciConversation::PrintDone(const char* rest) {
  Say("Userkommando: PRINT position %s\n", rest);
}

void UciConversation::LineTooLong() {
  Say("info string line too long (over %zu characters), ignored\n", CONSOLE_LINE_CAPACITY - 1);
}

void UciConversation::TestStarted() { Say("Teste Priority-Queue.\n"); }

void UciConversation::TestFinished() { Say("All messages arrived.  Test finished!!!\n"); }

// No newline here or in NodeCountBack, so successive marks run together on one row.
void UciConversation::NodeCountSent() { Say("."); }

void UciConversation::NodeCountBack() { Say(":"); }

}  // namespace quorvane
