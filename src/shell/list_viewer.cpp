/*
 * Pages and scrolls through stored lines with a highlight whose line and window row move together,
 * so the window's top line is cur - row + 1. For each key that it acts on, ViewList redraws the
 * highlighted line as normal, lets the key move, scroll or repaint, then highlights the new line.
 * The highlight sets only the text colour and relies on the light gray background already in
 * force.
 */
#include "shell/list_viewer.h"

#include "kit/line_store.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

constexpr std::int16_t kPageLines = 9;

struct Viewer {
  std::int16_t count = 0;  // lines 1..count
  std::int16_t cur = 1;    // the highlighted line
  std::int16_t row = 1;    // its window row
};

void DrawLine(ProgramState& s, std::int16_t line, std::int16_t row, std::uint8_t text_color) {
  s.p.console.SetTextColor(text_color);
  WriteTextAt(s, 1, static_cast<std::uint8_t>(row), ReadStoredLine(*s.result_log, line));
}

void DrawNormal(ProgramState& s, std::int16_t line, std::int16_t row) {
  s.p.console.SetBackground(color::kLightGray);
  DrawLine(s, line, row, color::kWhite);
}

void DrawHighlighted(ProgramState& s, const Viewer& v) { DrawLine(s, v.cur, v.row, color::kBlack); }

// Clears the window and shows the page that starts at line cur; the
// highlight goes to the page's last line.
void ShowPageFrom(ProgramState& s, Viewer& v) {
  v.row = 1;
  s.p.console.ClearWindow();
  if (v.cur > v.count) v.cur = v.count;
  // The start is kept apart because cur follows the lines drawn; row ends one past the last of
  // them and is taken back below.
  const std::int16_t first = v.cur;
  for (std::int16_t j = first; j <= first + kPageLines - 1 && j <= v.count; ++j) {
    DrawNormal(s, j, v.row);
    v.row = static_cast<std::int16_t>(v.row + 1);
    v.cur = j;
  }
  v.row = static_cast<std::int16_t>(v.row - 1);
}

void PageDown(ProgramState& s, Viewer& v) {
  v.cur = static_cast<std::int16_t>(v.cur + kPageLines - v.row);
  ShowPageFrom(s, v);
}

void PageUp(ProgramState& s, Viewer& v) {
  v.cur = static_cast<std::int16_t>(v.cur - kPageLines - v.row);
  if (v.cur < 1) v.cur = 1;
  ShowPageFrom(s, v);
}

void LineUp(ProgramState& s, Viewer& v) {
  v.cur = static_cast<std::int16_t>(v.cur - 1);
  v.row = static_cast<std::int16_t>(v.row - 1);
  if (v.row < 1) {
    v.row = 1;
    if (v.cur >= 1) {
      s.p.console.MoveCursor(1, 1);
      s.p.console.InsertLine();
    }
  }
  if (v.cur < 1) v.cur = 1;
}

void LineDown(ProgramState& s, Viewer& v) {
  v.cur = static_cast<std::int16_t>(v.cur + 1);
  v.row = static_cast<std::int16_t>(v.row + 1);
  if (v.cur > v.count) {
    // Already on the last line, so both steps are undone.
    v.cur = v.count;
    v.row = static_cast<std::int16_t>(v.row - 1);
  } else if (v.row > kPageLines) {
    v.row = kPageLines;
    s.p.console.MoveCursor(1, 1);
    // Removing the top line moves the rest up and frees row 9 for the new line.
    s.p.console.DeleteLine();
  }
}

void Act(ProgramState& s, Viewer& v, std::uint8_t code) {
  switch (code) {
    case key::kPageDown: PageDown(s, v); break;
    case key::kPageUp: PageUp(s, v); break;
    case key::kUp: LineUp(s, v); break;
    case key::kDown: LineDown(s, v); break;
    default: break;
  }
}

void ShowFirstPage(ProgramState& s, const Viewer& v) {
  DrawDoubleFrame(s, 8, 1, 18, 80);
  SelectResultWindow(s);
  SetColors(s, color::kWhite, color::kLightGray);
  s.p.console.ClearWindow();
  for (std::int16_t j = 1; j <= v.count && j <= kPageLines; ++j) {
    WriteTextAt(s, 1, static_cast<std::uint8_t>(j), ReadStoredLine(*s.result_log, j));
  }
  DrawHighlighted(s, v);
}

}  // namespace

PString ViewList(ProgramState& s) {
  Viewer v;
  v.count = s.counters.found;
  ShowFirstPage(s, v);
  for (std::uint8_t code = 0; code != key::kEsc && code != key::kEnter;) {
    code = WaitForCommandKey(s);
    if (code == key::kCtrlC) continue;
    DrawNormal(s, v.cur, v.row);
    Act(s, v, code);
    DrawHighlighted(s, v);
  }
  ClearRowsToCyan(s, 8, 18);
  ClearRowsToCyan(s, 23, 24);
  s.selected_index = v.cur;
  return ReadStoredLine(*s.result_log, v.cur);
}

}  // namespace zub
