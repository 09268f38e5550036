// The program's own drawing operations on top of the console.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// Key codes the screens act on.
namespace key {
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;
inline constexpr std::uint8_t kUp = 72;  // also the capital letter H
inline constexpr std::uint8_t kDown = 80;  // P
inline constexpr std::uint8_t kLeft = 75;  // K
inline constexpr std::uint8_t kRight = 77;  // M
inline constexpr std::uint8_t kPageUp = 73;  // I
inline constexpr std::uint8_t kPageDown = 81;  // Q
}  // namespace key

// Waits until a key is available and reads one code.
std::uint8_t WaitForKey(ProgramState& s);
// Waits for a key; for an extended key the scan code that follows the 0.
std::uint8_t WaitForCommandKey(ProgramState& s);
// A tone of hz for ms milliseconds, then silence.
void SoundTone(ProgramState& s, std::uint16_t hz, std::uint16_t ms);
// The click of the main menu and the drive bar after every key.
void SoundClick(ProgramState& s);

void SetColors(ProgramState& s, std::uint8_t text, std::uint8_t background);
// Moves the cursor to x,y of the active window and writes text there.
void WriteTextAt(ProgramState& s, std::uint8_t x, std::uint8_t y, const PString& text);
void WriteBlanksAt(ProgramState& s, std::uint8_t x, std::uint8_t y, std::uint16_t count);
// The ResultWindow (columns 2-79, rows 9-17) as the active window.
void SelectResultWindow(ProgramState& s);
// The whole screen as the active window.
void SelectWholeScreen(ProgramState& s);
// Rows top..bottom over the full width cleared to cyan, then the whole
// screen as the window again.
void ClearRowsToCyan(ProgramState& s, std::uint8_t top, std::uint8_t bottom);

// The columns of the StatusRow's box a text may take: 7 to 74.
inline constexpr std::uint8_t kStatusRowWidth = 68;
// text as the StatusRow shows it in width columns: whole when it fits,
// else "..." and its last part, so that nothing is written past the box.
PathString StatusRowText(const PathString& text, std::uint8_t width = kStatusRowWidth);

// White on light gray: the StatusRow blanked (columns 7-70), then text
// from column 7 as StatusRowText gives it.
void ShowOnStatusRow(ProgramState& s, const PathString& text);

// The StatusRow (columns 7-74) and the middle of the MessageRow (columns
// 30-64) blanked, then the cursor at the StatusRow's start on light gray:
// where a scan writes the subject it is at.
void BlankStatusAndMessageRows(ProgramState& s);

// Rising tone sequence, the text centred on row 23, one key into LastKey.
void ShowMessage(ProgramState& s, const PString& text);
void DrawDoubleFrame(ProgramState& s, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                     std::uint8_t right);
void DrawShadowBox(ProgramState& s, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                   std::uint8_t right);
// Shows ResultLog line n in the ResultWindow while a run goes on.
void AddLiveResultLine(ProgramState& s, std::int16_t n);
void HideCursor(ProgramState& s);
[[noreturn]] void EndProgram(ProgramState& s);
// Clears the screen, writes text in white and ends the line, then ends the
// program at once with exit code 0, the cursor shape left as it is.
[[noreturn]] void EndAtOnce(ProgramState& s, const PString& text);

}  // namespace zub
