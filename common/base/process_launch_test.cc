/*
 * Pins down the rules for turning one command text into argument words, for writing words back as
 * such text, and for starting a program from it. The split cases and the round trip through
 * quoting and joining work on strings alone. The launch tests start a helper that records its
 * arguments, open descriptors, session and SIGPIPE state in a file, which is read back after the
 * child has been reaped. Failed launches must come back as -1 with a fitting errno and no child.
 */
#include "common/base/process_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/testing/recorded_run.h"
#include "common/testing/temp_dir.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  std::string text;
  Words words;
};

TEST(SplitCommandLine, SplitsLikeAShell) {
  // Quoted and bare pieces that touch form one word, so a'b c'"d e"f gives "ab cd ef". Within
  // double quotes a backslash goes only before characters it escapes there: \$x becomes $x, but \d
  // stays \d, which is what keeps a quoted Windows path whole.
  const SplitCase cases[] = {
      {R"("/opt/nimbus queue/qserver" /RT NoLoadData)",
       {"/opt/nimbus queue/qserver", "/RT", "NoLoadData"}},
      {R"("C:\Program Files\q.exe" /RT)", {R"(C:\Program Files\q.exe)", "/RT"}},
      {"  a \t b\n\nc  ", {"a", "b", "c"}},
      {"", {}},
      {" \t ", {}},
      {R"('' "" x)", {"", "", "x"}},
      {R"(a'b c'"d e"f)", {"ab cd ef"}},
      {R"('a "b" \c $x')", {R"(a "b" \c $x)"}},
      {R"("a \"b\" \\c \d \$x \`y")", {R"(a "b" \c \d $x `y)"}},
      {R"(a\ b \'c \"d)", {"a b", "'c", "\"d"}},
      {"a\\\nb \\\n c", {"ab", "c"}},
      {"\"a\\\nb\"", {"ab"}},
      {"tail\\", {"tail\\"}},
      {"$HOME *.txt a|b;c >out &", {"$HOME", "*.txt", "a|b;c", ">out", "&"}},
      {"请 \"号 窗口\"", {"请", "号 窗口"}},
  };
  for (const SplitCase& c : cases) {
    // The old entry shows that the result replaces what the vector held; the cases without words
    // would fail if words were only appended.
    Words words = {"left over"};
    EXPECT_TRUE(qms::SplitCommandLine(c.text, words)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(SplitCommandLine, OpenQuoteFails) {
  // In the fourth text the last quote is escaped, and in the fifth the double quote is plain text
  // inside single quotes, so neither closes what was opened.
  for (const char* text : {R"("abc)", "'abc", R"(a "b c)", R"("a\")", R"(ok 'x"y)"}) {
    Words words = {"left over"};
    EXPECT_FALSE(qms::SplitCommandLine(text, words)) << text;
    EXPECT_TRUE(words.empty()) << text;
  }
}

TEST(SplitCommandLine, QuotedWordsComeBackUnchanged) {
  const Words words = {"/opt/nimbus queue/qserver",
                       "/RT",
                       "",
                       "a\"b",
                       "c\\d",
                       "$HOME",
                       "`x`",
                       "it's",
                       "tab\there",
                       "line\nfeed",
                       "中文 名",
                       "--flag=1,2"};
  Words back;
  ASSERT_TRUE(qms::SplitCommandLine(qms::JoinCommandLine(words), back));
  EXPECT_EQ(back, words);
  // Each word is also tried alone, where nothing can lean on its neighbours: the empty word must
  // still come back as one empty word, not as no words.
  for (const std::string& word : words) {
    ASSERT_TRUE(qms::SplitCommandLine(qms::QuoteCommandWord(word), back)) << word;
    EXPECT_EQ(back, Words{word});
  }
  EXPECT_EQ(qms::JoinCommandLine({"/usr/bin/q", "/RT", "NoLoadData"}), "/usr/bin/q /RT NoLoadData");
  EXPECT_EQ(qms::QuoteCommandWord("/a b/q"), "\"/a b/q\"");
}

// Starts the recording helper from a path with blanks and checks what it was given.
TEST(LaunchCommandLine, StartsTheProgramDirectlyWithACleanSlate) {
  qms::testing::TempDir tmp;
  const std::string program = tmp.path() + "my programs/record args";
  std::filesystem::create_directories(tmp.path() + "my programs");
  std::filesystem::copy_file(QMS_RECORD_ARGS, program);
  const std::string record = tmp.path() + "run";
  // The child learns where to write its record through the inherited environment, so this must be
  // set before the launch.
  setenv(qms::testing::kRecordArgsEnv, record.c_str(), 1);

  // What a parent may hold that the child must not inherit: a descriptor without close-on-exec
  // and an ignored SIGPIPE.
  const int leaked = open("/dev/null", O_RDONLY);
  // The check on the record accepts descriptors 0 to 2, so a descriptor in that range would leak
  // unnoticed.
  ASSERT_GE(leaked, 3);
  // An ignored signal stays ignored across exec, unlike a handler, so the child has the default
  // only if the launch puts it back.
  const auto old_sigpipe = signal(SIGPIPE, SIG_IGN);
  const pid_t pid =
      qms::LaunchCommandLine(qms::QuoteCommandWord(program) + " /RT NoLoadData 'a  b' \"\" $HOME");
  // Kept at once, since the clean-up calls below may overwrite errno. The clean-up itself comes
  // before the assertion so that a failed launch does not leave its settings to later tests.
  const int launch_errno = errno;
  signal(SIGPIPE, old_sigpipe);
  close(leaked);
  unsetenv(qms::testing::kRecordArgsEnv);
  ASSERT_GT(pid, 0) << std::strerror(launch_errno);

  int status = -1;
  // The record is read only after the child has exited, when it can no longer be half written.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto run = qms::testing::ReadRecordedRun(record);
  ASSERT_TRUE(run);
  // The two blanks in 'a  b' and the empty "" survive, and $HOME arrives as five characters: no
  // shell has worked on the text.
  EXPECT_EQ(run->args, (Words{program, "/RT", "NoLoadData", "a  b", "", "$HOME"}));
  for (int fd : run->open_fds) EXPECT_LE(fd, 2) << "inherited descriptor " << fd;
  EXPECT_TRUE(run->session_leader);
  EXPECT_TRUE(run->sigpipe_default);
}

TEST(LaunchCommandLine, FailuresAreReported) {
  qms::testing::TempDir tmp;
  const std::string not_executable = tmp.WriteFile("plain.txt", "text");
  const struct {
    std::string command;
    int error;
  } cases[] = {
      {"", ENOENT},
      {"   ", ENOENT},
      {"\"" + tmp.path() + "missing\" /RT NoLoadData", ENOENT},
      {"no-such-program-in-path-4711", ENOENT},
      {qms::QuoteCommandWord(not_executable), EACCES},
      {"\"unterminated /RT", EINVAL},
  };
  for (const auto& c : cases) {
    // Reset so that a case cannot pass on the errno left by the one before it.
    errno = 0;
    EXPECT_EQ(qms::LaunchCommandLine(c.command), -1) << c.command;
    EXPECT_EQ(errno, c.error) << c.command;
  }
  // Nothing was left running or unreaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
