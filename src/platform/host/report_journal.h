// The --report file: every result line as the program logs it (in the
// cleaning modes followed by what became of the find), every file
// and directory a run could not look into, and, after each run however it
// ended, the run's two summary lines, appended as UTF-8 text, one record a
// line.
//
// The DOS side of a line is code page 437 shown as Unicode. A host path is
// written as its bytes where they are valid UTF-8; a byte that is not part
// of valid UTF-8, a control character (00h-1Fh, 7Fh, and the C1 controls
// U+0080-U+009F, byte by byte) and the backslash are written as \xHH, two
// upper-case hex digits, so that every host name reads back unambiguously.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "platform/host/output_file.h"
#include "platform/platform.h"

namespace zub::host {

class ReportJournal final : public RunJournal {
 public:
  // The host file behind a DOS path ("C:\GAMES\X.COM"), or empty when it
  // has none to show (the drives that know their host files provide it).
  using HostPathLookup = std::function<std::string(const std::string& dos_path)>;
  // The local date and time a run summary gives, broken down.
  using Clock = std::function<std::tm()>;
  static std::tm LocalTimeNow();
  // Why the last open was refused, where the host knows more than "error
  // in open" tells, or null.
  using OpenRefusal = std::function<const char*()>;

  // Opens path for appending, creating it when missing; ok() tells whether
  // that worked.
  explicit ReportJournal(const std::string& path, Clock clock = LocalTimeNow);
  ~ReportJournal() override;
  ReportJournal(const ReportJournal&) = delete;
  ReportJournal& operator=(const ReportJournal&) = delete;

  bool ok() const { return file_.ok(); }
  // Closes the file: the failure of any write so far, or empty.
  const std::string& Close() { return file_.Close(); }
  const std::string& path() const { return file_.path(); }
  // With a lookup set, a result line of a file gets its host path after it.
  void SetHostPathLookup(HostPathLookup lookup) { host_path_ = std::move(lookup); }
  // With a refusal set, a file the program could not open is reported with
  // the host's reason: "not scanned (file too large for DOS): PATH", or
  // "not removed: the file has other names".
  void SetOpenRefusal(OpenRefusal refusal) { open_refusal_ = std::move(refusal); }

  void RunStarted(char scan_mode, const PString& start_path) override;
  void ResultLine(const PString& line, const PString& subject) override;
  void NotScanned(const PString& subject, const char* message) override;
  // The mode, start path and date, with how the run ended when it did not
  // go through the whole tree; then the counts. At an I/O error a find
  // that waited for its outcome gets "not removed: I/O error" first.
  void RunEnded(RunEnd end, std::uint16_t files, const char* message) override;

  // "SCAN", "ASK & CLEAN" or "CLEAN" for the modes 'N', 'X' and 'Y'.
  static const char* ModeName(char scan_mode);
  // A host path as the report writes it (above).
  static std::string EscapedHostPath(const std::string& bytes);
  // Indented on a line of its own after the find's line.
  void CleaningOutcome(CleanOutcome outcome) override;

  // "removed", "deleted", or "not removed: " and the reason.
  static const char* OutcomeText(CleanOutcome outcome);
  // The outcomes that the program counts as removed.
  static bool CountsAsRemoved(CleanOutcome outcome);
  // ", stopped by Esc after 3 files" and the like; empty for a whole run.
  static std::string HowItEnded(RunEnd end, std::uint16_t files, const char* message);

 private:
  void Append(const std::string& line);
  // "  [host path]" for a subject with a host file, else empty.
  std::string HostPathNote(const PString& subject) const;
  // The host's reason for the last refused open, or null.
  const char* RefusalReason() const { return open_refusal_ ? open_refusal_() : nullptr; }

  OutputFile file_;
  Clock clock_;
  HostPathLookup host_path_;
  OpenRefusal open_refusal_;
  bool run_open_ = false;          // a run started and has not ended
  char scan_mode_ = 'N';
  std::string start_path_;         // as the summary writes it
  bool outcome_due_ = false;       // the last find of a cleaning mode has no outcome yet
  std::uint64_t found_ = 0;        // result lines of the run so far
  std::uint64_t removed_ = 0;      // finds removed or deleted
  std::uint64_t not_scanned_ = 0;  // files and directories it could not look into
};

}  // namespace zub::host
