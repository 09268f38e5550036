/*
 * Draws a column of buttons, moves the highlight with the up and down arrows, and on Enter stores
 * the item and shows it pressed. MainMenu runs the loop and builds the texts; the drawing
 * functions paint the text they are given on the item's row. A button's normal look must come
 * first, as it paints the shadow that the highlight leaves standing and the pressed look wipes
 * out.
 */
#include "shell/main_menu.h"

#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

constexpr const char* kMenuLabels[kMenuItems] = {
    " SELECT DRIVE ", " SELECT PATH  ", "     SCAN     ", " ASK & CLEAN  ",
    "    CLEAN     ", "     LIST     ", "     EXIT     ",
};

constexpr std::uint8_t kButtonColumn = 33;
constexpr std::uint8_t kButtonWidth = 16;
constexpr std::uint16_t kConfirmHz = 750;
constexpr std::uint16_t kToneMs = 50;

// Items 1 to 7 fall on rows 7 to 19 in steps of two; the row between holds the shadow.
std::uint8_t ButtonRow(std::uint16_t item) { return static_cast<std::uint8_t>(2 * item + 5); }

PString Label(std::uint16_t item) { return kMenuLabels[item - 1]; }

// One character on each side turns a 14-character label into the 16 of a button, so normal and
// highlighted texts cover each other exactly.
PString Framed(char before, std::uint16_t item, char after) {
  PString text;
  return text.Append(before).Append(Label(item)).Append(after);
}

PString ButtonText(std::uint16_t item) { return Framed(' ', item, ' '); }
PString HighlightText(std::uint16_t item) {
  return Framed(glyph::kMarkRight, item, glyph::kMarkLeft);
}

// The item is unsigned: up from 1 gives 0, which becomes 7, and down from 7 gives 8, which becomes
// 1.
std::uint16_t Wrapped(std::uint16_t item) {
  if (item == 0) return kMenuItems;
  if (item > kMenuItems) return 1;
  return item;
}

std::uint16_t Moved(std::uint16_t item, std::uint8_t code) {
  if (code == key::kUp) return Wrapped(static_cast<std::uint16_t>(item - 1));
  if (code == key::kDown) return Wrapped(static_cast<std::uint16_t>(item + 1));
  return item;
}

}  // namespace

void WriteDriveIndicator(ProgramState& s) {
  s.p.console.MoveCursor(51, 11);
  s.p.console.WriteChar(s.drive_char);
  s.p.console.WriteChar(':');
}

void DrawMenuButton(ProgramState& s, std::uint16_t item, const PString& text) {
  const std::uint8_t row = ButtonRow(item);
  SetColors(s, color::kWhite, color::kLightGray);
  WriteTextAt(s, kButtonColumn, row, text);
  SetColors(s, color::kBlack, color::kCyan);
  // The shadow lies one column right and one row down: half blocks at columns 34 to 49 below the
  // face and one at column 49 beside it.
  s.p.console.MoveCursor(kButtonColumn + 1, static_cast<std::uint8_t>(row + 1));
  for (std::uint8_t i = 0; i < kButtonWidth; ++i) s.p.console.WriteChar(glyph::kUpperHalf);
  s.p.console.MoveCursor(kButtonColumn + kButtonWidth, row);
  s.p.console.WriteChar(glyph::kLowerHalf);
  s.p.console.SetTextColor(color::kWhite);
}

void DrawMenuHighlight(ProgramState& s, std::uint16_t item, const PString& text) {
  SetColors(s, color::kBlack, color::kLightGray);
  WriteTextAt(s, kButtonColumn, ButtonRow(item), text);
  SetColors(s, color::kWhite, color::kCyan);
}

void DrawMenuPressed(ProgramState& s, std::uint16_t item, const PString& text) {
  const std::uint8_t row = ButtonRow(item);
  // This blank takes the colours in force on entry, here the cyan background that
  // DrawMenuHighlight leaves. The face then moves from columns 33-48 to 34-49, over the place of
  // the shadow.
  WriteBlanksAt(s, kButtonColumn, row, 1);
  SetColors(s, color::kBlack, color::kCyan);
  WriteBlanksAt(s, kButtonColumn + 1, static_cast<std::uint8_t>(row + 1), kButtonWidth);
  WriteBlanksAt(s, kButtonColumn + kButtonWidth, row, 1);
  SetColors(s, color::kBlack, color::kLightGray);
  WriteTextAt(s, kButtonColumn + 1, row, text);
  SetColors(s, color::kLightGray, color::kCyan);
}

void MainMenu(ProgramState& s) {
  SetColors(s, color::kWhite, color::kLightGray);
  DrawMenuButton(s, 1, ButtonText(1));
  SetColors(s, color::kWhite, color::kCyan);
  WriteDriveIndicator(s);
  for (std::uint16_t item = 2; item <= kMenuItems; ++item) DrawMenuButton(s, item, ButtonText(item));
  std::uint16_t current = 1;
  DrawMenuHighlight(s, current, HighlightText(current));
  for (std::uint8_t code = 0; code != key::kEnter;) {
    code = WaitForCommandKey(s);
    if (code != key::kEnter) {
      const std::uint16_t previous = current;
      current = Moved(current, code);
      // Normal look first, so a key that does not move ends with the item highlighted again.
      DrawMenuButton(s, previous, ButtonText(previous));
      DrawMenuHighlight(s, current, HighlightText(current));
    }
    SoundClick(s);
  }
  SoundTone(s, kConfirmHz, kToneMs);
  s.menu_choice = current;
  DrawMenuPressed(s, current, ButtonText(current));
}

}  // namespace zub
