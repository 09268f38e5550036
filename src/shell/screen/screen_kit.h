// The program's own drawing operations on top of the console.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "shell/state.h"

namespace zub {

// Waits until a key is available and reads one code.
std::uint8_t WaitForKey(ProgramState& s);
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

}  // namespace zub
