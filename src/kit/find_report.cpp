/*
 * Builds a find's fixed-width line and passes it to the log, the journal and the live display,
 * with s.counters.found as the line number.
 */
#include "kit/find_report.h"

#include "kit/line_store.h"
#include "kit/screen/screen_kit.h"

namespace zub {
namespace {

constexpr std::uint8_t kNameColumn = 67;  // 0-based: column 68

}  // namespace

PString ResultLine(const PString& subject, const PString& virus_name) {
  PString line;
  // Padding first keeps kNameColumn inside the line: a 20-character subject makes 96 characters,
  // and the final cut drops the surplus.
  line.PadTo(kResultLineLength);
  line.Insert(subject, 0);
  line.Insert(virus_name, kNameColumn);
  line.Truncate(kResultLineLength);
  return line;
}

void LogFind(ProgramState& s, const PString& subject, const PString& virus_name) {
  if (s.counters.found < kResultLogLines) {
    s.counters.found = static_cast<std::int16_t>(s.counters.found + 1);
  }
  const PString line = ResultLine(subject, virus_name);
  WriteStoredLine(*s.result_log, s.counters.found, line);
  s.p.journal.ResultLine(line, subject);
  // Reads the line back from the log, so the write must come first.
  AddLiveResultLine(s, s.counters.found);
}

void SoundFindSweep(ProgramState& s, std::uint16_t step_ms) {
  for (std::uint16_t j = 245; j <= 350; ++j) {
    s.p.speaker.StartTone(static_cast<std::uint16_t>(2 * j));
    s.p.speaker.Pause(step_ms);
    s.p.speaker.StopTone();
  }
}

}  // namespace zub
