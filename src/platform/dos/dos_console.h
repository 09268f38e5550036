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
#include "platform/dos.h"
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

  // Counts every operation: between two of its looks at the keyboard that
  // are not a wait for a key, the program has drawn something.
  std::uint32_t Changes() const { return text_.Changes(); }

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

// Keys from DOS standard input. From the console, a key typed ahead is
// there for any look at the keyboard, the scan's Esc poll included. From a
// file or another device (ZUB < KEYS.BIN), keys are handed over as the
// host's key script does: only while the program waits for one, that is
// when it looks again with nothing drawn in between, so that the scan's
// Esc poll never eats the next screen's key; and once a file is used up,
// the next wait ends the program with exit code 3.
class DosKeyboard final : public Keyboard {
 public:
  DosKeyboard(const DosConsole& console, Dos& dos);
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;

 private:
  enum class Input : std::uint8_t { kConsole, kFile, kDevice };
  static Input StandardInput();
  bool KeyHandedOver();

  const DosConsole& console_;
  Dos& dos_;
  Input input_;
  std::uint32_t changes_at_last_look_;
};

class DosSpeaker final : public Speaker {
 public:
  void StartTone(std::uint16_t hz) override;
  void StopTone() override;
  void Pause(std::uint16_t ms) override;
};

}  // namespace zub
