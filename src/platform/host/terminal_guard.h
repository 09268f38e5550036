// Raw mode for the terminal, and the terminal given back on every way out
// of the process:
//   - the orderly end: the guard's destructor (or Release) puts the saved
//     mode back;
//   - exit() while the guard is engaged;
//   - the end signals SIGINT, SIGTERM, SIGHUP and SIGQUIT and the crash
//     signals SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL: the handler puts
//     the terminal back and the process then dies by the same signal with
//     its default action. The handler runs on a stack of its own (for the
//     thread that engaged the guard, the program's), so a stack overflow
//     there is no exception.
// Outside the orderly end the restore output (colours reset, cursor shown,
// alternate screen left) is written as well; on the orderly end the screen
// library has done that already.
//
// One guard can be engaged at a time in a process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zub::host {

class TerminalGuard {
 public:
  // Saves the mode of the terminal on fd and takes over the signals above.
  // Null, with error set, when fd is no terminal or a guard is engaged.
  static std::unique_ptr<TerminalGuard> Engage(int fd, std::string& error);

  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Raw mode: no echo, no line editing, no signals from keys (Ctrl-C comes
  // as the byte 3), no flow control, CR and LF as typed; reads return what
  // is there without waiting. Output processing stays as it was.
  bool EnterRawMode();

  // The bytes that put the screen back (at most 255 are kept).
  void SetRestoreOutput(std::string_view bytes);

  // What a signal handler does first, before the terminal is put back: the
  // outputs as far as they can be written there (only async-signal-safe
  // calls). Null for nothing.
  static void SetLastWords(void (*last_words)());

  // The orderly end: saved mode and previous signal handlers back, nothing
  // written. Done once; later calls do nothing.
  void Release();

 private:
  TerminalGuard() = default;
};

}  // namespace zub::host
