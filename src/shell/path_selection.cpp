/*
 * Walks the tree below the current directory and lets the user pick a start path from a drawing of
 * it. Two tables share line numbers: one holds the paths, the other the tree lines that ViewList
 * shows, so the chosen number leads back to a path. The walk recurses by changing the DOS current
 * directory: AddDirectory raises TreeDepth, and CollectBelow enters the directory, collects there,
 * then lowers the depth and returns to the parent.
 */
#include "shell/path_selection.h"

#include "kit/dos_paths.h"
#include "kit/line_store.h"
#include "shell/list_viewer.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

constexpr std::uint8_t kEveryEntry = 0x1F;      // read-only, hidden, system, label, directory
constexpr std::uint8_t kNoSystemEntries = 0xFA;  // the system attribute left out
constexpr std::int16_t kDeepestTracked = 64;

// Levels past 64 have no recorded flag and are drawn without a bar.
bool SiblingFollowsAt(const ProgramState& s, std::int16_t depth) {
  return depth <= kDeepestTracked && s.sibling_follows[depth];
}

// The drawing of a directory at TreeDepth with name: the bars of the open
// levels above it, its branch and its name.
LineString TreeLine(const ProgramState& s, const NameString& name, bool later) {
  LineString line;
  // Two columns for each level above: at depth 3, with a later sibling at level 1 only, that is a
  // bar and three blanks before the branch.
  for (std::int16_t depth = 1; depth < s.tree_depth; ++depth) {
    line.Append(SiblingFollowsAt(s, depth) ? glyph::kTreeBar : ' ').Append(' ');
  }
  line.Append(later ? glyph::kTreeBranch : glyph::kTreeLast).Append(glyph::kTreeDash).Append(name);
  return line.PadTo(kResultLineLength);
}

// CollectDirectories calls these at every level; kept out of line, their
// strings stay out of its frame.
[[gnu::noinline]] void AddDirectory(ProgramState& s, const NameString& name) {
  const PathString path = WithTrailingBackslash(FullCurrentDirectory(s)).Append(name);
  ShowOnStatusRow(s, path);
  s.counters.found = static_cast<std::int16_t>(s.counters.found + 1);
  // With the tables full, further directories overwrite the last line in both, and the walk goes
  // on.
  if (s.counters.found > kResultLogLines) s.counters.found = kResultLogLines;
  WriteStoredLine(*s.path_table, s.counters.found, LineString(path).PadTo(kResultLineLength));
  WriteStoredLine(*s.result_log, s.counters.found, LineString().PadTo(kResultLineLength));
  s.tree_depth = static_cast<std::int16_t>(s.tree_depth + 1);
  // Has to run before the directory is entered, since it searches the current one.
  const bool later = HasLaterSibling(s, name);
  if (s.tree_depth <= kDeepestTracked) s.sibling_follows[s.tree_depth] = later;
  WriteStoredLine(*s.result_log, s.counters.found, TreeLine(s, name, later));
}

// Below a directory that cannot be entered nothing is listed.
void CollectBelow(ProgramState& s, const NameString& name) {
  if (EnterSubdirectory(s, name)) {
    CollectDirectories(s);
    s.tree_depth = static_cast<std::int16_t>(s.tree_depth - 1);
    ChangeToParentDirectory(s);
    return;
  }
  // AddDirectory has already raised the depth, so it is lowered here too although nothing was
  // entered.
  s.tree_depth = static_cast<std::int16_t>(s.tree_depth - 1);
}

}  // namespace

void CollectDirectories(ProgramState& s) {
  SearchRecord entry;
  for (DosReply r = FindFirstEntry(s, kEveryEntry, entry); !r.carry;
       r = s.p.dos.FindNext(entry)) {
    if (!IsSubdirectory(entry)) continue;
    const NameString name(entry.name);
    AddDirectory(s, name);
    CollectBelow(s, name);
  }
}

// Later means later in the order in which DOS returns the entries, not by name, and files do not
// count. For directory A, a file and directory B, the answer is true for A and false for B.
bool HasLaterSibling(ProgramState& s, const NameString& name) {
  SearchRecord entry;
  bool seen = false;
  bool result = false;
  for (DosReply r = FindFirstEntry(s, kNoSystemEntries, entry); !r.carry;
       r = s.p.dos.FindNext(entry)) {
    if (NameString(entry.name) == name) {
      seen = true;
    } else if (seen && IsSubdirectory(entry)) {
      result = true;
    }
  }
  return result;
}

void SelectPath(ProgramState& s) {
  SetColors(s, color::kBlinkingWhite, color::kCyan);
  WriteTextAt(s, 33, 23, "reading directory");
  SetColors(s, color::kWhite, color::kLightGray);
  s.counters.found = 1;
  const PString root = FullCurrentDirectory(s).Truncate(kResultLineLength);
  WriteStoredLine(*s.result_log, 1, root);
  WriteStoredLine(*s.path_table, 1, root);
  CollectDirectories(s);
  SetColors(s, color::kWhite, color::kCyan);
  WriteBlanksAt(s, 1, 23, 70);
  // ViewList ends the same way on Esc as on Enter, so either key sets the start path.
  ViewList(s);
  s.start_path = ReadStoredLine(*s.path_table, s.selected_index).Truncate(kStartPathLength);
}

}  // namespace zub
