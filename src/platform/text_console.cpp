/*
 * Draws text into an array of character and attribute byte pairs, confined to a window. The
 * window's corners are kept as screen positions from 1,1, while the cursor and the row helpers
 * count from the window's own corner, so the two are added less 1 before a cell is addressed.
 * Text, characters, blanks and numbers all pass through WriteCells, which calls LineEnd at the
 * window's edge; LineEnd scrolls once the cursor is on the bottom row. Blanked and written cells
 * take the current attribute, so colours must be set before the call that uses them.
 */
#include "platform/text_console.h"

namespace zub {

namespace {
constexpr std::uint8_t kBlinkBit = 0x80;
}

TextConsole::TextConsole(std::uint8_t* cells, std::uint8_t normal_attribute)
    : cells_(cells), normal_attribute_(normal_attribute), attribute_(normal_attribute) {}

std::uint8_t* TextConsole::Cell(std::uint8_t x, std::uint8_t y) {
  // Two bytes a cell, row by row: 1,1 gives offset 0 and 80,25 gives 2 * (24 * 80 + 79) = 3998,
  // the last character byte. Nothing is range-checked here.
  return cells_ + 2 * ((y - 1) * kScreenColumns + (x - 1));
}

std::uint8_t TextConsole::CharAt(std::uint8_t x, std::uint8_t y) const {
  return cells_[2 * ((y - 1) * kScreenColumns + (x - 1))];
}

std::uint8_t TextConsole::AttributeAt(std::uint8_t x, std::uint8_t y) const {
  return cells_[2 * ((y - 1) * kScreenColumns + (x - 1)) + 1];
}

void TextConsole::SetTextMode() {
  window_x1_ = 1;
  window_y1_ = 1;
  window_x2_ = kScreenColumns;
  window_y2_ = kScreenRows;
  attribute_ = normal_attribute_;
  // Comes last because it blanks just the current window in the current attribute; both must be
  // reset first for the whole screen to be cleared in the normal colours.
  ClearWindow();
}

void TextConsole::SetTextColor(std::uint8_t value) {
  // Values above 15 ask for blinking: 20 over attribute 0x07 gives 0x84, colour 4 with blink. A
  // value up to 15 switches blink off again; the background bits stay.
  std::uint8_t blink = value > 15 ? kBlinkBit : 0;
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | blink | (value & 0x0F));
}

void TextConsole::SetBackground(std::uint8_t value) {
  // Keeps blink and foreground: 3 over 0x07 gives 0x37.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((value & 0x07) << 4));
}

void TextConsole::SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                            std::uint8_t y2) {
  bool valid = x1 >= 1 && x1 <= x2 && x2 <= kScreenColumns && y1 >= 1 && y1 <= y2 &&
               y2 <= kScreenRows;
  // Bad corners leave window, cursor and change count as they were. Later code relies on the
  // window holding at least one cell and lying on the screen.
  if (!valid) return;
  window_x1_ = x1;
  window_y1_ = y1;
  window_x2_ = x2;
  window_y2_ = y2;
  cursor_x_ = 1;
  cursor_y_ = 1;
  ++changes_;
}

void TextConsole::BlankRow(std::uint8_t window_row) {
  for (std::uint8_t x = window_x1_; x <= window_x2_; ++x) {
    std::uint8_t* cell = Cell(x, static_cast<std::uint8_t>(window_y1_ + window_row - 1));
    cell[0] = ' ';
    cell[1] = attribute_;
  }
}

void TextConsole::CopyRow(std::uint8_t from_window_row, std::uint8_t to_window_row) {
  for (std::uint8_t x = window_x1_; x <= window_x2_; ++x) {
    const std::uint8_t* from = Cell(x, static_cast<std::uint8_t>(window_y1_ + from_window_row - 1));
    std::uint8_t* to = Cell(x, static_cast<std::uint8_t>(window_y1_ + to_window_row - 1));
    to[0] = from[0];
    to[1] = from[1];
  }
}

void TextConsole::ClearWindow() {
  for (std::uint8_t row = 1; row <= WindowHeight(); ++row) BlankRow(row);
  cursor_x_ = 1;
  cursor_y_ = 1;
  ++changes_;
}

void TextConsole::MoveCursor(std::uint8_t x, std::uint8_t y) {
  if (x < 1 || x > WindowWidth() || y < 1 || y > WindowHeight()) return;
  cursor_x_ = x;
  cursor_y_ = y;
  ++changes_;
}

void TextConsole::ScrollUp() {
  // Runs from the top down, so each row is copied before it is overwritten.
  for (std::uint8_t row = 1; row < WindowHeight(); ++row) {
    CopyRow(static_cast<std::uint8_t>(row + 1), row);
  }
  BlankRow(WindowHeight());
}

template <typename CharOf>
void TextConsole::WriteCells(std::uint16_t count, CharOf char_of) {
  const std::uint8_t attribute = attribute_;
  std::uint16_t done = 0;
  while (done < count) {
    // At least 1, as the cursor stays within the window, so every pass makes progress. With 80
    // columns, the cursor at 79 and 5 characters to write, the first pass writes 2 and the second
    // 3, leaving the cursor at column 4.
    std::uint8_t room = static_cast<std::uint8_t>(WindowWidth() - cursor_x_ + 1);
    std::uint16_t run = count - done < room ? static_cast<std::uint16_t>(count - done) : room;
    std::uint8_t* cell = Cell(static_cast<std::uint8_t>(window_x1_ + cursor_x_ - 1),
                              static_cast<std::uint8_t>(window_y1_ + cursor_y_ - 1));
    for (std::uint16_t i = 0; i < run; ++i) {
      cell[2 * i] = static_cast<std::uint8_t>(char_of(static_cast<std::uint16_t>(done + i)));
      cell[2 * i + 1] = attribute;
    }
    changes_ += run;
    done = static_cast<std::uint16_t>(done + run);
    // Filling the last column ends the line at once, even with no text left, so on the bottom row
    // the window scrolls straight away.
    if (run == room) {
      LineEnd();
    } else {
      cursor_x_ = static_cast<std::uint8_t>(cursor_x_ + run);
    }
  }
}

void TextConsole::WriteChar(char c) {
  WriteCells(1, [c](std::uint16_t) { return c; });
}

void TextConsole::WriteText(const PString& text) {
  const char* chars = text.Data();
  WriteCells(text.Length(), [chars](std::uint16_t i) { return chars[i]; });
}

void TextConsole::WriteBlanks(std::uint16_t count) {
  WriteCells(count, [](std::uint16_t) { return ' '; });
}

void TextConsole::WriteNumber(std::int16_t value) { WriteText(DecimalText(value)); }

void TextConsole::LineEnd() {
  cursor_x_ = 1;
  if (cursor_y_ < WindowHeight()) {
    ++cursor_y_;
  } else {
    ScrollUp();
  }
  ++changes_;
}

void TextConsole::DeleteLine() {
  // Closes the gap from the cursor row down; the cursor stays put. On the bottom row nothing is
  // copied and that row is just blanked.
  for (std::uint8_t row = cursor_y_; row < WindowHeight(); ++row) {
    CopyRow(static_cast<std::uint8_t>(row + 1), row);
  }
  BlankRow(WindowHeight());
  ++changes_;
}

void TextConsole::InsertLine() {
  // Runs from the bottom up, the reverse of DeleteLine; the other direction would repeat the
  // cursor row all the way down.
  for (std::uint8_t row = WindowHeight(); row > cursor_y_; --row) {
    CopyRow(static_cast<std::uint8_t>(row - 1), row);
  }
  BlankRow(cursor_y_);
  ++changes_;
}

void TextConsole::SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) {
  cursor_start_ = start_line;
  cursor_end_ = end_line;
  ++changes_;
}

}  // namespace zub
