/*
 * Draws the program's screens through the console, and reads keys and sounds tones for them.
 * Coordinates count from the corner of the active window, which all calls share. ShowMessage,
 * ClearRowsToCyan and AddLiveResultLine narrow that window for their work and end with the whole
 * screen selected, whereas SelectResultWindow leaves its window active. Colours stay as the last
 * call set them.
 */
#include "kit/screen/screen_kit.h"

#include "kit/line_store.h"
#include "kit/screen/colors.h"

namespace zub {

namespace {

constexpr std::uint8_t kMessageRow = 23;
constexpr std::uint8_t kResultWindowLeft = 2;
constexpr std::uint8_t kResultWindowTop = 9;
constexpr std::uint8_t kResultWindowRight = 79;
constexpr std::uint8_t kResultWindowBottom = 17;
constexpr std::int16_t kResultWindowRows = 9;

constexpr std::uint8_t kHiddenCursorLine = 0x20;
constexpr std::uint16_t kBiosDataSegment = 0x0040;
constexpr std::uint16_t kCrtPortLowByte = 0x0063;
// The port's low byte is D4h on colour adapters (bit 6 set) and B4h on monochrome ones (bit 6
// clear).
constexpr std::uint8_t kColourAdapterBit = 0x40;

void PutChar(ProgramState& s, std::uint8_t x, std::uint8_t y, char c) {
  s.p.console.MoveCursor(x, y);
  s.p.console.WriteChar(c);
}

// Rising from 312 Hz to 7,566 Hz, each step answered by a low tone.
void PlayMessageTones(ProgramState& s) {
  // 94 steps of 22 ms, about two seconds in all; the low tone is a thirteenth of the high one, 24
  // Hz against 312 Hz at the start.
  for (std::uint16_t i = 4; i <= 97; ++i) {
    s.p.speaker.StartTone(static_cast<std::uint16_t>(i * 78));
    s.p.speaker.Pause(12);
    s.p.speaker.StartTone(static_cast<std::uint16_t>(i * 6));
    s.p.speaker.Pause(10);
  }
  s.p.speaker.StopTone();
}

}  // namespace

std::uint8_t WaitForKey(ProgramState& s) {
  while (!s.p.keyboard.KeyWaiting()) {
  }
  return s.p.keyboard.ReadKey();
}

std::uint8_t WaitForCommandKey(ProgramState& s) {
  std::uint8_t code = WaitForKey(s);
  // Without the second read the scan code would stay queued and be taken for the next key.
  return code == 0 ? WaitForKey(s) : code;
}

void SoundTone(ProgramState& s, std::uint16_t hz, std::uint16_t ms) {
  s.p.speaker.StartTone(hz);
  s.p.speaker.Pause(ms);
  s.p.speaker.StopTone();
}

void SoundClick(ProgramState& s) { SoundTone(s, 180, 50); }

void SetColors(ProgramState& s, std::uint8_t text, std::uint8_t background) {
  s.p.console.SetTextColor(text);
  s.p.console.SetBackground(background);
}

void WriteTextAt(ProgramState& s, std::uint8_t x, std::uint8_t y, const PString& text) {
  s.p.console.MoveCursor(x, y);
  s.p.console.WriteText(text);
}

void WriteBlanksAt(ProgramState& s, std::uint8_t x, std::uint8_t y, std::uint16_t count) {
  s.p.console.MoveCursor(x, y);
  s.p.console.WriteBlanks(count);
}

void SelectResultWindow(ProgramState& s) {
  s.p.console.SetWindow(kResultWindowLeft, kResultWindowTop, kResultWindowRight,
                        kResultWindowBottom);
}

void SelectWholeScreen(ProgramState& s) { s.p.console.SetWindow(1, 1, 80, 25); }

void ClearRowsToCyan(ProgramState& s, std::uint8_t top, std::uint8_t bottom) {
  s.p.console.SetWindow(1, top, 80, bottom);
  s.p.console.SetBackground(color::kCyan);
  s.p.console.ClearWindow();
  SelectWholeScreen(s);
}

PathString StatusRowText(const PathString& text, std::uint8_t width) {
  if (text.Length() <= width) return text;
  PathString shown("...");
  // The dots count towards width: of 80 characters in 68 columns the first 15 are skipped and the
  // last 65 follow the dots.
  for (auto i = static_cast<std::uint8_t>(text.Length() - width + shown.Length());
       i < text.Length(); ++i) {
    shown.Append(text[i]);
  }
  return shown;
}

void ShowOnStatusRow(ProgramState& s, const PathString& text) {
  SetColors(s, color::kWhite, color::kLightGray);
  WriteBlanksAt(s, 7, 21, 64);
  WriteTextAt(s, 7, 21, StatusRowText(text));
}

void BlankStatusAndMessageRows(ProgramState& s) {
  Console& console = s.p.console;
  console.SetBackground(color::kLightGray);
  console.MoveCursor(7, 21);
  console.WriteBlanks(68);
  console.LineEnd();
  console.SetBackground(color::kCyan);
  console.MoveCursor(30, 23);
  console.WriteBlanks(35);
  console.LineEnd();
  // Must come last: the steps above leave the cursor off the StatusRow and the background cyan.
  console.SetBackground(color::kLightGray);
  console.MoveCursor(7, 21);
}

void ShowMessage(ProgramState& s, const PString& text) {
  PlayMessageTones(s);
  // Row 1 of this window is screen row 23 and its column 1 is screen column 2, so a 20-character
  // text starts at window column 30, screen column 31.
  s.p.console.SetWindow(2, kMessageRow, 79, kMessageRow);
  SetColors(s, color::kWhite, color::kLightGray);
  s.p.console.ClearWindow();
  // Texts of 78 characters or more have no valid centre; they start at the
  // window's first column, where the cursor stands.
  WriteTextAt(s, static_cast<std::uint8_t>((80 - text.Length()) / 2), 1, text);
  s.last_key = static_cast<char>(WaitForKey(s));
  // Runs only after the key, so the message stays until it is answered.
  ClearRowsToCyan(s, kMessageRow, 24);
}

void DrawDoubleFrame(ProgramState& s, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                     std::uint8_t right) {
  // Both loops leave out the corners, which get their own characters at the end. The parameters
  // run top, left, bottom, right, while PutChar takes the column first.
  for (std::uint8_t y = static_cast<std::uint8_t>(top + 1); y < bottom; ++y) {
    PutChar(s, left, y, glyph::kFrameSide);
    PutChar(s, right, y, glyph::kFrameSide);
  }
  for (std::uint8_t x = static_cast<std::uint8_t>(left + 1); x < right; ++x) {
    PutChar(s, x, top, glyph::kFrameLine);
    PutChar(s, x, bottom, glyph::kFrameLine);
  }
  PutChar(s, left, top, glyph::kFrameTopLeft);
  PutChar(s, left, bottom, glyph::kFrameBottomLeft);
  PutChar(s, right, top, glyph::kFrameTopRight);
  PutChar(s, right, bottom, glyph::kFrameBottomRight);
}

void DrawShadowBox(ProgramState& s, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                   std::uint8_t right) {
  s.p.console.SetBackground(color::kLightGray);
  for (std::uint8_t y = top; y <= bottom; ++y) {
    for (std::uint8_t x = left; x <= right; ++x) PutChar(s, x, y, ' ');
  }
  SetColors(s, color::kBlack, color::kCyan);
  // The shadow lies outside the given box: one ending at column 60, row 15 also writes column 61
  // and row 16, so that space must be free.
  const std::uint8_t shadow_column = static_cast<std::uint8_t>(right + 1);
  for (std::uint8_t x = static_cast<std::uint8_t>(left + 1); x <= shadow_column; ++x) {
    PutChar(s, x, static_cast<std::uint8_t>(bottom + 1), glyph::kUpperHalf);
  }
  for (std::uint8_t y = static_cast<std::uint8_t>(top + 1); y <= bottom; ++y) {
    PutChar(s, shadow_column, y, glyph::kFullBlock);
  }
  PutChar(s, shadow_column, top, glyph::kLowerHalf);
}

void AddLiveResultLine(ProgramState& s, std::int16_t n) {
  SelectResultWindow(s);
  SetColors(s, color::kWhite, color::kLightGray);
  s.result_window_row = static_cast<std::int16_t>(s.result_window_row + 1);
  // Once the window is full the row stays at 9: for the tenth line it rises to 10 and is set back,
  // and deleting the top line moves the others up and frees row 9.
  if (s.result_window_row > kResultWindowRows) {
    s.result_window_row = kResultWindowRows;
    s.p.console.MoveCursor(1, 1);
    s.p.console.DeleteLine();
  }
  WriteTextAt(s, 1, static_cast<std::uint8_t>(s.result_window_row),
              ReadStoredLine(*s.result_log, n));
  SelectWholeScreen(s);
}

void HideCursor(ProgramState& s) {
  s.p.console.SetCursorShape(kHiddenCursorLine, kHiddenCursorLine);
}

void EndProgram(ProgramState& s) {
  const bool colour_adapter =
      (s.p.memory.ReadByte(kBiosDataSegment, kCrtPortLowByte) & kColourAdapterBit) != 0;
  if (colour_adapter) {
    s.p.console.SetCursorShape(6, 7);
  } else {
    s.p.console.SetCursorShape(12, 13);
  }
  // Terminate never comes back; the loop says so to the compiler, which
  // does not see the promise through the virtual call.
  for (;;) s.p.dos.Terminate(0);
}

void EndAtOnce(ProgramState& s, const PString& text) {
  s.p.console.ClearWindow();
  s.p.console.SetTextColor(color::kWhite);
  s.p.console.WriteText(text);
  s.p.console.LineEnd();
  for (;;) s.p.dos.Terminate(0);
}

}  // namespace zub
