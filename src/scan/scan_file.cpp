#include "scan/scan_file.h"

#include "clean/clean_file.h"
#include "kit/clean_question.h"
#include "kit/file_access.h"
#include "kit/file_kind.h"
#include "scan/file_signatures.h"
#include "scan/file_states.h"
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

bool TriedInKind(std::int16_t entry, FileKind file_kind) {
  const std::uint8_t kind = FileSignatureKind(entry);
  if (kind == signature_kind::kExeOnly) return file_kind == FileKind::kExe;
  if (kind == signature_kind::kComOnly) return file_kind == FileKind::kCom;
  return true;
}

// The file under examination.
struct OpenFile {
  NameString name;  // with the NUL that DOS needs
  std::uint16_t handle = 0;
  std::uint32_t size = 0;  // DOS sizes are unsigned
  FileKind kind = FileKind::kCom;
  // The states its cleanings led it through; once they led back to an
  // earlier one, a cleaning no longer scans the file afresh.
  StateWatch states;
  bool rescans_ended = false;
};

std::int32_t Locate(ProgramState& s, const OpenFile& f, std::int16_t entry) {
  return f.kind == FileKind::kExe ? LocateExe(s, f.handle, entry) : LocateCom(s, f.handle, entry);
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

// Decides entry i and leaves in position where it was looked for. The
// onehalf chain gets its start, which in an EXE file is the entry point
// its removal counts from; the natas and byway detectors leave position as
// the normal entry before them located it, which their removals do not use.
bool EntryFound(ProgramState& s, const OpenFile& f, std::int16_t entry, std::int32_t& position) {
  switch (FileSignatureDetector(entry)) {
    case SignatureDetector::kOneHalfChain:
      position = Locate(s, f, entry);
      return DetectEntry11(s, f.handle);
    case SignatureDetector::kNatasCopy:
      return DetectEntry17(s, f.handle, f.kind);
    case SignatureDetector::kBywayMark:
      return f.kind == FileKind::kCom && DetectEntry26(s, f.handle, f.name);
    case SignatureDetector::kPattern:
      break;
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

// After a cleaning that changed the file: afresh from entry 1, unless the
// cleanings have led the file back to a state it had before (they would
// go round without end), or did so earlier.
AfterFind AfterChange(ProgramState& s, OpenFile& f) {
  if (f.rescans_ended) return AfterFind::kNextEntry;
  f.rescans_ended = f.states.Returned(FingerprintOf(s, f.handle));
  return f.rescans_ended ? AfterFind::kNextEntry : AfterFind::kRestartAtEntry1;
}

// Hands the file to the disinfection engine and reopens it. kFileDone: the
// file is gone or could not be opened again, and no handle is left open.
// The engine sets CleanedFlag only when the removal changed the file, so a
// restart at entry 1 never meets the same unchanged find again.
AfterFind CleanFound(ProgramState& s, OpenFile& f, std::int16_t entry, std::int32_t position) {
  if (!f.states.started()) f.states.Start(FingerprintOf(s, f.handle));
  FileClose(s, f.handle);
  const CleanOutcome outcome = CleanFile(s, f.name, entry, f.kind, position);
  const bool cleaned = s.cleaned_flag != 0;
  if (cleaned) s.counters.removed = static_cast<std::int16_t>(s.counters.removed + 1);
  if (outcome == CleanOutcome::kDeleted) return AfterFind::kFileDone;
  f.handle = FileOpenRead(s, f.name);
  if (s.file_error) return AfterFind::kFileDone;
  return cleaned ? AfterChange(s, f) : AfterFind::kNextEntry;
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
  f.kind = FileKindOf(b0, b1);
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
