// GuardedStep: runs a step of the running command that no exception may leave. One that does is
// logged at level 1 — the step's own line `where`, then the exception's text indented — and marks
// the command failed (CommandScope::FailCommand), so that the whole command is rolled back and its
// sender gets the failure reply. True when the step ran to its end.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "qserver/core/command_scope.h"

class CWlLog;

// The failure of a guarded step: logged and the command marked failed.
void FailGuardedStep(CWlLog* log, CommandScope& command, std::string_view where, const char* what);

template <class Step>
bool GuardedStep(CWlLog* log, CommandScope& command, std::string_view where, Step&& step) {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (const std::exception& e) {
    FailGuardedStep(log, command, where, e.what());
    return false;
  }
}
