/*
 * Holds what is needed to give the terminal back in one process-wide state, which Engage fills and
 * three ways out use: Release, the exit hook and the signal handler. The engaged flag joins them:
 * once one of them has cleared it, the others find nothing to do. Engage must come first, since
 * EnterRawMode starts from the mode it saved. A TerminalGuard object holds no data of its own.
 */
#include "platform/host/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zub::host {

namespace {

constexpr int kGuardedSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                   SIGABRT, SIGBUS,  SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = std::size(kGuardedSignals);

// Process-wide, as the signal handlers must reach it.
struct GuardState {
  volatile std::sig_atomic_t engaged = 0;
  int fd = -1;
  termios saved{};
  char restore_output[255] = {};
  volatile std::size_t restore_length = 0;
  struct sigaction previous[kSignalCount] = {};
  stack_t previous_stack{};
  void (*volatile last_words)() = nullptr;
  bool exit_hook_registered = false;
};

// The handlers run here, not on the stack that may have overflowed: a crash
// by a runaway recursion still gets the terminal back.
constexpr std::size_t kSignalStackBytes = 64 * 1024;
alignas(16) char signal_stack[kSignalStackBytes];

GuardState guard;

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    // Interrupted writes are tried again and short ones go on with the rest; on other failures the
    // remaining bytes are dropped.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe calls: this runs in the signal handlers.
void EmergencyRestore() {
  if (guard.engaged == 0) return;
  // Cleared before the work, so that a second signal or the exit hook does not write the bytes
  // again.
  guard.engaged = 0;
  WriteAll(guard.fd, guard.restore_output, guard.restore_length);
  tcsetattr(guard.fd, TCSANOW, &guard.saved);
}

void OnGuardedSignal(int signal_number) {
  int saved_errno = errno;
  if (guard.engaged != 0 && guard.last_words != nullptr) guard.last_words();
  EmergencyRestore();
  // SA_RESETHAND has put the default action back and SA_NODEFER lets the
  // signal through at once: the process ends by it here.
  std::raise(signal_number);
  errno = saved_errno;
}

void InstallHandlers() {
  stack_t stack{};
  stack.ss_sp = signal_stack;
  stack.ss_size = sizeof signal_stack;
  // The stack is in place before the first handler that asks for it with SA_ONSTACK.
  sigaltstack(&stack, &guard.previous_stack);
  struct sigaction action {};
  action.sa_handler = OnGuardedSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    sigaction(kGuardedSignals[i], &action, &guard.previous[i]);
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    sigaction(kGuardedSignals[i], &guard.previous[i], nullptr);
  }
  sigaltstack(&guard.previous_stack, nullptr);
}

}  // namespace

std::unique_ptr<TerminalGuard> TerminalGuard::Engage(int fd, std::string& error) {
  if (guard.engaged != 0) {
    error = "the terminal is already in use";
    return nullptr;
  }
  if (!isatty(fd) || tcgetattr(fd, &guard.saved) != 0) {
    error = "not a terminal";
    return nullptr;
  }
  guard.fd = fd;
  // Until SetRestoreOutput is called, a signal puts back the mode only and writes nothing left by
  // an earlier guard.
  guard.restore_length = 0;
  if (!guard.exit_hook_registered) {
    // An atexit hook cannot be taken back, so it is registered once a process; after Release it
    // finds engaged at 0.
    std::atexit(EmergencyRestore);
    guard.exit_hook_registered = true;
  }
  InstallHandlers();
  // Set last, so that the handlers do not act on a half-filled state.
  guard.engaged = 1;
  return std::unique_ptr<TerminalGuard>(new TerminalGuard());
}

TerminalGuard::~TerminalGuard() { Release(); }

bool TerminalGuard::EnterRawMode() {
  termios raw = guard.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(guard.fd, TCSANOW, &raw) == 0;
}

void TerminalGuard::SetRestoreOutput(std::string_view bytes) {
  // At length 0 a signal during the copy writes nothing, instead of a mixture of old and new
  // bytes.
  guard.restore_length = 0;
  std::size_t length = std::min(bytes.size(), sizeof guard.restore_output);
  std::memcpy(guard.restore_output, bytes.data(), length);
  guard.restore_length = length;
}

void TerminalGuard::SetLastWords(void (*last_words)()) { guard.last_words = last_words; }

void TerminalGuard::Release() {
  if (guard.engaged == 0) return;
  // TCSADRAIN lets output already written go out before the mode changes.
  tcsetattr(guard.fd, TCSADRAIN, &guard.saved);
  guard.engaged = 0;
  RestoreHandlers();
}

}  // namespace zub::host
