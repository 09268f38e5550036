// The real terminal as the host machine's screen and keyboard.
//
//   std::string error;
//   std::unique_ptr<TerminalSession> terminal = TerminalSession::Open(error);
//   if (terminal == nullptr) { print error; end with a failure code; }
//   HostMachine machine(config, terminal->MakeKeys(), terminal->MakeDisplay());
//   int code = machine.Run(...);
//   terminal->Restore();   // before printing anything (the destructor does it too)
//
// Open puts the terminal into raw mode and takes over the screen (ncursesw,
// alternate screen). From then on the terminal comes back on every way out
// (see TerminalGuard): Restore or the destructor, exit(), the end and crash
// signals. Ctrl-C is an ordinary key (code 3) while the session is open.
#pragma once

#include <memory>
#include <string>

#include "platform/host/host_machine.h"

namespace zub::host {

class TerminalDisplay;
class TerminalGuard;

class TerminalSession {
 public:
  // Null, with error set, when standard input or output is no terminal or
  // the terminal type is unknown.
  static std::unique_ptr<TerminalSession> Open(std::string& error);

  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The screen and the keyboard for one HostMachine. They may live longer
  // than the session; after Restore they draw nothing.
  std::unique_ptr<Display> MakeDisplay();
  std::unique_ptr<KeySource> MakeKeys();

  // Gives the terminal back as it was: mode, cursor, colours, the screen
  // from before. Done once; later calls do nothing.
  void Restore();

 private:
  struct Screen;
  TerminalSession();

  std::unique_ptr<TerminalGuard> guard_;
  std::unique_ptr<Screen> screen_;
  std::shared_ptr<TerminalDisplay> display_;
};

}  // namespace zub::host
