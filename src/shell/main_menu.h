// The main menu: seven buttons in the middle of the MainScreen.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

inline constexpr std::uint16_t kMenuItems = 7;

namespace menu {
inline constexpr std::uint16_t kSelectDrive = 1;
inline constexpr std::uint16_t kSelectPath = 2;
inline constexpr std::uint16_t kScan = 3;
inline constexpr std::uint16_t kAskAndClean = 4;
inline constexpr std::uint16_t kClean = 5;
inline constexpr std::uint16_t kList = 6;
inline constexpr std::uint16_t kExit = 7;
}  // namespace menu

// Shows the menu, lets the user choose and sets MenuChoice (1..7).
void MainMenu(ProgramState& s);

// DriveChar and ':' at column 51, row 11, in the current attribute.
void WriteDriveIndicator(ProgramState& s);

// One button (16-character text) in its normal, highlighted and pressed
// look, on row 2 x item + 5.
void DrawMenuButton(ProgramState& s, std::uint16_t item, const PString& text);
void DrawMenuHighlight(ProgramState& s, std::uint16_t item, const PString& text);
void DrawMenuPressed(ProgramState& s, std::uint16_t item, const PString& text);

}  // namespace zub
