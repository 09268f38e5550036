// The text console the program draws on: 80x25 colour text, a window,
// a current attribute and a cursor. Positions are column,row from 1,1;
// cursor positions are relative to the active window.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace zub {

class Console {
 public:
  virtual ~Console() = default;

  // 80x25 colour text mode (video mode 3): clears the screen, resets the
  // window to the whole screen and the attribute to the normal attribute.
  virtual void SetTextMode() = 0;
  // Colour 0-15; a value above 15 selects (value mod 16) blinking.
  virtual void SetTextColor(std::uint8_t value) = 0;
  // Only the low three bits count (15 gives light gray).
  virtual void SetBackground(std::uint8_t value) = 0;
  // Ignored when the rectangle is not valid on the screen.
  virtual void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                         std::uint8_t y2) = 0;
  virtual void ClearWindow() = 0;
  // Window-relative; a position outside the window is ignored.
  virtual void MoveCursor(std::uint8_t x, std::uint8_t y) = 0;
  virtual void WriteText(const PString& text) = 0;
  virtual void WriteChar(char c) = 0;
  virtual void WriteBlanks(std::uint16_t count) = 0;
  virtual void WriteNumber(std::int16_t value) = 0;
  virtual void LineEnd() = 0;
  virtual void DeleteLine() = 0;
  virtual void InsertLine() = 0;
  // BIOS video service 01h.
  virtual void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) = 0;
};

}  // namespace zub
