#include "clean/clean_file.h"

#include "clean/removal_table.h"
#include "kit/screen/screen_kit.h"

namespace zub {
namespace {

constexpr std::uint8_t kNameLimit = 65;

// A read-only file is made archive only (hidden and system go with it);
// nothing is put back afterwards.
void ClearReadOnly(ProgramState& s, const PString& name) {
  std::uint16_t attributes = 0;
  if (s.p.dos.GetAttributes(name, attributes).carry) return;  // the open tells
  if ((attributes & dos_attr::kReadOnly) != 0) s.p.dos.SetAttributes(name, dos_attr::kArchive);
}

// Nothing changed: the find is not counted, the file not scanned again.
// The journal hears of it before the message waits for its key.
CleanOutcome LeftUnchanged(ProgramState& s, const char* message, CleanOutcome outcome) {
  s.cleaned_flag = 0;
  s.p.journal.CleaningOutcome(outcome);
  if (message != nullptr) ShowMessage(s, message);
  return outcome;
}

// The verdict of a check that keeps the file as it is, told to the user.
CleanOutcome TellVerdict(ProgramState& s, RemovalVerdict verdict) {
  switch (verdict) {
    case RemovalVerdict::kTooShort:
      return LeftUnchanged(s, "file too short, virus not removed", CleanOutcome::kTooShort);
    case RemovalVerdict::kRefused:
      return LeftUnchanged(s, "virus can not be removed", CleanOutcome::kRefused);
    case RemovalVerdict::kNothingToChange:
    case RemovalVerdict::kGo:  // not handed here
      break;
  }
  return LeftUnchanged(s, nullptr, CleanOutcome::kNothingToChange);
}

// Runs a removal on the opened file: its check first, then the copy of
// the original, then the procedure. Leaves the file open unless the
// procedure deleted it. kRemoved or kDeleted when the procedure cleaned or
// deleted the file (byway's disarmed program is changed but not cleaned; a
// procedure that wrote every byte as it was and cut nothing did not
// clean): that is told only once the close has written it. Every other
// outcome is told here.
CleanOutcome RunRemoval(RemovalFile& f, const RemovalRow& row) {
  ProgramState& s = f.s;
  s.cleaned_flag = 1;
  const RemovalVerdict verdict = row.check(f);
  if (verdict != RemovalVerdict::kGo) return TellVerdict(s, verdict);
  if (!s.p.backup.KeepOriginal(f.name)) {
    return LeftUnchanged(s, "backup failed, virus not removed", CleanOutcome::kNoBackup);
  }
  row.procedure(f);
  if (s.cleaned_flag == 0) {
    s.p.journal.CleaningOutcome(f.unchanged_outcome);
    return f.unchanged_outcome;
  }
  if (row.target == RemovalTarget::kFile && !f.changed) {
    return LeftUnchanged(s, "nothing changed, virus not removed", CleanOutcome::kNothingChanged);
  }
  return f.deleted ? CleanOutcome::kDeleted : CleanOutcome::kRemoved;
}

}  // namespace

CleanOutcome CleanFile(ProgramState& s, const PString& name, std::int16_t entry, FileKind kind,
                       std::int32_t position) {
  const RemovalRow* row = RemovalFor(entry);
  if (row == nullptr) {
    return LeftUnchanged(s, "no removal for this virus yet", CleanOutcome::kNotYetSupported);
  }
  PString dos_name = name;
  dos_name.Truncate(kNameLimit);
  ClearReadOnly(s, dos_name);
  const DosReply opened = s.p.dos.Open(dos_name, kReadWriteAccess);
  if (opened.carry) return LeftUnchanged(s, "File open error", CleanOutcome::kOpenError);
  RemovalFile f{s, dos_name, opened.ax, kind, position, 0, true, false};
  f.size = FileSize(f);
  const CleanOutcome outcome = RunRemoval(f, *row);
  CloseRemovalFile(f);
  if (s.cleaned_flag != 0) s.p.journal.CleaningOutcome(outcome);
  return outcome;
}

}  // namespace zub
