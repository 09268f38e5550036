// Raw mode and the terminal given back: on the orderly end, on exit(), and
// on the end and crash signals, where the process must still die by the
// signal. Each signal case runs in a forked child on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/host/terminal_guard.h"

namespace zub::host {
namespace {

constexpr char kRestoreOutput[] = "<restore>";

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool IsRaw(const termios& mode) {
  return (mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (mode.c_iflag & (ICRNL | IXON)) == 0;
}

class TerminalGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  termios ModeNow() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }

  // What the terminal received so far.
  std::string Received() const {
    std::string out;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, count);
    return out;
  }

  // A child engages a guard on the terminal, enters raw mode, reports and
  // then waits; the parent checks the raw mode, lets end() happen (in the
  // parent, e.g. a signal from outside, or in the child after a byte from
  // the parent) and returns the child's wait status.
  template <typename ChildEnd, typename ParentEnd>
  int RunGuardedChild(ChildEnd child_end, ParentEnd parent_end) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
      std::string error;
      auto guard = TerminalGuard::Engage(slave_, error);
      if (guard == nullptr || !guard->EnterRawMode()) _exit(90);
      guard->SetRestoreOutput(kRestoreOutput);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(91);
      if (read(go[0], &byte, 1) != 1) _exit(92);
      child_end();
      _exit(93);
    }
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(IsRaw(ModeNow()));
    parent_end(child);
    byte = 'g';
    EXPECT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    return status;
  }

  int master_ = -1, slave_ = -1;
  termios original_{};
};

TEST_F(TerminalGuardTest, SignalsRestoreTheTerminalAndStillEndTheProcess) {
  for (int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    int status = RunGuardedChild([] {}, [&](pid_t child) { kill(child, signal_number); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(SameMode(ModeNow(), original_));
    EXPECT_EQ(Received(), kRestoreOutput);
  }
}

TEST_F(TerminalGuardTest, CrashInsideTheProgramRestoresTheTerminal) {
  int status = RunGuardedChild([] { std::abort(); }, [](pid_t) {});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(SameMode(ModeNow(), original_));
  EXPECT_EQ(Received(), kRestoreOutput);
}

// Runs until the stack is used up (the limit only keeps the compiler from
// calling the recursion endless).
int Overflow(long depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<long>::max()) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

// The last words of a crashed child: written to the terminal itself.
int last_words_fd = -1;
void SayLastWords() {
  if (write(last_words_fd, "<last>", 6) != 6) _exit(94);
}

TEST_F(TerminalGuardTest, StackOverflowRestoresTheTerminalAfterTheLastWords) {
  last_words_fd = slave_;
  int status = RunGuardedChild(
      [] {
        TerminalGuard::SetLastWords(SayLastWords);
        Overflow(0);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(SameMode(ModeNow(), original_));
  EXPECT_EQ(Received(), std::string("<last>") + kRestoreOutput);
}

TEST_F(TerminalGuardTest, ExitWhileEngagedRestoresTheTerminal) {
  int status = RunGuardedChild([] { std::exit(7); }, [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(SameMode(ModeNow(), original_));
  EXPECT_EQ(Received(), kRestoreOutput);
}

TEST_F(TerminalGuardTest, ReleaseGivesBackModeAndHandlersWithoutOutput) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  std::string error;
  {
    auto guard = TerminalGuard::Engage(slave_, error);
    ASSERT_NE(guard, nullptr) << error;
    EXPECT_EQ(TerminalGuard::Engage(slave_, error), nullptr);  // one at a time
    guard->SetRestoreOutput(kRestoreOutput);
    ASSERT_TRUE(guard->EnterRawMode());
    EXPECT_TRUE(IsRaw(ModeNow()));
    guard->Release();
    EXPECT_TRUE(SameMode(ModeNow(), original_));
  }  // a second release in the destructor does nothing
  EXPECT_TRUE(SameMode(ModeNow(), original_));
  EXPECT_EQ(Received(), "");
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  auto again = TerminalGuard::Engage(slave_, error);
  EXPECT_NE(again, nullptr) << error;
}

TEST_F(TerminalGuardTest, RefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string error;
  EXPECT_EQ(TerminalGuard::Engage(fds[0], error), nullptr);
  EXPECT_FALSE(error.empty());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace zub::host
