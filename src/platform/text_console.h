// The console operations on an 80x25 array of character and attribute
// bytes laid out as colour text memory holds them (byte 0 the character of
// 1,1, byte 1 its attribute, ...). Attribute byte: bits 0-3 foreground,
// bits 4-6 background, bit 7 blink.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace zub {

inline constexpr std::uint8_t kScreenColumns = 80;
inline constexpr std::uint8_t kScreenRows = 25;
inline constexpr std::uint16_t kScreenCellBytes = 2 * kScreenColumns * kScreenRows;

class TextConsole final : public Console {
 public:
  // cells: kScreenCellBytes bytes of text memory, owned by the caller.
  TextConsole(std::uint8_t* cells, std::uint8_t normal_attribute);

  void SetTextMode() override;
  void SetTextColor(std::uint8_t value) override;
  void SetBackground(std::uint8_t value) override;
  void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) override;
  void ClearWindow() override;
  void MoveCursor(std::uint8_t x, std::uint8_t y) override;
  void WriteText(const PString& text) override;
  void WriteChar(char c) override;
  void WriteBlanks(std::uint16_t count) override;
  void WriteNumber(std::int16_t value) override;
  void LineEnd() override;
  void DeleteLine() override;
  void InsertLine() override;
  void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) override;

  // Read-back, screen positions from 1,1.
  std::uint8_t CharAt(std::uint8_t x, std::uint8_t y) const;
  std::uint8_t AttributeAt(std::uint8_t x, std::uint8_t y) const;
  const std::uint8_t* Cells() const { return cells_; }
  std::uint8_t Attribute() const { return attribute_; }
  std::uint8_t CursorScreenColumn() const { return window_x1_ + cursor_x_ - 1; }
  std::uint8_t CursorScreenRow() const { return window_y1_ + cursor_y_ - 1; }
  std::uint8_t CursorStartLine() const { return cursor_start_; }
  std::uint8_t CursorEndLine() const { return cursor_end_; }
  // Bit 5 of the start line hides the cursor.
  bool CursorVisible() const { return (cursor_start_ & 0x20) == 0; }
  // Counts every change of the cells or the cursor; a display redraws when
  // it moved.
  std::uint32_t Changes() const { return changes_; }

 private:
  std::uint8_t WindowWidth() const { return window_x2_ - window_x1_ + 1; }
  std::uint8_t WindowHeight() const { return window_y2_ - window_y1_ + 1; }
  std::uint8_t* Cell(std::uint8_t x, std::uint8_t y);  // screen position
  // Writes count characters (char_of(i) the i-th) from the cursor on in the
  // current attribute, a row at a time; past the window's last column the
  // line ends, which may scroll the window.
  template <typename CharOf>
  void WriteCells(std::uint16_t count, CharOf char_of);
  void BlankRow(std::uint8_t window_row);
  void CopyRow(std::uint8_t from_window_row, std::uint8_t to_window_row);
  void ScrollUp();

  std::uint8_t* cells_;
  std::uint8_t normal_attribute_;
  std::uint8_t attribute_;
  std::uint8_t window_x1_ = 1, window_y1_ = 1, window_x2_ = kScreenColumns,
               window_y2_ = kScreenRows;
  std::uint8_t cursor_x_ = 1, cursor_y_ = 1;  // window-relative
  std::uint8_t cursor_start_ = 6, cursor_end_ = 7;
  std::uint32_t changes_ = 0;
};

}  // namespace zub
