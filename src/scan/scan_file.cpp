#include "scan/scan_file.h"

#include "clean/clean_file.h"
#include "kit/clean_question.h"
#include "kit/file_access.h"
#include "scan/file_signatures.h"
#include "kit/find_report.h"
#include "scan/signature_locate.h"
#include "kit/dos_paths.h"
#include "kit/screen/colors.h"
#include "kit/screen/screen_kit.h"

namespace zub {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint32_t kSmallestExamined = 400;
constexpr std::uint16_t kFindToneMs = 50;
// A cleaning that removed the virus scans the file again from entry 1; a
// removal that leaves a pattern matching again would do so without end, so
// a file is scanned afresh this many times at most, after which the entry
// loop goes on with the next entry.
constexpr std::int16_t kMostRestartsPerFile = 16;

// Entries whose removal deletes the file.
bool RemovalDeletesFile(std::int16_t entry) { return entry == 15 || entry == 18; }

bool IsSpecialEntry(std::int16_t entry) { return entry == 11 || entry == 17 || entry == 26; }

bool TriedInKind(std::int16_t entry, std::int16_t file_kind) {
  const std::uint8_t kind = FileSignatureKind(entry);
  if (kind == signature_kind::kExeOnly) return file_kind == kExeFile;
  if (kind == signature_kind::kComOnly) return file_kind == kComFile;
  return true;
}

// The file under examination.
struct OpenFile {
  NameString name;  // with the NUL that DOS needs
  std::uint16_t handle = 0;
  std::uint32_t size = 0;  // DOS sizes are unsigned
  std::int16_t kind = kComFile;
  std::int16_t restarts = 0;  // scans afresh after a cleaning
};

std::int32_t Locate(ProgramState& s, const OpenFile& f, std::int16_t entry) {
  return f.kind == kExeFile ? LocateExe(s, f.handle, entry) : LocateCom(s, f.handle, entry);
}

bool PatternAt(ProgramState& s, const OpenFile& f, std::int16_t entry, std::int32_t position) {
  if (position < 0 || static_cast<std::uint32_t>(position) > f.size) return false;
  const std::uint8_t length = FileSignatureLength(entry);
  for (std::uint8_t k = 1; k <= length; ++k) {
    std::uint8_t byte = 0;
    if (!ReadFileByteAt(s, f.handle, position + k - 1, byte) ||
        byte != FileSignatureByte(entry, k)) {
      return false;
    }
  }
  return true;
}

// Decides entry i and leaves in position where it was looked for. Entry 11
// gets the start of its chain, which in an EXE file is the entry point its
// removal counts from; entries 17 and 26 leave position as the normal entry
// before them (16, 25) located it, which their removals do not use.
bool EntryFound(ProgramState& s, const OpenFile& f, std::int16_t entry, std::int32_t& position) {
  if (IsSpecialEntry(entry)) {
    if (entry == 11) {
      position = Locate(s, f, entry);
      return DetectEntry11(s, f.handle);
    }
    if (entry == 17) return DetectEntry17(s, f.handle, f.kind);
    return f.kind == kComFile && DetectEntry26(s, f.handle, f.name);
  }
  if (!TriedInKind(entry, f.kind)) return false;
  position = Locate(s, f, entry);
  return PatternAt(s, f, entry, position);
}

void ReportFind(ProgramState& s, const PString& subject, std::int16_t entry,
                std::int32_t position) {
  const PString virus_name = FileSignatureName(entry);
  s.p.journal.FindFacts(entry, position);
  LogFind(s, subject, virus_name);
  SoundFindSweep(s, kFindToneMs);
  s.p.console.SetBackground(color::kCyan);
  s.p.console.MoveCursor(35, 23);
  s.p.console.WriteText(virus_name);
  s.p.console.LineEnd();
}

enum class AfterFind { kNextEntry, kRestartAtEntry1, kFileDone };

// Hands the file to the disinfection engine and reopens it. kFileDone: the
// file is gone or could not be opened again, and no handle is left open.
// The engine sets CleanedFlag only when it removed the virus, so a restart
// at entry 1 cannot meet the same unchanged find again and again.
AfterFind CleanFound(ProgramState& s, OpenFile& f, std::int16_t entry, std::int32_t position) {
  FileClose(s, f.handle);
  CleanFile(s, f.name, entry, f.kind, position);
  const bool cleaned = s.cleaned_flag != 0;
  if (cleaned) s.counters.removed = static_cast<std::int16_t>(s.counters.removed + 1);
  if (cleaned && RemovalDeletesFile(entry)) return AfterFind::kFileDone;
  f.handle = FileOpenRead(s, f.name);
  if (s.file_error) return AfterFind::kFileDone;
  if (!cleaned || f.restarts >= kMostRestartsPerFile) return AfterFind::kNextEntry;
  f.restarts = static_cast<std::int16_t>(f.restarts + 1);
  return AfterFind::kRestartAtEntry1;
}

AfterFind CleanByScanMode(ProgramState& s, OpenFile& f, std::int16_t entry, std::int32_t position) {
  if (s.scan_mode == 'Y') return CleanFound(s, f, entry, position);
  if (s.scan_mode != 'X') return AfterFind::kNextEntry;
  AfterFind next = AfterFind::kNextEntry;
  if (AskMayIClean(s)) {
    next = CleanFound(s, f, entry, position);
  } else {
    s.p.journal.CleaningOutcome(CleanOutcome::kAnsweredNo);
  }
  EraseCleanQuestion(s);
  return next;
}

// Tries every entry of the table; false when the file was left closed.
bool ScanEntries(ProgramState& s, OpenFile& f, const PString& subject) {
  std::int32_t position = 0;
  std::int16_t i = 1;
  while (i <= FileSignatureCount()) {
    if (EntryFound(s, f, i, position)) {
      ReportFind(s, subject, i, position);
      const AfterFind next = CleanByScanMode(s, f, i, position);
      if (next == AfterFind::kFileDone) return false;
      if (next == AfterFind::kRestartAtEntry1) {
        i = 1;
        continue;
      }
    }
    ++i;
  }
  return true;
}

// A file that could not be examined: the journal keeps it (before the
// message waits for a key) among what the run did not scan.
void ReportSkippedFile(ProgramState& s, const PString& subject, const char* message) {
  s.p.journal.NotScanned(subject, message);
  ShowMessage(s, message);
}

bool ReportedFailure(ProgramState& s, const PString& subject, const char* message) {
  if (s.file_error) ReportSkippedFile(s, subject, message);
  return s.file_error;
}

// Reads the first two bytes and decides FileKind: EXE for MZ or ZM.
bool ReadFileKind(ProgramState& s, OpenFile& f, const PString& subject) {
  std::uint8_t b0 = 0;
  std::uint8_t b1 = 0;
  FileSeek(s, f.handle, 0);
  if (ReportedFailure(s, subject, "file seek error")) return false;
  FileReadByte(s, f.handle, b0);
  if (ReportedFailure(s, subject, "file read error")) return false;
  FileSeek(s, f.handle, 1);
  if (ReportedFailure(s, subject, "file seek error")) return false;
  FileReadByte(s, f.handle, b1);
  if (ReportedFailure(s, subject, "file read error")) return false;
  const bool exe = (b0 == 0x4D && b1 == 0x5A) || (b0 == 0x5A && b1 == 0x4D);
  f.kind = exe ? kExeFile : kComFile;
  return true;
}

// The blank after the subject stays inside the box too.
void ShowFileOnStatusRow(ProgramState& s, const PathString& subject) {
  BlankStatusAndMessageRows(s);
  Console& console = s.p.console;
  console.WriteText(StatusRowText(subject, kStatusRowWidth - 1));
  console.WriteChar(' ');
}

}  // namespace

PathString DirectoryText(ProgramState& s) { return WithTrailingBackslash(FullCurrentDirectory(s)); }

void ScanFile(ProgramState& s, const NameString& name, std::uint32_t size) {
  if (s.p.keyboard.KeyWaiting() && s.p.keyboard.ReadKey() == kEsc) s.abort_request = true;
  if (s.abort_request) return;
  const PathString subject = DirectoryText(s).Append(name);
  ShowFileOnStatusRow(s, subject);
  if (size < kSmallestExamined) return;
  OpenFile f;
  f.name = name;
  f.name.Append('\0');
  f.size = size;
  f.handle = FileOpenRead(s, f.name);
  if (s.file_error) {
    ReportSkippedFile(s, subject, "error in open");
    return;
  }
  if (ReadFileKind(s, f, subject) && !ScanEntries(s, f, subject)) return;
  FileClose(s, f.handle);
}

}  // namespace zub
