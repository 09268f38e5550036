#include "platform/host/terminal_session.h"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal_display.h"
#include "platform/host/terminal_guard.h"
#include "platform/host/terminal_keys.h"

namespace zub::host {

namespace {

// The glyphs of code page 437 need a UTF-8 locale for ncursesw.
void UseUtf8Locale() {
  const char* locale = std::setlocale(LC_ALL, "");
  if (locale == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_ALL, "C.UTF-8");
  }
}

void AppendCapability(std::string& out, const char* name) {
  const char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<const char*>(-1)) out += value;
}

// The screen is drawn by placing the cursor; a terminal without that
// (TERM=dumb) would show nothing at all.
bool CanPlaceTheCursor() {
  const char* place = tigetstr("cup");
  return place != nullptr && place != reinterpret_cast<const char*>(-1);
}

// What endwin would write: colours and attributes off, cursor normal,
// alternate screen left.
std::string RestoreOutput() {
  std::string out;
  AppendCapability(out, "sgr0");
  AppendCapability(out, "cnorm");
  AppendCapability(out, "rmcup");
  return out;
}

class SharedDisplay final : public Display {
 public:
  explicit SharedDisplay(std::shared_ptr<TerminalDisplay> display) : display_(std::move(display)) {}
  void Refresh(const TextConsole& console) override { display_->Refresh(console); }

 private:
  std::shared_ptr<TerminalDisplay> display_;
};

}  // namespace

struct TerminalSession::Screen {
  SCREEN* curses = nullptr;
};

TerminalSession::TerminalSession() = default;

TerminalSession::~TerminalSession() { Restore(); }

std::unique_ptr<TerminalSession> TerminalSession::Open(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "ZUB needs a terminal for its standard input and output";
    return nullptr;
  }
  UseUtf8Locale();
  std::unique_ptr<TerminalSession> session(new TerminalSession());
  session->guard_ = TerminalGuard::Engage(STDOUT_FILENO, error);
  if (session->guard_ == nullptr) return nullptr;
  SCREEN* curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    const char* type = std::getenv("TERM");
    error = std::string("unknown terminal type \"") + (type != nullptr ? type : "") + "\"";
    return nullptr;
  }
  session->screen_ = std::make_unique<Screen>();
  session->screen_->curses = curses;
  set_term(curses);
  if (!CanPlaceTheCursor()) {
    const char* type = std::getenv("TERM");
    error = std::string("the terminal type \"") + (type != nullptr ? type : "") +
            "\" cannot place the cursor";
    return nullptr;  // the destructor gives the terminal back
  }
  session->guard_->SetRestoreOutput(RestoreOutput());
  if (!session->guard_->EnterRawMode()) {
    error = "the terminal does not take raw mode";
    return nullptr;  // the destructor gives the terminal back
  }
  def_prog_mode();  // the raw mode is what ncurses goes back to after a stop
  TerminalDisplay::WatchResizes();
  session->display_ = std::make_shared<TerminalDisplay>(STDOUT_FILENO);
  return session;
}

std::unique_ptr<Display> TerminalSession::MakeDisplay() {
  return std::make_unique<SharedDisplay>(display_);
}

std::unique_ptr<KeySource> TerminalSession::MakeKeys() {
  return std::make_unique<TerminalKeys>(STDIN_FILENO,
                                        [display = display_] { display->FollowResize(); });
}

void TerminalSession::Restore() {
  if (display_ != nullptr) display_->Stop();
  if (screen_ != nullptr) {
    TerminalDisplay::StopWatchingResizes();
    endwin();
    delscreen(screen_->curses);
    screen_.reset();
  }
  if (guard_ != nullptr) guard_->Release();
}

}  // namespace zub::host
