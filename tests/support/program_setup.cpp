/*
 * Fills in a program state by asking the machine's DOS for memory and drives, so that a single
 * procedure can run on it.
 */
#include "support/program_setup.h"

#include <algorithm>
#include <vector>

#include "kit/line_store.h"

namespace zub::test {

void PrepareProgramState(ProgramState& s) {
  s.result_log = s.p.dos.AllocateBlock(kLineBlockBytes);
  s.path_table = s.p.dos.AllocateBlock(kLineBlockBytes);
  std::vector<char> letters;
  // A drive is present when selecting it makes it current. The probing moves the current drive, so
  // the first one found is selected again afterwards.
  for (std::uint8_t d = 0; d < 26; ++d) {
    s.p.dos.SelectDisk(d);
    if (s.p.dos.CurrentDrive() == d) letters.push_back(static_cast<char>('A' + d));
  }
  s.p.dos.SelectDisk(static_cast<std::uint8_t>(letters.front() - 'A'));
  s.drive_count = static_cast<std::uint8_t>(letters.size());
  std::copy(letters.begin(), letters.end(), s.drives_present);
  s.start_drive = s.selected_drive = s.p.dos.CurrentDrive();
  s.drive_char = static_cast<char>('A' + s.selected_drive);
  s.start_path = PString().Append(s.drive_char).Append(":\\");
  s.start_directory = s.start_path;
  PString bar;
  // Entry i gets i + 1 filled cells, while the empty bar grows to the table's length.
  for (auto& entry : s.progress_bar_table) {
    s.empty_progress_bar.Append('\xB0');
    bar.Append('\xB1');
    entry = bar;
  }
}

}  // namespace zub::test
