// qctl: a command-line peer of the queue server for operators and tests. Connects to one port,
// sends a command envelope or a plain text, and prints every message that comes back.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/proto/io_thread.h"
#include "common/proto/server_link.h"
#include "qctl/qctl_options.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;
constexpr auto kSlice = 100ms;  // how often the input side looks whether the session has ended

// main prints the first line of this text alone after a command-line error, so that line must stay
// a complete usage summary.
constexpr char kUsage[] =
    R"(Usage: qctl [--host HOST] --port PORT [what to send] [when to stop] [--interactive]

Connects to a port of the queue server (or any peer of the system), sends one message,
and prints every message received, decoded from GBK to UTF-8, one per line. Messages on
the wire are GBK text ended by a zero byte; qctl adds and removes those.

What to send (at most one; nothing: only listen):
  --cmd NAME         a command envelope <cmd version="100"><cmd_name>NAME</cmd_name>...
  --data TEXT        its cmd_data
  --p1 .. --p4 TEXT  its P1 to P4 (empty ones are left out)
  --slash "KEY VALUE [KEY VALUE ...]"
                     a slash-format text built from its fields: --slash "Cmd AddClient
                     Queue 01 Name 王/二" sends "/Cmd AddClient/Queue 01/Name 王//二" (a "/"
                     inside a value doubled, so that the server reads the value whole);
                     words split like a shell's
  --raw TEXT         TEXT as it is, e.g. a slash-format text "/Cmd Call/CA 1"

When to stop:
  --timeout SECONDS  after this long without a message (default 3; 0: never; "0.5" works)
  --count N          after N messages
  The session also ends when the peer closes the connection.

Interactive use, over one connection (from a terminal or a pipe):
  --interactive      sends each line read from standard input, and prints the messages
                     received as they arrive; after the end of input it waits for
                     --timeout seconds of silence. Lines:
                       cmd NAME [DATA [P1 [P2 [P3 [P4]]]]]   an envelope; words split like a
                                                            shell's: "a b" is one value, "" empty
                       slash KEY VALUE [KEY VALUE ...]      a slash-format text, as --slash
                       raw TEXT          TEXT as it is
                       sleep SECONDS     pauses before the next line
                       quit              ends at once
                       # ...             a comment; empty lines are skipped too
                     any other line is sent as it is (an XML text, "/Cmd ...").

Other options:
  --host HOST        default 127.0.0.1
  --print0           end each printed message with a zero byte instead of a line feed
  --help, --version

Exit codes: 0 done; 1 cannot connect, or sending or receiving failed; 2 bad command line;
3 --count N was given and fewer than N messages came.

Examples:
  Log a staff member in at counter W1 of a caller-terminal port:
    qctl --port 12010 --cmd staffer_login --data 1001 --p1 PASSWORD --p2 W1 --p3 5000
  Log in as a management console and listen until stopped (add --p1 KEY when the hall
  set a controller key):
    qctl --port 12011 --cmd Controller_login --data admin --timeout 0
  Send a slash-format text to the outside-program port:
    qctl --port 1777 --raw "/Cmd Call/CA 1"
  Take a ticket for a visitor whose name holds a "/":
    qctl --port 1777 --slash 'Cmd AddClient Queue 01 Number "" Name 王/二'
  Log in, then call the next client, over one connection:
    printf 'cmd staffer_login 1001 PASSWORD W1 5000\nsleep 1\ncmd Call "" "" W1\n' |
      qctl --port 12010 --interactive --timeout 2
)";

// One connection and what the receiving side and the input side share. The link's events run on
// the I/O thread: they print, count and end the session; the main thread waits for the end.
class Session {
 public:
  // Keeps a reference, so the options must outlive the session; main declares them first.
  explicit Session(const CQctlOptions& options) : options_(options) {}
  // Needed for the paths that never reach ReceiveLoop, such as a failed connect or a failed first
  // send. After ReceiveLoop the link is already finished and closed_ keeps Close from finishing it
  // twice.
  ~Session() { Close(); }

  // Connects; false (after saying why) when it cannot.
  bool Connect() {
    qms::proto::LinkOptions link;
    link.host = options_.host;
    link.port = static_cast<uint16_t>(options_.port);
    link.retry = std::chrono::milliseconds(0);
    link.connect_timeout = kConnectTimeout;
    // The callbacks hold a bare `this`, so the session must not go away while events can still
    // run; Close sees to that.
    link_ = qms::proto::ServerLink::Create(
        io_.context(), link,
        {[this] { Connected(true); }, [this](std::string text) { Print(text); },
         [this](qms::proto::LinkEnd why) { Ended(why); }});
    // Started only after link_ is assigned, because Ended reads link_->last_error() on the I/O
    // thread.
    link_->Start();
    std::unique_lock<std::mutex> lock(mutex_);
    // This wait has no time limit of its own. It ends when the link reports either success or
    // kConnectFailed, both of which go through Connected. The predicate also covers a result that
    // arrived before the wait began.
    changed_.wait(lock, [this] { return connected_.has_value(); });
    if (*connected_) return true;
    std::cerr << "qctl: cannot connect to " << options_.host << ":" << options_.port << ": "
              << link_->last_error().message() << std::endl;
    return false;
  }

  // Waits until the session ends; returns the exit code.
  int ReceiveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_) {
      // Silence counts only once the input is done, so a slow typist or a long `sleep` line does
      // not end the session. A timeout of 0 leaves the untimed wait, which ends by count, peer
      // close, failure or `quit`.
      if (input_done_ && options_.timeout.count() > 0) {
        // Worked out anew on each pass, because Print moves last_activity_. With a timeout of 3 s
        // and a message at second 2 the end is second 5; another message at second 4 wakes the
        // loop and moves it to second 7.
        const Clock::time_point end = last_activity_ + options_.timeout;
        if (Clock::now() >= end) {
          EndLocked(0);
          break;
        }
        changed_.wait_until(lock, end);
      } else {
        changed_.wait(lock);
      }
    }
    // The lock must be released before Close, which waits for the link to finish: an event on the
    // I/O thread may need mutex_ in Print or End, and both sides would then wait for each other.
    lock.unlock();
    Close();
    lock.lock();
    // Too few messages turn only a successful end into 3. With --count 5, a peer that closes after
    // two messages gives 3, while a failed connection keeps its 1.
    if (exit_code_ == 0 && options_.count > 0 && received_ < options_.count) {
      std::cerr << "qctl: " << received_ << " of " << options_.count << " messages came"
                << std::endl;
      return 3;
    }
    return exit_code_;
  }

  // The end of the input: from now on silence counts.
  void InputDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_done_ = true;
    // Restarts the silence period, so the timeout runs from the end of the input and not from the
    // last message or the start of the session. The notification moves ReceiveLoop from its
    // untimed wait to the timed one.
    last_activity_ = Clock::now();
    changed_.notify_all();
  }

  // False means that no more input should be sent: the session had already ended, or this failure
  // has just ended it with exit code 1. mutex_ is not held during link_->Send.
  bool Send(const std::string& text) {
    if (ended()) return false;
    if (link_->Send(text)) return true;
    Report(link_->connected() ? "sending failed: the text holds a zero byte or is too long"
                              : "sending failed: the connection has ended");
    End(1);
    return false;
  }

  void End(int exit_code) {
    std::lock_guard<std::mutex> lock(mutex_);
    // mutex_ is not recursive, so code that already holds it, like Print and ReceiveLoop, must
    // call EndLocked and not End.
    EndLocked(exit_code);
  }

  bool ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

  // Sleeps for `pause` or until the session ends.
  void Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate matters because each printed message also notifies changed_; without it an
    // arriving message would cut the pause short.
    changed_.wait_for(lock, pause, [this] { return ended_; });
  }

 private:
  // Writes what was sent, ends the link and the I/O thread: no event runs after it.
  void Close() {
    if (link_ && !closed_) {
      closed_ = true;
      std::promise<void> finished;
      // The callback refers to a promise on this stack frame, so Close must not return before it
      // has run.
      link_->Finish([&finished] { finished.set_value(); });
      finished.get_future().wait();
    }
    io_.Stop();
  }

  void Connected(bool up) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = up;
    changed_.notify_all();
  }

  void Ended(qms::proto::LinkEnd why) {
    switch (why) {
      case qms::proto::LinkEnd::kConnectFailed:
        // Ends no session, since none has begun: it wakes Connect, which prints the reason and
        // returns false.
        return Connected(false);
      case qms::proto::LinkEnd::kPeerClosed:
        Report("the peer closed the connection");
        return End(0);
      case qms::proto::LinkEnd::kOverflow:
        Report("the peer sent more than 2 MB without a zero byte; disconnected");
        return End(1);
      case qms::proto::LinkEnd::kFailed:
        Report("the connection failed: " + link_->last_error().message());
        return End(1);
    }
  }

  void EndLocked(int exit_code) {
    // The first end decides the exit code. Once --count has ended the session with 0, a connection
    // failure that follows cannot turn it into 1.
    if (ended_) return;
    ended_ = true;
    exit_code_ = exit_code;
    changed_.notify_all();
  }

  void Print(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;  // --count reached: what follows is not printed
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc(options_.print0 ? '\0' : '\n', stdout);
    // Flushed per message, so that a program reading qctl through a pipe gets each one as it
    // arrives.
    std::fflush(stdout);
    ++received_;
    last_activity_ = Clock::now();
    // The message that reaches the count is still printed. With --count 2 the second one ends the
    // session and a third is dropped by the check above.
    if (options_.count > 0 && received_ >= options_.count) EndLocked(0);
    changed_.notify_all();
  }

  static void Report(const std::string& text) { std::cerr << "qctl: " << text << std::endl; }

  const CQctlOptions& options_;
  qms::proto::IoThread io_;  // before the link, which it outlives
  std::shared_ptr<qms::proto::ServerLink> link_;
  bool closed_ = false;  // Close has finished the link (the thread that ends the session)

  mutable std::mutex mutex_;  // guards the members below
  std::condition_variable changed_;
  std::optional<bool> connected_;  // set by the first attempt
  bool input_done_ = false;
  bool ended_ = false;
  int exit_code_ = 0;
  int received_ = 0;
  Clock::time_point last_activity_ = Clock::now();
};

// Reads standard input line by line until its end, `quit` or the end of the session.
void ReadInput(Session& session) {
  // Carries an unfinished line from one read to the next.
  std::string buffer;
  int line_number = 0;
  // Returns false when reading should stop, and by then the session has ended. Skipped and faulty
  // lines return true, so one bad line does not stop a script.
  auto handle = [&](std::string_view line) {
    // Counts comments and empty lines too, so the number in an error message matches the line of
    // the input file.
    ++line_number;
    const CQctlLine parsed = ParseQctlLine(line);
    switch (parsed.kind) {
      case CQctlLine::kSkip:
        return true;
      case CQctlLine::kSend:
        return session.Send(parsed.text);
      case CQctlLine::kSleep:
        session.Pause(parsed.pause);
        return true;
      case CQctlLine::kQuit:
        session.End(0);
        return false;
      case CQctlLine::kError:
        std::cerr << "qctl: line " << line_number << ": " << parsed.text << ", skipped"
                  << std::endl;
        return true;
    }
    return true;
  };
  for (;;) {
    if (session.ended()) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // A plain blocking read would not notice that the session has ended while standard input stays
    // silent, and main would hang. The short poll brings the loop back to the ended() check at
    // least every 100 ms.
    const int ready = poll(&p, 1, static_cast<int>(kSlice.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    char chunk[4096];
    // A poll that failed for a reason other than a signal is treated like the end of input.
    const ssize_t n = ready < 0 ? 0 : read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // After "cmd A\nraw b\nsl" two lines are handled and `start` is 12, so the erase below leaves
    // "sl" for the next read. The erase waits until the loop is over because the lines are views
    // into the buffer.
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!handle(std::string_view(buffer).substr(start, end - start))) return;
    }
    buffer.erase(0, start);
  }
  // A last line without a line feed still counts. When it ends the session, InputDone is not
  // needed.
  if (!buffer.empty() && !handle(buffer)) return;
  session.InputDone();
}

}  // namespace

int main(int argc, char** argv) {
  const CQctlOptions options = ParseQctlOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Checked before the error, so `--help --bogus` still prints the help: the parser has set `help`
  // by the time it meets the unknown option.
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "qctl " << QMS_VERSION << "\n";
    return 0;
  }
  if (!options.error.empty()) {
    std::cerr << "qctl: " << options.error << "\n"
              << std::string_view(kUsage).substr(0, std::string_view(kUsage).find('\n') + 1)
              << "(qctl --help explains the options)\n";
    return 2;
  }

  Session session(options);
  if (!session.Connect()) return 1;
  // Also sent with --interactive, ahead of the first input line.
  if (options.message && !session.Send(*options.message)) return 1;
  if (!options.interactive) {
    // There is no input to wait for, so the silence period starts right away and the main thread
    // does the receiving itself.
    session.InputDone();
    return session.ReceiveLoop();
  }
  int exit_code = 0;
  // Receiving and reading input run side by side. exit_code is written by the receiver and read
  // only after the join, so it needs no lock.
  std::thread receiver([&] { exit_code = session.ReceiveLoop(); });
  ReadInput(session);
  receiver.join();
  return exit_code;
}
