#include "platform/host/report_journal.h"

#include "platform/host/cp437.h"

namespace zub::host {

namespace {

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Bytes(const PString& text, std::uint8_t count) {
  std::uint8_t n = text.Length() < count ? text.Length() : count;
  return std::string(text.Data(), n);
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

std::string LocalDate(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

ReportJournal::ReportJournal(const std::string& path, Clock clock)
    : file_(std::fopen(path.c_str(), "a")), clock_(std::move(clock)) {}

ReportJournal::~ReportJournal() {
  if (file_ != nullptr) std::fclose(file_);
}

const char* ReportJournal::ModeName(char scan_mode) {
  switch (scan_mode) {
    case 'N': return "SCAN";
    case 'X': return "ASK & CLEAN";
    case 'Y': return "CLEAN";
    default: return "?";
  }
}

void ReportJournal::ResultLine(const PString& line, const PString& subject) {
  std::string text = Utf8(TrimmedRight(Bytes(line, PString::kMaxLength)));
  if (host_path_) {
    std::string host = host_path_(Bytes(subject, PString::kMaxLength));
    if (!host.empty()) text += "  [" + host + "]";
  }
  Append(text);
}

void ReportJournal::RunSummary(char scan_mode, const PString& start_path, std::int16_t found,
                               std::int16_t removed) {
  Append(std::string(ModeName(scan_mode)) + " of " +
         Utf8(TrimmedRight(Bytes(start_path, PString::kMaxLength))) + " on " + LocalDate(clock_()));
  Append("Number of virus found     " + std::to_string(found) + "   Number of virus removed   " +
         std::to_string(removed));
}

const char* ReportJournal::OutcomeText(CleanOutcome outcome) {
  switch (outcome) {
    case CleanOutcome::kRemoved: return "removed";
    case CleanOutcome::kDeleted: return "deleted";
    case CleanOutcome::kRefused: return "not removed: refused";
    case CleanOutcome::kTooShort: return "not removed: too short";
    case CleanOutcome::kOpenError: return "not removed: open error";
    case CleanOutcome::kAnsweredNo: return "not removed: answered N";
    case CleanOutcome::kNotYetSupported: return "not removed: not yet supported";
    case CleanOutcome::kNothingToChange: return "not removed: nothing to change in the file";
    case CleanOutcome::kNoBackup: return "not removed: no backup";
  }
  return "?";
}

void ReportJournal::CleaningOutcome(CleanOutcome outcome) {
  Append(std::string("    ") + OutcomeText(outcome));
}

void ReportJournal::Append(const std::string& line) {
  if (file_ == nullptr) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace zub::host
