// What every find has in common: its result line in the ResultLog, the
// live display of that line and the tone sweep.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "kit/state.h"

namespace zub {

// 76 characters: the subject from column 1 (cut at 67), the virus name
// from column 68, the rest cut at 76.
PString ResultLine(const PString& subject, const PString& virus_name);
// Counts the find (held at 851 lines; the last line is then overwritten),
// stores its line, hands it to the run journal and shows it live.
void LogFind(ProgramState& s, const PString& subject, const PString& virus_name);
// 106 tones from 490 Hz to 700 Hz in 2 Hz steps of step_ms each.
void SoundFindSweep(ProgramState& s, std::uint16_t step_ms);

}  // namespace zub
