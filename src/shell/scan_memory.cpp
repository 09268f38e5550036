/*
 * Checks memory for viruses at start-up, before the main screen is drawn. ScanMemory shows a
 * waiting box, runs the direct tests for resident viruses and then the signature search. A
 * signature found leads to a full-screen report that ends the program, so the caller goes on only
 * when nothing was found.
 */
#include "shell/scan_memory.h"

#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"
#include "kit/find_report.h"
#include "shell/fixed_screens.h"
#include "shell/integrity.h"
#include "sysareas/resident_search.h"
#include "sysareas/memory_signatures.h"

namespace zub {

namespace {

constexpr std::uint16_t kMemoryFindToneMs = 50;
// The entry whose virus leaves the hard disk's directory in need of repair.
constexpr std::int16_t kDirectoryDamagingEntry = 12;

// Said after the first two lines for that entry, line by line.
constexpr const char* kDirectoryRepairAdvice[] = {
    "read following and do it carefull",
    "",
    "[1]  backup important data from hard disk to floppy now.",
    "",
    "[2]  boot the computer by uninfected floppy disk.",
    "",
    "[3]  fix the hard disk directory error by dos SCANDISK",
    "         give following command in command prompt",
    "",
    "           SCANDISK C:/AUTOFIX/NOSAVE",
    "",
    "[4]  Run zub and cure hard disk and floppies",
};

void ShowScanningBox(ProgramState& s) {
  SetColors(s, color::kWhite, color::kCyan);
  s.p.console.ClearWindow();
  DrawTitle(s);
  IntegrityCheck(s);
  DrawShadowBox(s, 10, 28, 14, 52);
  SetColors(s, color::kBlinkingWhite, color::kLightGray);
  WriteTextAt(s, 34, 12, "scaning memory");
  s.p.console.LineEnd();
}

void WriteLine(ProgramState& s, const PString& text) {
  s.p.console.WriteText(text);
  s.p.console.LineEnd();
}

[[noreturn]] void ReportMemoryFind(ProgramState& s, std::int16_t entry) {
  SoundFindSweep(s, kMemoryFindToneMs);
  // The scanning box left light gray as the background, so cyan is set before the clear.
  s.p.console.SetBackground(color::kCyan);
  s.p.console.ClearWindow();
  s.p.console.SetTextColor(color::kBlinkingWhite);
  // The name goes to the top left corner and the sentence follows it on the same row, which is why
  // that text starts with a blank.
  WriteTextAt(s, 1, 1, MemorySignatureName(entry));
  s.p.console.SetTextColor(color::kWhite);
  WriteLine(s, " Virus signature found in memory. So boot with uninfected disk");
  WriteLine(s, " ");
  if (entry == kDirectoryDamagingEntry) {
    for (const char* line : kDirectoryRepairAdvice) WriteLine(s, line);
  }
  EndProgram(s);
}

}  // namespace

void ScanMemory(ProgramState& s) {
  ShowScanningBox(s);
  ProbeResidentViruses(s);
  // Entry 0 stands for no find; another number picks the name to show and, for 12, the repair
  // advice.
  if (const std::int16_t entry = SearchMemorySignatures(s); entry != 0) {
    ReportMemoryFind(s, entry);
  }
}

}  // namespace zub
