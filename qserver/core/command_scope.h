// CommandScope: what a service of the core may ask of the running command (RunCommand) — mark it
// failed, so that it is rolled back as a whole, and defer a change of a connection's own state
// until it has committed. CDataFace implements it; the services hold it by reference.
#pragma once

#include <functional>
#include <string_view>

class CommandScope {
 public:
  // Marks the running command failed after a handled error (`why` for the log): it is rolled
  // back as a whole when it ends. Nothing outside a command.
  virtual void FailCommand(std::string_view why) = 0;
  // Runs `action` once the running command has committed (at once outside a command).
  virtual void AfterCommit(std::function<void()> action) = 0;

 protected:
  ~CommandScope() = default;
};
