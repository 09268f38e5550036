// The --report file: every result line as the program logs it (in the
// cleaning modes followed by what became of the find) and, after each run,
// the run's two summary lines, appended as UTF-8 text.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace zub::host {

class ReportJournal final : public RunJournal {
 public:
  // The host file behind a DOS path ("C:\GAMES\X.COM"), or empty when it
  // has none to show (the drives that know their host files provide it).
  using HostPathLookup = std::function<std::string(const std::string& dos_path)>;
  using Clock = std::function<std::time_t()>;

  // Opens path for appending, creating it when missing; ok() tells whether
  // that worked.
  explicit ReportJournal(const std::string& path, Clock clock = [] { return std::time(nullptr); });
  ~ReportJournal() override;
  ReportJournal(const ReportJournal&) = delete;
  ReportJournal& operator=(const ReportJournal&) = delete;

  bool ok() const { return file_ != nullptr; }
  // With a lookup set, a result line of a file gets its host path after it.
  void SetHostPathLookup(HostPathLookup lookup) { host_path_ = std::move(lookup); }

  void ResultLine(const PString& line, const PString& subject) override;
  void RunSummary(char scan_mode, const PString& start_path, std::int16_t found,
                  std::int16_t removed) override;
  // Indented on a line of its own after the find's line.
  void CleaningOutcome(CleanOutcome outcome) override;

  // "SCAN", "ASK & CLEAN" or "CLEAN" for the modes 'N', 'X' and 'Y'.
  static const char* ModeName(char scan_mode);
  // "removed", "deleted", or "not removed: " and the reason.
  static const char* OutcomeText(CleanOutcome outcome);

 private:
  void Append(const std::string& line);

  std::FILE* file_ = nullptr;
  Clock clock_;
  HostPathLookup host_path_;
};

}  // namespace zub::host
