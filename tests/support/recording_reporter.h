#pragma once
// A reporter for tests: keeps what the search or a handler reported, in order, as one text.
#include <string>

#include "frame/reporter.h"

namespace quorvane {

class RecordingReporter final : public Reporter {
 public:
  void Write(const char* text) override { written += text; }
  // What was reported since the last call; empties the record.
  std::string Take() {
    std::string text;
    text.swap(written);
    return text;
  }

 private:
  std::string written;
};

}  // namespace quorvane
