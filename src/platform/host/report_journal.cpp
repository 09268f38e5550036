/*
 * Turns the events of a run into report lines and sends each one through Append, which writes and
 * flushes it. DOS text is cut by Bytes and converted by Utf8, while host paths go through
 * EscapedHostPath because their bytes are not code page 437. RunStarted clears the counters and
 * keeps the mode and start path, ResultLine, NotScanned and CleaningOutcome count between, and
 * RunEnded writes the totals. A find and its outcome are tied together by outcome_due_, which
 * RunEnded consults when an I/O error came between the two.
 */
#include "platform/host/report_journal.h"

#include "platform/host/cp437.h"

namespace zub::host {

namespace {

constexpr std::uint64_t kScreenLines = 851;  // the ResultLog's lines

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The shorter of count and the string's own length wins: a count of 8 on a 5-character string
// gives 5 bytes. The result is still code page 437.
std::string Bytes(const PString& text, std::uint8_t count) {
  std::uint8_t n = text.Length() < count ? text.Length() : count;
  return std::string(text.Data(), n);
}

// One code page 437 byte may become several UTF-8 bytes, so any cutting by character count has to
// happen before this.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

// The length of the UTF-8 sequence at text[at], or 0 when it is not a
// valid one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so the two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which reads length - 1 further bytes: a sequence cut off by the end
  // of the text is invalid.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  // Indexed by sequence length: the smallest value that needs that many bytes. E0 80 AF decodes to
  // 2Fh, below the 800h of a three-byte form, and so gets 0.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Expects one whole, valid, non-empty sequence. The C1 controls are C2 80 to C2 9F in UTF-8; C2 A0
// is the first character past them.
bool IsControl(const std::string& sequence) {
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
  return sequence.size() == 2 && lead == 0xC2 && static_cast<std::uint8_t>(sequence[1]) < 0xA0;
}

void AppendHexEscapes(std::string& out, const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
}

std::string DateText(const std::tm& when) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &when);
  return text;
}

}  // namespace

std::tm ReportJournal::LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The reentrant form fills the caller's own struct instead of the static one that localtime
  // shares.
  localtime_r(&now, &parts);
  return parts;
}

ReportJournal::ReportJournal(const std::string& path, Clock clock)
    : file_(path, "a"), clock_(std::move(clock)) {}

ReportJournal::~ReportJournal() = default;

const char* ReportJournal::ModeName(char scan_mode) {
  switch (scan_mode) {
    case 'N': return "SCAN";
    case 'X': return "ASK & CLEAN";
    case 'Y': return "CLEAN";
    default: return "?";
  }
}

// Takes one valid sequence at a time, or a single byte where none is valid, so the loop moves on
// by at least one byte. The bytes 41 FF 5C come out as A\xFF\x5C. Escaping the backslash itself
// keeps a name that really contains the characters \xFF distinct from one with the byte FF.
std::string ReportJournal::EscapedHostPath(const std::string& bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, at);
    const std::string sequence = bytes.substr(at, length == 0 ? 1 : length);
    if (length == 0 || IsControl(sequence) || sequence == "\\") {
      AppendHexEscapes(out, sequence);
    } else {
      out += sequence;
    }
    at += sequence.size();
  }
  return out;
}

std::string ReportJournal::HostPathNote(const PString& subject) const {
  if (!host_path_) return std::string();
  // The lookup receives the DOS path in code page 437, not the UTF-8 text that the report shows.
  const std::string host = host_path_(Bytes(subject, PString::kMaxLength));
  return host.empty() ? std::string() : "  [" + EscapedHostPath(host) + "]";
}

void ReportJournal::ResultLine(const PString& line, const PString& subject) {
  ++found_;
  // Set in the cleaning modes only. It stays set until CleaningOutcome clears it or the next run
  // starts, which is how RunEnded recognises a find without an outcome.
  outcome_due_ = scan_mode_ != 'N';
  Append(Utf8(TrimmedRight(Bytes(line, PString::kMaxLength))) + HostPathNote(subject));
}

void ReportJournal::NotScanned(const PString& subject, const char* message) {
  ++not_scanned_;
  std::string why(message);
  // For a message of blanks alone the search gives npos, and the erase then empties the string.
  why.erase(0, why.find_first_not_of(' '));
  // Only this exact text gives way to the host's reason, since the reason describes a refused open
  // and would be wrong beside another error.
  if (const char* reason = RefusalReason(); reason != nullptr && why == "error in open") why = reason;
  Append("not scanned (" + TrimmedRight(why) + "): " +
         Utf8(Bytes(subject, PString::kMaxLength)) + HostPathNote(subject));
}

void ReportJournal::RunStarted(char scan_mode, const PString& start_path) {
  run_open_ = true;
  scan_mode_ = scan_mode;
  // Converted now and kept, because the summary that needs it is written at the end of the run.
  start_path_ = Utf8(TrimmedRight(Bytes(start_path, PString::kMaxLength)));
  outcome_due_ = false;
  found_ = 0;
  removed_ = 0;
  not_scanned_ = 0;
}

void ReportJournal::RunEnded(RunEnd end, std::uint16_t files, const char* message) {
  // Makes a second call for the same run, or one without a run, write nothing.
  if (!run_open_) return;
  run_open_ = false;
  // Has to precede the summary so that the line still belongs to the finds of this run.
  if (end == RunEnd::kIoError && outcome_due_) Append("    not removed: I/O error");
  Append(std::string(ModeName(scan_mode_)) + " of " + start_path_ + " on " + DateText(clock_()) +
         HowItEnded(end, files, message));
  std::string counts = "Number of virus found     " + std::to_string(found_) +
                       "   Number of virus removed   " + std::to_string(removed_);
  // With 851 finds the note is absent; from 852 on the report holds more result lines than the
  // screen log can.
  if (found_ > kScreenLines) {
    counts += "   (the screen keeps " + std::to_string(kScreenLines) + " lines)";
  }
  if (not_scanned_ != 0) counts += "   Not scanned   " + std::to_string(not_scanned_);
  Append(counts);
}

// The text is joined directly to the date, so each non-empty result starts with its own comma: 1
// file gives ", stopped by Esc after 1 file".
std::string ReportJournal::HowItEnded(RunEnd end, std::uint16_t files, const char* message) {
  switch (end) {
    case RunEnd::kCompleted: return std::string();
    case RunEnd::kEscape:
      return ", stopped by Esc after " + std::to_string(files) + (files == 1 ? " file" : " files");
    case RunEnd::kResetRequest: return ", ended by the reset request";
    case RunEnd::kIoError:
      // A null message leaves the parentheses empty, as a std::string cannot be built from null.
      return std::string(", ended by an I/O error (") + (message != nullptr ? message : "") + ")";
    case RunEnd::kKeysUsedUp: return ", ended when the key script was used up";
    case RunEnd::kSignal: return ", ended by a signal";
  }
  return std::string();
}

const char* ReportJournal::OutcomeText(CleanOutcome outcome) {
  switch (outcome) {
    case CleanOutcome::kRemoved: return "removed";
    case CleanOutcome::kDeleted: return "deleted";
    case CleanOutcome::kRefused: return "not removed: refused";
    case CleanOutcome::kDisarmed: return "not removed: disarmed, first 120 bytes overwritten";
    case CleanOutcome::kTooShort: return "not removed: too short";
    case CleanOutcome::kOpenError: return "not removed: open error";
    case CleanOutcome::kAnsweredNo: return "not removed: answered N";
    case CleanOutcome::kNotYetSupported: return "not removed: not yet supported";
    case CleanOutcome::kNothingToChange: return "not removed: nothing to change in the file";
    case CleanOutcome::kNoBackup: return "not removed: no backup";
    case CleanOutcome::kReadError: return "not removed: disk read error";
    case CleanOutcome::kWriteError: return "not removed: disk write error";
    case CleanOutcome::kSavedRecordDamaged: return "not removed: saved record damaged";
    case CleanOutcome::kAlreadyCleaned: return "not removed: already cleaned once this run";
    case CleanOutcome::kRemovedNewPartitionTable:
      return "removed, partition table written anew for the volume found";
    case CleanOutcome::kPartitionTableDamaged: return "not removed: partition table damaged";
    case CleanOutcome::kNothingChanged: return "not removed: nothing changed";
  }
  return "?";
}

// Decides what CleaningOutcome adds to removed_. An outcome added to the enum counts as not
// removed until it is listed here, and needs its text in OutcomeText as well.
bool ReportJournal::CountsAsRemoved(CleanOutcome outcome) {
  return outcome == CleanOutcome::kRemoved || outcome == CleanOutcome::kDeleted ||
         outcome == CleanOutcome::kRemovedNewPartitionTable;
}

void ReportJournal::CleaningOutcome(CleanOutcome outcome) {
  outcome_due_ = false;
  if (CountsAsRemoved(outcome)) ++removed_;
  // The host is asked for its reason only after a failed open; the other outcomes have their own
  // texts.
  const char* reason = outcome == CleanOutcome::kOpenError ? RefusalReason() : nullptr;
  if (reason != nullptr) {
    Append(std::string("    not removed: ") + reason);
    return;
  }
  Append(std::string("    ") + OutcomeText(outcome));
}

void ReportJournal::Append(const std::string& line) {
  file_.Write(line + '\n');
  // Flushing line by line keeps finished records from waiting in the stream's buffer if the run is
  // killed.
  file_.Flush();
}

}  // namespace zub::host
