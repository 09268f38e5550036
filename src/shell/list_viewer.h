// The list viewer: ResultLog lines 1..found counter in the result frame,
// nine at a time, with a highlight moved by the arrow and page keys.
#pragma once

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// Returns on Enter or Esc with the highlighted line; its number goes to
// SelectedIndex. Leaves rows 8-18 and 23-24 cleared to cyan.
PString ViewList(ProgramState& s);

}  // namespace zub
