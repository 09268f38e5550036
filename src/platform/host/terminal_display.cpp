/*
 * Keeps two copies of the 80x25 cells, the wanted and the drawn ones, and brings the terminal from
 * one to the other through ncurses. Refresh copies the console's cells and cursor, takes on a
 * pending resize and then draws only if something differs. SIGWINCH merely raises a flag;
 * FollowResize does the redrawing later, outside the handler. A resize or the size message clears
 * drawn_valid_, and the next DrawCells then writes every cell. An ncurses screen must exist before
 * a TerminalDisplay is made.
 */
#include "platform/host/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host/cp437.h"

namespace zub::host {

namespace {

// PC colour 0-7 (black, blue, green, cyan, red, magenta, brown, light gray)
// as terminal colour number (ANSI order: black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr short kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

volatile std::sig_atomic_t resize_seen = 0;

void OnResize(int) { resize_seen = 1; }

// Both limits must hold, as each mix of colours needs a pair: 16 foregrounds by 8 backgrounds make
// 128. A terminal with 256 colours but 64 pairs gets kEight.
ColourMap::Depth DepthFor(int colours, int colour_pairs) {
  if (colours >= 16 && colour_pairs >= 128) return ColourMap::Depth::kSixteen;
  if (colours >= 8 && colour_pairs >= 64) return ColourMap::Depth::kEight;
  return ColourMap::Depth::kNone;
}

ColourMap StartColours() {
  if (!has_colors() || start_color() == ERR) return ColourMap(0, 0);
  return ColourMap(COLORS, COLOR_PAIRS);
}

attr_t CursesAttributes(std::uint32_t emphasis) {
  attr_t attributes = A_NORMAL;
  if (emphasis & ColourMap::kBold) attributes |= A_BOLD;
  if (emphasis & ColourMap::kBlink) attributes |= A_BLINK;
  if (emphasis & ColourMap::kReverse) attributes |= A_REVERSE;
  return attributes;
}

}  // namespace

ColourMap::ColourMap(int colours, int colour_pairs) : depth_(DepthFor(colours, colour_pairs)) {}

short ColourMap::PairCount() const {
  switch (depth_) {
    case Depth::kSixteen: return 128;
    case Depth::kEight: return 64;
    case Depth::kNone: break;
  }
  return 0;
}

// Pair numbers: background * 16 + foreground with sixteen colours,
// background * 8 + foreground with eight.
short ColourMap::PairForeground(short pair) const {
  if (depth_ == Depth::kSixteen) {
    // Bit 3 is the brightness and stays outside the table: pair 28 is background 1 and foreground
    // 12, so the foreground becomes kAnsiOfPc[4] + 8 = 9.
    short pc = static_cast<short>(pair % 16);
    return static_cast<short>(kAnsiOfPc[pc & 7] + (pc & 8));
  }
  return kAnsiOfPc[pair % 8];
}

short ColourMap::PairBackground(short pair) const {
  return kAnsiOfPc[(depth_ == Depth::kSixteen ? pair / 16 : pair / 8) & 7];
}

// Attribute 0x1E has foreground 14 and background 1: pair 30 with sixteen colours, pair 14 and
// bold with eight, pair 0 with bold and reverse without colours.
ColourMap::Style ColourMap::StyleOf(std::uint8_t attribute) const {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  Style style;
  if (attribute & 0x80) style.emphasis |= kBlink;
  switch (depth_) {
    case Depth::kSixteen:
      style.pair = static_cast<short>(background * 16 + foreground);
      break;
    case Depth::kEight:
      style.pair = static_cast<short>(background * 8 + (foreground & 7));
      if (foreground & 8) style.emphasis |= kBold;
      break;
    case Depth::kNone:
      if (foreground & 8) style.emphasis |= kBold;
      if (background != 0) style.emphasis |= kReverse;
      break;
  }
  return style;
}

TerminalDisplay::TerminalDisplay(int fd) : fd_(fd), colours_(StartColours()) {
  short pairs = colours_.PairCount();
  if (pairs > 0) {
    // Pair 0 is not open to init_pair, so its colours go in as the terminal's defaults and the
    // loop starts at 1.
    assume_default_colors(colours_.PairForeground(0), colours_.PairBackground(0));
  }
  for (short pair = 1; pair < pairs; ++pair) {
    init_pair(pair, colours_.PairForeground(pair), colours_.PairBackground(pair));
  }
}

void TerminalDisplay::WatchResizes() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes interrupted reads and writes, but poll(2) still returns early, so a wait
  // for a key ends on a resize.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

void TerminalDisplay::StopWatchingResizes() { std::signal(SIGWINCH, SIG_DFL); }

void TerminalDisplay::Refresh(const TextConsole& console) {
  if (stopped_) return;
  std::memcpy(wanted_, console.Cells(), kScreenCellBytes);
  wanted_cursor_ = {console.CursorVisible(), console.CursorScreenRow() - 1,
                    console.CursorScreenColumn() - 1};
  // Comes before the comparison: a resize that leaves room enough has drawn the new cells already,
  // and they then count as unchanged.
  FollowResize();
  bool unchanged = drawn_valid_ && wanted_cursor_ == drawn_cursor_ &&
                   std::memcmp(wanted_, drawn_, kScreenCellBytes) == 0;
  if (!unchanged) Draw();
}

void TerminalDisplay::FollowResize() {
  if (stopped_ || resize_seen == 0) return;
  resize_seen = 0;
  Resize();
}

bool TerminalDisplay::TooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }

void TerminalDisplay::Resize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  // The terminal may have moved or cut its contents, so ncurses must repaint the lot rather than
  // send differences.
  clearok(curscr, TRUE);
  drawn_valid_ = false;
  Draw();
}

void TerminalDisplay::Draw() {
  if (TooSmall()) {
    ShowSizeMessage();
    return;
  }
  DrawCells();
  PlaceCursor();
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalDisplay::DrawCells() {
  for (int index = 0; index < kScreenCellBytes; index += 2) {
    if (drawn_valid_ && wanted_[index] == drawn_[index] &&
        wanted_[index + 1] == drawn_[index + 1]) {
      continue;
    }
    DrawCell(index);
  }
  std::memcpy(drawn_, wanted_, kScreenCellBytes);
  drawn_valid_ = true;
}

// Writing the bottom right cell gives ERR (the cursor cannot move on), but
// the cell is written all the same.
void TerminalDisplay::DrawCell(int index) {
  // Two bytes a cell, character then attribute: index 162 is cell 81, row 1, column 1.
  int cell = index / 2;
  ColourMap::Style style = colours_.StyleOf(wanted_[index + 1]);
  wchar_t glyph[2] = {static_cast<wchar_t>(kCp437ToUnicode[wanted_[index]]), L'\0'};
  cchar_t shown;
  setcchar(&shown, glyph, CursesAttributes(style.emphasis), style.pair, nullptr);
  mvwadd_wch(stdscr, cell / kScreenColumns, cell % kScreenColumns, &shown);
}

// Runs after DrawCells, since each written cell moves the window's cursor. The start value -1 of
// cursor_mode_ makes the first call reach curs_set.
void TerminalDisplay::PlaceCursor() {
  int mode = wanted_cursor_.visible ? 1 : 0;
  if (mode != cursor_mode_) {
    curs_set(mode);
    cursor_mode_ = mode;
  }
  leaveok(stdscr, wanted_cursor_.visible ? FALSE : TRUE);
  if (wanted_cursor_.visible) wmove(stdscr, wanted_cursor_.row, wanted_cursor_.column);
  drawn_cursor_ = wanted_cursor_;
}

void TerminalDisplay::ShowSizeMessage() {
  char message[96];
  std::snprintf(message, sizeof message,
                "ZUB needs a terminal of at least %dx%d; this one is %dx%d", kScreenColumns,
                kScreenRows, COLS, LINES);
  // The message overwrites the cells, so none of them may be skipped once the terminal is large
  // enough again.
  drawn_valid_ = false;
  if (cursor_mode_ != 0) {
    curs_set(0);
    cursor_mode_ = 0;
  }
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  mvwaddstr(stdscr, 0, 0, message);
  wrefresh(stdscr);
}

}  // namespace zub::host
