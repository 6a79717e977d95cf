// The console command interpreter of the master: UCI toward a chess interface, plus a few private
// commands for testing at a console.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distributed/job_stopping.h"
#include "distributed/wire/table_size_message.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/make_move.h"
#include "position/notation.h"
#include "position/setup.h"
#include "search/root_moves.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

// Blanks: the space and every control character (tab, carriage return, ...).
bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == ' ' || (byte != 0 && byte < 0x20) || byte == 0x7f;
}

// The job search expands the nodes of a search with more than this many plies left (so that
// they can be given away); shallower ones are searched sequentially.
constexpr int16_t SEARCH_SEQUENTIAL_THRESHOLD = 3;
// The empty job of "NEW chessjob" expands every node, whatever its depth.
constexpr int16_t EXPAND_EVERY_NODE = -1000;
// The move list of "position" starts behind the word "moves".
constexpr std::size_t MOVES_WORD_LENGTH = sizeof "moves" - 1;

bool EndsToken(char c) { return IsBlank(c) || c == ',' || c == '.' || c == ';'; }

// The number at the start of token (as %d reads it) into cell, clamped to 0 .. 2^31 - 1; a token
// that is not a number leaves the cell as it was.
void ReadNumber(const char* token, int32_t& cell) {
  char* end = nullptr;
  const long long value = std::strtoll(token, &end, 10);
  if (end == token) return;
  cell = value < 0 ? 0 : (value > INT32_MAX ? INT32_MAX : int32_t(value));
}

// Whether a token has the form of a move in coordinate notation.
bool LooksLikeMove(const char* token) {
  const std::size_t n = std::strlen(token);
  return (n == 4 || n == 5) && token[0] >= 'a' && token[0] <= 'h' && token[1] >= '1' &&
         token[1] <= '8' && token[2] >= 'a' && token[2] <= 'h' && token[3] >= '1' &&
         token[3] <= '8';
}

}  // namespace

const char* ChessMaster::NextToken(char* token, const char* text) {
  while (IsBlank(*text)) ++text;
  std::size_t n = 0;
  while (*text != '\0' && !EndsToken(*text)) {
    if (n + 1 < CONSOLE_LINE_CAPACITY) token[n++] = *text;
    ++text;
  }
  token[n] = '\0';
  if (*text != '\0') ++text;
  return text;
}

int32_t ChessMaster::HandleCommand(Communicator& communicator, char* line) {
  if (std::strcmp(line, "USER") == 0) {
    conversation.UserCommand();
  }
  // Tabs, carriage returns and other control characters are blanks wherever the line is split
  // (commands, FEN fields, move lists) and never reach the replies.
  for (char* c = line; *c != '\0'; ++c) {
    if (IsBlank(*c)) *c = ' ';
  }
  Print(0, "%s\n", line);
  const char* rest = NextToken(token, line);

  if (std::strcmp(token, "stop") == 0) {
    searchControl.stopRequested = true;
  } else if (std::strcmp(token, "ponderhit") == 0) {
    searchControl.ponder = false;
  } else if (std::strcmp(token, "quit") == 0) {
    return 1;
  } else if (std::strcmp(token, "TESTGO") == 0) {
    NextToken(token, rest);
    TakeTableSize(false);
    StartSearch(communicator, true);
    conversation.TestSearchDone();
  } else if (std::strcmp(token, "go") == 0) {
    CommandGo(communicator, rest);
  } else if (std::strcmp(token, "isready") == 0) {
    CommandIsReady(communicator);
  } else if (std::strcmp(token, "debug") == 0) {
    NextToken(token, rest);
  } else if (std::strcmp(token, "MOVE") == 0) {
    CommandMove(rest);
  } else if (std::strcmp(token, "uci") == 0) {
    conversation.Identify();
  } else if (std::strcmp(token, "setoption") == 0) {
    CommandSetOption(rest);
  } else if (std::strcmp(token, "NEW") == 0) {
    NextToken(token, rest);
    if (std::strcmp(token, "chessjob") == 0) CommandNewJob(communicator);
  } else if (std::strcmp(token, "position") == 0) {
    CommandPosition(communicator, line, rest);
  } else if (std::strcmp(token, "PRINT") == 0) {
    rest = NextToken(token, rest);
    if (std::strcmp(token, "position") == 0) CommandPrint(communicator, rest);
  }
  return 0;
}

void ChessMaster::CommandGo(Communicator& communicator, const char* rest) {
  // A go while a search runs replaces it: the running search answers first.
  StopRunningSearch(communicator);
  ParseGo(rest);
  if (positionRefused) {
    conversation.GoRefused(refusalReason);
    return;
  }
  SendTableSize(communicator);
  TakeTableSize(false);
  StartSearch(communicator, false);
}

void ChessMaster::ParseGo(const char* rest) {
  // Every go stands on its own: what it does not name has its initial value.
  timeControl = TimeControl{};
  timeControl.movesToGo = MOVES_TO_GO_NOT_GIVEN;
  searchControl.ponder = false;
  searchControl.infinite = false;
  searchControl.mateLimit = 0;
  rootMoves.Clear();
  int32_t depth = 0;
  for (;;) {
    rest = NextToken(token, rest);
    if (token[0] == '\0') break;
    int32_t* cell = nullptr;
    if (std::strcmp(token, "ponder") == 0) {
      searchControl.ponder = true;
    } else if (std::strcmp(token, "infinite") == 0) {
      searchControl.infinite = true;
    } else if (std::strcmp(token, "wtime") == 0) {
      cell = &timeControl.whiteTime;
    } else if (std::strcmp(token, "btime") == 0) {
      cell = &timeControl.blackTime;
    } else if (std::strcmp(token, "winc") == 0) {
      cell = &timeControl.whiteIncrement;
    } else if (std::strcmp(token, "binc") == 0) {
      cell = &timeControl.blackIncrement;
    } else if (std::strcmp(token, "movestogo") == 0) {
      rest = NextToken(token, rest);
      ReadNumber(token, timeControl.movesToGo);
      timeControl.movesToGoAsGiven = timeControl.movesToGo;
    } else if (std::strcmp(token, "depth") == 0) {
      cell = &depth;
    } else if (std::strcmp(token, "nodes") == 0) {
      cell = &timeControl.nodeLimit;
    } else if (std::strcmp(token, "mate") == 0) {
      cell = &searchControl.mateLimit;
    } else if (std::strcmp(token, "movetime") == 0) {
      cell = &timeControl.moveTime;
    } else if (std::strcmp(token, "searchmoves") == 0) {
      // The moves up to the next word that is not a move; those not legal here are left out.
      for (;;) {
        const char* after = NextToken(token, rest);
        if (!LooksLikeMove(token)) break;
        rest = after;
        Move move;
        if (ParseLegalMove(gameJob.pos, token, false, &move)) rootMoves.Add(move);
      }
    }
    if (cell != nullptr) {
      rest = NextToken(token, rest);
      ReadNumber(token, *cell);
    }
  }
  // depth N ends after the first iteration that reaches N - 1 (so after depth 6 for N <= 7, and
  // after the last iteration when N is beyond it); 0 is no depth.
  if (depth > 0) {
    timeControl.depthLimit = depth > FIRST_ITERATION_DEPTH ? depth : FIRST_ITERATION_DEPTH + 1;
  }
}

// "setoption name NAME [value VALUE]": the name may hold blanks and is compared without regard
// to case, as interfaces write it in either.
void ChessMaster::CommandSetOption(const char* rest) {
  rest = NextToken(token, rest);
  if (std::strcmp(token, "name") != 0) {
    conversation.SetOptionWithoutName();
    return;
  }
  char name[64] = {};
  std::size_t used = 0;
  const char* value = "";
  for (;;) {
    const char* after = NextToken(token, rest);
    if (token[0] == '\0' && *after == '\0') break;
    rest = after;
    if (std::strcmp(token, "value") == 0) {
      value = rest;
      break;
    }
    const std::size_t n = std::strlen(token);
    if (n == 0) continue;
    if (used + n + 2 > sizeof name) {
      used = sizeof name;  // too long for any option
      break;
    }
    if (used > 0) name[used++] = ' ';
    std::memcpy(name + used, token, n);
    used += n;
    name[used] = '\0';
  }
  NextToken(token, value);
  if (strcasecmp(name, "Hash") == 0) {
    char* end = nullptr;
    const long long mb = std::strtoll(token, &end, 10);
    if (end == token || *end != '\0' || mb < 1 || mb > TABLE_MAX_MB) {
      conversation.HashRefused(token);
      return;
    }
    // Takes effect at the next isready (or go), between searches.
    tableEntriesWanted = uint32_t(mb) * TABLE_ENTRIES_PER_MB;
  } else if (strcasecmp(name, "Ponder") == 0) {
    // Only tells that the interface may send "go ponder"; pondering needs nothing set.
    if (std::strcmp(token, "true") != 0 && std::strcmp(token, "false") != 0) {
      conversation.PonderRefused(token);
    }
  } else {
    conversation.UnknownOption(used >= sizeof name ? nullptr : name);
  }
}

void ChessMaster::TakeTableSize(bool announce) {
  // A new size is taken between searches only: jobs of a running search use the table.
  // A table made elsewhere (tableEntriesMade 0) is kept as it is.
  if (peer.table != nullptr &&
      (tableEntriesMade == 0 || tableEntriesMade == tableEntriesWanted || searchActive)) {
    return;
  }
  const bool first = peer.table == nullptr;
  tableEntriesMade = tableEntriesWanted;
  // Made here, in isready, so that its clearing does not fall into the first search.
  peer.table.reset();
  peer.tableEntries = tableEntriesWanted;
  peer.EnsureTable();
  if (announce && first) conversation.TableAnnounced(int(tableEntriesMade / TABLE_ENTRIES_PER_MB));
  gameJob.seqThreshold = SEARCH_SEQUENTIAL_THRESHOLD;
  searchControl.rootPreviousMove = NullMove();
}

void ChessMaster::SendTableSize(Communicator& communicator) {
  if (workersTableEntries == tableEntriesWanted || searchActive) return;
  workersTableEntries = tableEntriesWanted;
  uint8_t payload[TABLE_SIZE_BYTES];
  const int length = EncodeTableSize(workersTableEntries, payload);
  for (int32_t rank = 1; rank < communicator.Size(); ++rank) {
    SendPayload(communicator, TABLE_SIZE_MESSAGE, rank, payload, length);
  }
}

void ChessMaster::CommandIsReady(Communicator& communicator) {
  SendTableSize(communicator);
  SendToWorkers(communicator, READY_MESSAGE);
  if (communicator.Size() > 1) {
    ++readyQueries;
    readyAnswersPending += communicator.Size() - 1;
  }
  TakeTableSize(true);
  if (communicator.Size() == 1) conversation.ReadyOk();
}

void ChessMaster::CommandPosition(Communicator& communicator, char* line, const char* rest) {
  rest = NextToken(token, rest);
  char* moves = std::strstr(line, "moves");
  movesText[0] = '\0';
  if (moves != nullptr) {
    std::snprintf(movesText, sizeof movesText, "%s", moves + MOVES_WORD_LENGTH);
    *moves = '\0';
  }
  const char* reason = "the position is neither startpos nor fen";
  const bool fen = std::strcmp(token, "fen") == 0;
  bool accepted = false;
  if (fen) {
    if (rest > line + std::strlen(line)) rest = line + std::strlen(line);
    accepted = SetupFen(gameJob.pos, rest, movesText, gameHistory, GAME_HISTORY_CAPACITY, &reason);
  } else if (std::strcmp(token, "startpos") == 0) {
    accepted =
        SetupStartPosition(gameJob.pos, movesText, gameHistory, GAME_HISTORY_CAPACITY, &reason);
  }
  // Until a position is accepted again, no search answers for the one kept.
  positionRefused = !accepted;
  if (!accepted) {
    std::snprintf(refusalReason, sizeof refusalReason, "%s", reason);
    conversation.PositionRefused(reason);
    return;
  }
  LinkGameJob(communicator);
  peer.searchContext.stats.Reset();
  if (fen) {
    conversation.FenPositionTaken(rest);
  } else {
    conversation.PositionTaken(line);
  }
}

void ChessMaster::CommandMove(const char* rest) {
  NextToken(token, rest);
  conversation.MoveEcho(token);
  Position& pos = gameJob.pos;
  Move move;
  if (!ParseLegalMove(pos, token, false, &move)) {
    conversation.MoveRefused(token);
    return;
  }
  if (pos.gameHistoryCount >= GAME_HISTORY_CAPACITY) {
    // A long game keeps its most recent moves.
    std::memmove(gameHistory, gameHistory + 1, sizeof(HistoryEntry) * (GAME_HISTORY_CAPACITY - 1));
    pos.gameHistoryCount = GAME_HISTORY_CAPACITY - 1;
  }
  HistoryEntry& entry = gameHistory[pos.gameHistoryCount++];
  entry.move = move;
  entry.hashKey = pos.hashKey;
  entry.sideToMove = pos.sideToMove;
  entry.castlingRights = pos.castlingRights;
  entry.enPassantFile = pos.enPassantFile;
  entry.capturedPiece = 0;
  int16_t captured;
  gameJob.MakeMove(move, captured, pos.castlingRights, pos.enPassantFile, pos.sideToMove, true);
  pos.sideToMove = uint8_t(1 - pos.sideToMove);
  PrintBoard(pos);
}

void ChessMaster::CommandNewJob(Communicator& communicator) {
  conversation.NewJobTaken();
  ChessJob* job = TakeJob();
  job->seqThreshold = EXPAND_EVERY_NODE;
  peer.jobs.PushFront(job);
  SendToWorkers(communicator, NEW_JOB_MESSAGE);
}

void ChessMaster::CommandPrint(Communicator& communicator, const char* rest) {
  int n = 0;
  if (std::sscanf(rest, "%d", &n) != 1) n = 0;
  if (n != 0) {
    if (n < 0 || n >= communicator.Size()) {
      conversation.PrintRefused(n);
    } else {
      SendHeaderOnly(communicator, PRINT_MESSAGE, n);
    }
  } else {
    for (Job* j = peer.jobs.Front(); j != nullptr; j = j->next) {
      PrintBoard(ChessJob::FromJob(j)->pos);
      conversation.BoardSeparator();
    }
    PrintBoard(gameJob.pos);
  }
  conversation.PrintDone(rest);
}

void ChessMaster::SendToWorkers(Communicator& communicator, int32_t tag) {
  for (int32_t rank = 1; rank < communicator.Size(); ++rank)
    SendHeaderOnly(communicator, tag, rank);
}

void ChessMaster::LinkGameJob(Communicator& communicator) {
  gameJob.nodeStack = &gameJob.stack;
  gameJob.context = &peer.searchContext;
  StopThrough(peer.searchContext, communicator);
}

}  // namespace quorvane
