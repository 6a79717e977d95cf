#pragma once
// ConsoleReporter: the master's reporter, which hands what the search and the handlers report to
// the master's console conversation, as one text each.
#include "frame/reporter.h"
#include "master/uci_conversation.h"

namespace quorvane {

class ConsoleReporter final : public Reporter {
 public:
  explicit ConsoleReporter(UciConversation& conversation) : conversation(&conversation) {}
  void Write(const char* text) override;

 private:
  UciConversation* conversation;
};

}  // namespace quorvane
