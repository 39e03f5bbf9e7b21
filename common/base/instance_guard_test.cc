#include "common/base/instance_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/testing/temp_dir.h"

namespace {

// The lock is per process: a child process stands in for a second start of the program.
bool AcquiredInChild(const char* name) {
  const pid_t pid = fork();
  if (pid == 0) _exit(InstanceGuard(name).Acquired() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceGuard, SecondProcessIsRefusedUntilTheFirstEnds) {
  qms::testing::ProgramEnv env;
  {
    InstanceGuard first("qserver");
    ASSERT_TRUE(first.Acquired());
    EXPECT_FALSE(AcquiredInChild("qserver"));
    EXPECT_TRUE(AcquiredInChild("extimport"));  // another program is not affected
  }
  EXPECT_TRUE(AcquiredInChild("qserver"));
}

}  // namespace
