/*
 * Draws a one-row bar of drive letters, lets the arrow keys move a pair of marks along it, and
 * makes the marked letter the selected drive. The steps of SelectDrive depend on their order:
 * drawing the bar sets the colours in which ChooseCell redraws its cells, and erasing it sets
 * those of the drive indicator. Cells count from 1, the drive list and the stored drive number
 * from 0.
 */
#include "shell/drive_selection.h"

#include "shell/main_menu.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

constexpr std::uint8_t kBarRow = 9;
constexpr std::uint8_t kBarLeft = 5;

std::uint8_t BarCells(const ProgramState& s) {
  return s.drive_count < kDriveBarCells ? s.drive_count : kDriveBarCells;
}

// Column of the mark before the letter: cell 1 starts at column 7 with its letter at 8, where
// DrawBar put it after three blanks from column 5.
std::uint8_t CellColumn(std::uint8_t i) { return static_cast<std::uint8_t>(3 * i + 4); }

void DrawCell(ProgramState& s, std::uint8_t i, char before, char after) {
  s.p.console.MoveCursor(CellColumn(i), kBarRow);
  s.p.console.WriteChar(before);
  s.p.console.WriteChar(s.drives_present[i - 1]);
  s.p.console.WriteChar(after);
  s.p.console.LineEnd();
}

void DrawBar(ProgramState& s) {
  const std::uint8_t cells = BarCells(s);
  DrawShadowBox(s, kBarRow, kBarLeft, kBarRow, static_cast<std::uint8_t>(3 * cells + 8));
  SetColors(s, color::kWhite, color::kLightGray);
  WriteBlanksAt(s, kBarLeft, kBarRow, 3);
  for (std::uint8_t i = 0; i < cells; ++i) {
    s.p.console.WriteChar(s.drives_present[i]);
    s.p.console.WriteBlanks(2);
  }
  s.p.console.WriteBlanks(1);
}

// Removes the bar and its shadow (columns 5 to 3 x cells + 9).
void EraseBar(ProgramState& s) {
  SetColors(s, color::kWhite, color::kCyan);
  const std::uint16_t width = static_cast<std::uint16_t>(3 + 3 * BarCells(s) + 2);
  WriteBlanksAt(s, kBarLeft, kBarRow, width);
  WriteBlanksAt(s, kBarLeft, kBarRow + 1, width);
}

// Wraps at both ends: with 4 cells, left from 1 gives 4 and right from 4 gives 1. Other keys keep
// the cell.
std::uint8_t Moved(const ProgramState& s, std::uint8_t cell, std::uint8_t code) {
  const std::uint8_t cells = BarCells(s);
  if (code == key::kLeft) return cell == 1 ? cells : static_cast<std::uint8_t>(cell - 1);
  if (code == key::kRight) return cell == cells ? 1 : static_cast<std::uint8_t>(cell + 1);
  return cell;
}

std::uint8_t ChooseCell(ProgramState& s) {
  std::uint8_t current = 1;
  DrawDriveHighlight(s, current);
  for (std::uint8_t code = 0; code != key::kEnter;) {
    code = WaitForCommandKey(s);
    if (code != key::kEnter) {
      const std::uint8_t previous = current;
      current = Moved(s, current, code);
      // The old cell goes first, so that a key which does not move leaves the marks in place.
      DrawDriveCell(s, previous);
      DrawDriveHighlight(s, current);
    }
    SoundClick(s);
  }
  return current;
}

}  // namespace

void DrawDriveCell(ProgramState& s, std::uint8_t i) { DrawCell(s, i, ' ', ' '); }

void DrawDriveHighlight(ProgramState& s, std::uint8_t i) {
  DrawCell(s, i, glyph::kMarkRight, glyph::kMarkLeft);
}

void SelectDrive(ProgramState& s) {
  DrawBar(s);
  const std::uint8_t cell = ChooseCell(s);
  // 'C' gives 2, the zero-based number that DOS takes to select a disk.
  s.selected_drive = static_cast<std::uint8_t>(s.drives_present[cell - 1] - 'A');
  EraseBar(s);
  s.drive_char = static_cast<char>('A' + s.selected_drive);
  WriteDriveIndicator(s);
  s.p.console.LineEnd();
  s.p.dos.SelectDisk(s.selected_drive);
  s.start_path = PString().Append(s.drive_char).Append(":\\");
  ShowOnStatusRow(s, s.start_path);
}

}  // namespace zub
