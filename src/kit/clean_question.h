// The question of ASK & CLEAN, asked for every find, in files and in the
// boot area alike.
#pragma once

#include "kit/state.h"

namespace zub {

// Writes "May I clean it? (Y/N)" at column 30, row 23, then waits for keys,
// each kept in LastKey, until Y or N (either case); every other key is
// ignored. True for Y. The question stays on the screen.
bool AskMayIClean(ProgramState& s);
// Erases the question: 21 blanks at column 30, row 23.
void EraseCleanQuestion(ProgramState& s);

}  // namespace zub
