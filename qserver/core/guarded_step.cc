/*
 * Splits a failure: `where` goes only to the log, the exception's text also to the command.
 */
#include "qserver/core/guarded_step.h"

#include <string>

#include "common/base/wl_log.h"

void FailGuardedStep(CWlLog* log, CommandScope& command, std::string_view where, const char* what) {
  LogTo(log, std::string(where), 1);
  LogTo(log, std::string("  ") + what, 1);
  command.FailCommand(what);
}
