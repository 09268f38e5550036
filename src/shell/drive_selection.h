// Drive selection: a one-row bar of the drives present, chosen with the
// left and right arrows.
#pragma once

#include <cstdint>

#include "kit/state.h"

namespace zub {

// The bar holds at most this many drives (its shadow then ends at column
// 78); drives beyond the 23rd are not offered.
inline constexpr std::uint8_t kDriveBarCells = 23;

// Lets the user choose the SelectedDrive; makes it the current drive and
// its root the StartPath.
void SelectDrive(ProgramState& s);
// Cell i (1-based) of the bar in its normal and highlighted look.
void DrawDriveCell(ProgramState& s, std::uint8_t i);
void DrawDriveHighlight(ProgramState& s, std::uint8_t i);

}  // namespace zub
