/*
 * Passes each reported text to the conversation, which must outlive the reporter.
 */
#include "master/console_reporter.h"

namespace quorvane {

void ConsoleReporter::Write(const char* text) { conversation->WriteText(text); }

}  // namespace quorvane
