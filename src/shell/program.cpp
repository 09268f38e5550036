/*
 * Runs the scanner from start-up to exit: screen and memory are prepared, then a loop shows the
 * main menu and carries out the choice until EXIT is picked. What the steps hand each other lies
 * in one ProgramState: the menu sets the choice, the drive and path selections set the StartPath,
 * and a scan run starts from it. A run counts the files first, then scans the boot sector and the
 * directory tree, and ends with the summary and the result list. Start-up tests memory before the
 * main screen appears, because a find there ends the program.
 */
#include "shell/program.h"

#include "scan/directory_walk.h"
#include "shell/branding.h"
#include "kit/dos_paths.h"
#include "shell/drive_selection.h"
#include "shell/fixed_screens.h"
#include "shell/integrity.h"
#include "kit/line_store.h"
#include "shell/list_viewer.h"
#include "shell/main_menu.h"
#include "shell/path_selection.h"
#include "shell/scan_memory.h"
#include "sysareas/boot_scan.h"
#include "sysareas/sector_access.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {

namespace {

// Two line blocks of 65,527 bytes, 131,054 together, and 1,000 bytes to spare.
constexpr std::uint32_t kRequiredMemory = 2u * kLineBlockBytes + 1000u;  // 132,054 bytes
constexpr std::uint8_t kDriveLetters = 26;
constexpr std::uint8_t kProgressCells = 51;
constexpr std::uint8_t kDisketteCountBits = 0xC0;  // equipment list: diskette drives - 1

// Asks for one free block that could hold both line blocks at once, so it must run before
// AllocateLineBlocks takes them.
void EnsureEnoughMemory(ProgramState& s) {
  if (s.p.dos.LargestFreeBlock() >= kRequiredMemory) return;
  s.p.console.ClearWindow();
  s.p.console.WriteText("REQUIRE MORE MEMORY");
  EndProgram(s);
}

void AllocateLineBlocks(ProgramState& s) {
  s.result_log = s.p.dos.AllocateBlock(kLineBlockBytes);
  s.path_table = s.p.dos.AllocateBlock(kLineBlockBytes);
}

// DOS keeps the selected drive only when it exists. With one diskette drive
// DOS answers for B: as a second name of A:, so B: is then left out.
void EnumerateDrives(ProgramState& s) {
  const std::uint8_t remembered = s.p.dos.CurrentDrive();
  bool present[kDriveLetters] = {};
  // Selecting a drive and asking which one is current is the test itself: if D: is missing,
  // another drive stays current and present[3] remains false. The loop moves the current drive
  // about, so the remembered one has to be selected again afterwards.
  for (std::uint8_t d = 0; d < kDriveLetters; ++d) {
    s.p.dos.SelectDisk(d);
    present[d] = s.p.dos.CurrentDrive() == d;
  }
  if ((s.p.bios.EquipmentList() & kDisketteCountBits) == 0) present[1] = false;
  s.p.dos.SelectDisk(remembered);
  s.drive_count = 0;
  for (std::uint8_t d = 0; d < kDriveLetters; ++d) {
    // Packed in letter order without gaps: A: and C: alone give 'A', 'C' and a drive_count of 2.
    if (present[d]) s.drives_present[s.drive_count++] = static_cast<char>('A' + d);
  }
}

// Entry i holds i + 1 filled cells, from one in entry 0 to 51 in entry 50. The full length equals
// the width of the box at columns 15 to 65.
void BuildProgressBars(ProgramState& s) {
  s.empty_progress_bar = PString();
  PString bar;
  for (std::uint8_t i = 0; i < kProgressCells; ++i) {
    s.empty_progress_bar.Append(glyph::kLightShade);
    bar.Append(glyph::kMediumShade);
    s.progress_bar_table[i] = bar;
  }
}

void ShowEmptyProgressBar(ProgramState& s) {
  SetColors(s, color::kLightGray, color::kCyan);
  WriteTextAt(s, 15, 5, s.empty_progress_bar);
}

void DrawMainScreen(ProgramState& s) {
  SetColors(s, color::kWhite, color::kCyan);
  s.p.console.ClearWindow();
  DrawTitle(s);
  DrawShadowBox(s, 1, 40, 3, 78);
  BuildProgressBars(s);
  DrawShadowBox(s, 5, 15, 5, 65);
  ShowEmptyProgressBar(s);
  SetColors(s, color::kWhite, color::kLightGray);
  DrawShadowBox(s, 21, 6, 21, 74);
  IntegrityCheck(s);
  SetColors(s, color::kYellow, color::kLightGray);
  // The box spans columns 40 to 78, which is 39 characters, the longest a distributor line may be.
  for (std::uint8_t i = 0; i < 3; ++i) {
    WriteTextAt(s, 40, static_cast<std::uint8_t>(1 + i), kBranding.distributor[i]);
    s.p.console.LineEnd();
  }
}

// Must come after the last DrawTitle of start-up, which sets drive A: itself and would overwrite
// the real one. The start drive and directory are kept apart from the selected drive and
// StartPath, so that ClosingScreen can return to them whatever the user chose.
void TakeStartDriveAndDirectory(ProgramState& s) {
  s.menu_choice = 0;
  s.start_drive = s.p.dos.CurrentDrive();
  s.selected_drive = s.start_drive;
  s.drive_char = static_cast<char>('A' + s.selected_drive);
  s.start_path = PString().Append(s.drive_char).Append(":\\");
  s.start_directory = FullCurrentDirectory(s);
}

void StartUp(ProgramState& s) {
  s.p.console.SetTextMode();
  s.p.dos.SetCtrlBreakCheck(false);
  EnsureEnoughMemory(s);
  AllocateLineBlocks(s);
  HideCursor(s);
  EnumerateDrives(s);
  DrawTitle(s);
  SetColors(s, color::kWhite, color::kCyan);
  IntegrityCheck(s);
  s.p.console.ClearWindow();
  ScanMemory(s);
  DrawMainScreen(s);
  TakeStartDriveAndDirectory(s);
}

// When the root cannot be entered the StartPath stays as it was, since SelectPath relies on the
// root being current and the depth being 0.
void ChooseStartPath(ProgramState& s) {
  if (s.p.dos.ChangeDirectory("\\").carry) {
    ShowMessage(s, "disk read error");
    return;
  }
  s.tree_depth = 0;
  SelectPath(s);
}

void CarryOutMenuChoice(ProgramState& s) {
  switch (s.menu_choice) {
    case menu::kSelectDrive: SelectDrive(s); break;
    case menu::kSelectPath: ChooseStartPath(s); break;
    case menu::kScan: RunScan(s, 'N'); break;
    case menu::kAskAndClean: RunScan(s, 'X'); break;
    case menu::kClean: RunScan(s, 'Y'); break;
    case menu::kList: ShowVirusList(s); break;
    // EXIT lands here too; the loop in RunProgram ends on it.
    default: break;
  }
}

// The drive of the StartPath and the StartPath itself, else the root of
// the current drive. False when neither can be entered.
bool EnterStartPath(ProgramState& s) {
  // The StartPath begins with its drive letter: 'C' gives drive number 2.
  s.p.dos.SelectDisk(static_cast<std::uint8_t>(s.start_path[0] - 'A'));
  if (!s.p.dos.ChangeDirectory(WithoutTrailingBlanks(s.start_path)).carry) return true;
  return !s.p.dos.ChangeDirectory("\\").carry;
}

void ResetRunCounters(ProgramState& s, char scan_mode) {
  s.scan_mode = scan_mode;
  s.counters = ScanCounters{};
  s.files_total = 0;
  s.files_scanned = 0;
}

void CountFiles(ProgramState& s) {
  s.p.console.SetTextColor(color::kWhite);
  WriteBlanksAt(s, 1, 23, 70);
  s.p.console.SetTextColor(color::kBlinkingWhite);
  WriteTextAt(s, 33, 23, "reading directory");
  s.p.console.SetTextColor(color::kWhite);
  CountTree(s, "*.*");
  SetColors(s, color::kWhite, color::kCyan);
  // Wipes exactly the 17 characters of "reading directory".
  WriteBlanksAt(s, 33, 23, 17);
  ShowEmptyProgressBar(s);
}

void DrawResultFrame(ProgramState& s) {
  SetColors(s, color::kWhite, color::kLightGray);
  DrawDoubleFrame(s, 8, 1, 18, 80);
  SelectResultWindow(s);
  s.p.console.ClearWindow();
  SelectWholeScreen(s);
}

// Only when the third drive is not C:; with A:, B:, C: the first hard disk
// is taken as absent.
void ProbeHardDisk(ProgramState& s) {
  s.hard_disk_present = false;
  if (s.drives_present[2] == 'C') return;
  s.hard_disk_present = ReadHardDiskSector(s, 1);
}

void ShowSummary(ProgramState& s) {
  BlankStatusAndMessageRows(s);
  SetColors(s, color::kWhite, color::kCyan);
  // Both labels are padded to 26 characters so that the two numbers start in column 51.
  WriteTextAt(s, 25, 23, "Number of virus found     ");
  s.p.console.WriteNumber(s.counters.found);
  WriteTextAt(s, 25, 24, "Number of virus removed   ");
  s.p.console.WriteNumber(s.counters.removed);
}

// The walk counts the file at which it saw Esc, which it did not scan.
void TellHowTheWalkEnded(ProgramState& s) {
  if (!s.abort_request) {
    s.p.journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
    return;
  }
  // With Esc seen at the eighth file, 7 is reported.
  const auto files = static_cast<std::uint16_t>(s.files_scanned - 1);
  s.p.journal.RunEnded(RunEnd::kEscape, files, nullptr);
}

// The start drive could not be read: the run ends before its walk.
void ReportUnreadableStartDrive(ProgramState& s) {
  const PString root = PString().Append(s.start_path[0]).Append(":\\");
  s.p.journal.NotScanned(root, "disk read error");
  s.p.journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
  ShowMessage(s, "disk read error");
}

void ShowResults(ProgramState& s) {
  if (s.counters.found == 0) {
    WriteStoredLine(*s.result_log, 1, "press Esc to continue");
    s.counters.found = 1;
  }
  ViewList(s);
}

}  // namespace

void RunScan(ProgramState& s, char scan_mode) {
  // The journal opens the run before the path is tried, so that an unreadable drive is still
  // recorded inside a run.
  s.p.journal.RunStarted(scan_mode, s.start_path);
  if (!EnterStartPath(s)) {
    ReportUnreadableStartDrive(s);
    return;
  }
  ResetRunCounters(s, scan_mode);
  CountFiles(s);
  DrawResultFrame(s);
  s.result_window_row = 0;
  ProbeHardDisk(s);
  ScanBootSector(s, s.selected_drive);
  // Cleared right before the walk, so that a request left from an earlier run does not count for
  // this one; TellHowTheWalkEnded reads it afterwards.
  s.abort_request = false;
  ScanTree(s, "*.*");
  ShowSummary(s);
  TellHowTheWalkEnded(s);
  ShowResults(s);
}

void RunProgram(ProgramState& s) {
  StartUp(s);
  do {
    MainMenu(s);
    CarryOutMenuChoice(s);
    ShowOnStatusRow(s, s.start_path);
  } while (s.menu_choice != menu::kExit);
  ClosingScreen(s);
  EndProgram(s);
}

void RunProgram(const Platform& platform) {
  ProgramState state(platform);
  RunProgram(state);
}

}  // namespace zub
