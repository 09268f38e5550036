#include "scan/directory_walk.h"

#include "kit/find_report.h"
#include "scan/scan_file.h"
#include "kit/dos_paths.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {
namespace {

constexpr std::uint8_t kAllEntries = 0x1F;  // read-only, hidden, system, label, directory
constexpr std::uint16_t kDirectoryErrorToneMs = 5;

bool IsFile(const SearchRecord& entry) {
  return (entry.attribute & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) == 0;
}

// A full path on the StatusRow, over what was there.
void ShowPathOnStatusRow(ProgramState& s, const PathString& text) {
  s.p.console.SetBackground(color::kLightGray);
  s.p.console.MoveCursor(7, 21);
  s.p.console.WriteBlanks(64);
  s.p.console.MoveCursor(7, 21);
  s.p.console.WriteText(StatusRowText(text));
  s.p.console.SetBackground(color::kCyan);
}

// The directory entry the walk is at, in full form, on the StatusRow. The
// walks call the helpers here at every level; kept out of line, their
// strings stay out of the walks' frames.
[[gnu::noinline]] void ShowDirectoryOnStatusRow(ProgramState& s, const NameString& name) {
  ShowPathOnStatusRow(s, DirectoryText(s).Append(name));
}

// The journal keeps the directory (before the message waits for a key)
// among what the run did not scan.
[[gnu::noinline]] void ReportDirectoryOpenError(ProgramState& s, const NameString& name) {
  constexpr const char* kMessage = "  directory open error  ";
  SoundFindSweep(s, kDirectoryErrorToneMs);
  const PathString directory = DirectoryText(s).Append(name);
  ShowPathOnStatusRow(s, directory);
  s.p.journal.NotScanned(directory, kMessage);
  ShowMessage(s, kMessage);
  s.p.console.MoveCursor(28, 23);
  s.p.console.WriteBlanks(20);
}

std::uint16_t Percent(std::uint32_t scanned, std::uint32_t total) {
  return static_cast<std::uint16_t>((200 * scanned + total) / (2 * total));
}

}  // namespace

void CountTree(ProgramState& s, const PString& pattern) {
  SearchRecord entry;
  for (DosReply r = s.p.dos.FindFirst(pattern, kAllEntries, entry); !r.carry;
       r = s.p.dos.FindNext(entry)) {
    if (IsFile(entry)) s.files_total = static_cast<std::int16_t>(s.files_total + 1);
    if (!IsSubdirectory(entry)) continue;
    const NameString name(entry.name);
    ShowDirectoryOnStatusRow(s, name);
    if (!EnterSubdirectory(s, name)) continue;
    CountTree(s, pattern);
    ChangeToParentDirectory(s);
  }
}

void ScanTree(ProgramState& s, const PString& pattern) {
  SearchRecord entry;
  for (DosReply r = s.p.dos.FindFirst(pattern, kAllEntries, entry); !r.carry;
       r = s.p.dos.FindNext(entry)) {
    const NameString name(entry.name);
    if (IsFile(entry)) {
      ScanFile(s, name, entry.size);
      s.files_scanned = static_cast<std::int16_t>(s.files_scanned + 1);
      ShowProgress(s);
    }
    if (s.abort_request) return;
    if (!IsSubdirectory(entry)) continue;
    if (!EnterSubdirectory(s, name)) {
      ReportDirectoryOpenError(s, name);
      continue;
    }
    ScanTree(s, pattern);
    ChangeToParentDirectory(s);
  }
}

// Percentage and bar of FilesScanned out of FilesTotal, in whole numbers:
// the percentage is rounded (halves up), the bar has one cell per started
// two per cent, as the exact quotient gives them. The 16-bit counters are
// taken as unsigned, so that they stay right up to 65,535 files; past that
// they wrap and the row starts again from 0. When the tree grew between the
// two walks (more files scanned than counted, or none counted at all) the
// row stays at 100 % and the full bar: it never divides by 0 and never
// indexes past the last of the 51 bar strings.
[[gnu::noinline]] void ShowProgress(ProgramState& s) {
  const std::uint32_t scanned = static_cast<std::uint16_t>(s.files_scanned);
  const std::uint32_t total = static_cast<std::uint16_t>(s.files_total);
  const bool beyond_count = scanned >= total;
  const std::uint16_t percent = beyond_count ? 100 : Percent(scanned, total);
  const std::uint32_t bar = beyond_count ? 50 : 50 * scanned / total;

  BasicPString<4> number = DecimalText(static_cast<std::int16_t>(percent));
  while (number.Length() < 3) number.Insert(" ", 0);
  s.p.console.SetBackground(color::kCyan);
  s.p.console.MoveCursor(10, 5);
  s.p.console.WriteText(number.Append('%'));
  s.p.console.LineEnd();
  s.p.console.MoveCursor(15, 5);
  s.p.console.WriteText(s.progress_bar_table[bar]);
  s.p.console.LineEnd();
}

}  // namespace zub
