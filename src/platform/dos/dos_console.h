// The console, keyboard and speaker of a real PC: the text console drawn in
// a copy of the screen that goes to the colour text memory at B800h after
// every operation (the rows of the active window only), with the BIOS
// cursor where the console's is, so that DOS writes on from there after
// the program; the keyboard
// through DOS standard input, the PC speaker through the timer and port
// 61h.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_console.h"

namespace zub {

class DosConsole final : public Console {
 public:
  DosConsole();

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

 private:
  // Copies rows first..last (screen rows from 1) to the text memory when
  // the copy changed since the last time.
  void Show(std::uint8_t first, std::uint8_t last);
  void ShowWindow() { Show(window_top_, window_bottom_); }
  void PlaceBiosCursor();

  std::uint8_t cells_[kScreenCellBytes];
  TextConsole text_;
  std::uint32_t shown_changes_ = 0;
  std::uint8_t window_top_ = 1;
  std::uint8_t window_bottom_ = kScreenRows;
};

class DosKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;
};

class DosSpeaker final : public Speaker {
 public:
  void StartTone(std::uint16_t hz) override;
  void StopTone() override;
  void Pause(std::uint16_t ms) override;
};

}  // namespace zub
