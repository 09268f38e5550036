#include "launcher/batch_unit.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "launcher/batch_sources.h"
#include "platform/host/cp437.h"
#include "platform/host/fat/disk_image.h"
#include "platform/host/host_machine.h"
#include "platform/host/report_journal.h"
#include "platform/host/temporary_folder.h"
#include "shell/program.h"

namespace zub::launcher {

namespace {

using host::HostMachine;

// The machine's ends once the summary is journaled and at the batch's
// stop: no exit codes of the program's own.
constexpr int kSummaryReached = 100;
constexpr int kStopped = 101;
constexpr std::uint32_t kFreeMemory = 614400;
constexpr std::uint8_t kResultNameColumn = 67;  // where a result line's virus name starts
constexpr std::size_t kMessageLine = 22;        // the message row of the screen, from 0
// The acknowledgements past which a program is taken to wait in a loop
// that keys cannot end.
constexpr std::uint64_t kMostAcknowledgements = 1u << 22;
constexpr std::uint8_t kAcknowledgeKey = ' ';
constexpr std::uint8_t kDownKey[] = {0, 0x50};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::string Utf8(const PString& text, std::uint8_t from = 0) {
  std::string out;
  for (std::uint8_t i = from; i < text.Length(); ++i) {
    out += host::Cp437ToUtf8(static_cast<std::uint8_t>(text.Data()[i]));
  }
  return Trimmed(out);
}

std::string RealPath(const std::string& path) {
  std::error_code ignored;
  return path.empty() ? path : std::filesystem::weakly_canonical(path, ignored).string();
}

// The menu keys of SCAN (third button) or CLEAN (fifth), then Enter.
std::vector<std::uint8_t> MenuKeys(bool cleaning) {
  std::vector<std::uint8_t> keys;
  for (int i = 0; i < (cleaning ? 4 : 2); ++i) keys.insert(keys.end(), kDownKey, kDownKey + 2);
  keys.push_back('\r');
  return keys;
}

// "error in open" -> "open"; "directory open error" -> "directory open".
std::string ErrorKindOf(const std::string& message) {
  if (message.find("directory") != std::string::npos) return "directory open";
  if (message.find("open") != std::string::npos) return "open";
  if (message.find("read") != std::string::npos) return "read";
  return message;
}

// The keyboard of a batch run: the menu keys, then an acknowledgement at
// every wait, each wait's message noted first.
class BatchKeys final : public host::KeySource {
 public:
  BatchKeys(std::vector<std::uint8_t> menu, std::function<void()> at_wait)
      : menu_(std::move(menu)), at_wait_(std::move(at_wait)) {}
  bool Poll(int, std::uint8_t& code) override {
    if (next_ < menu_.size()) {
      code = menu_[next_++];
      return true;
    }
    if (++acknowledged_ > kMostAcknowledgements) return false;
    at_wait_();
    code = kAcknowledgeKey;
    return true;
  }
  // Used up only by a program that keeps waiting whatever it is told.
  bool Exhausted() const override { return acknowledged_ > kMostAcknowledgements; }
  bool OnlyWhenWaited() const override { return true; }

 private:
  std::vector<std::uint8_t> menu_;
  std::size_t next_ = 0;
  std::uint64_t acknowledged_ = 0;
  std::function<void()> at_wait_;
};

class BatchJournal final : public RunJournal {
 public:
  BatchJournal(const ScanUnit& unit, UnitReport& report)
      : unit_(unit), report_(report), mount_root_(RealPath(unit.mount)),
        shown_root_(RealPath(unit.shown_root)) {}
  void Attach(HostMachine* machine) { machine_ = machine; }

  void FindFacts(std::int16_t entry, std::int32_t position) override {
    entry_ = entry;
    position_ = position;
  }

  void ResultLine(const PString& line, const PString& subject) override {
    skipping_ = IsContainer(subject);
    if (skipping_) return;
    BatchRecord find;
    find.type = BatchRecord::Type::kFind;
    find.virus = Utf8(line, kResultNameColumn);
    find.dos_path = Utf8(subject);
    find.boot_area = find.dos_path == "BOOT SECTOR";
    find.entry = entry_;
    find.position = find.boot_area ? -1 : position_;
    if (!find.boot_area) PlaceHostFile(subject, find);
    if (unit_.cleaning && unit_.archive != nullptr) {
      find.cleaned = true;
      find.outcome = "not removed: inside an archive, which is left unchanged";
    }
    report_.records.push_back(std::move(find));
    ++found_;
  }

  void NotScanned(const PString& subject, const char* message) override {
    skipping_ = false;
    BatchRecord error = ErrorRecord(ErrorKindOf(Trimmed(message)), Trimmed(message));
    error.dos_path = Utf8(subject);
    PlaceHostFile(subject, error);
    report_.records.push_back(std::move(error));
    ++not_scanned_;
  }

  void CleaningOutcome(CleanOutcome outcome) override {
    if (skipping_) return;
    for (auto record = report_.records.rbegin(); record != report_.records.rend(); ++record) {
      if (record->type != BatchRecord::Type::kFind) continue;
      record->cleaned = true;
      record->outcome = host::ReportJournal::OutcomeText(outcome);
      record->removed = host::ReportJournal::CountsAsRemoved(outcome);
      if (record->removed) ++removed_;
      return;
    }
  }

  void RunStarted(char, const PString&) override { run_open_ = true; }

  // The machine's own ends (an I/O failure, say) come after the program's
  // end of the run, if at all: only the first end of a run is kept.
  void RunEnded(RunEnd end, std::uint16_t files, const char* message) override {
    if (!run_open_) return;
    run_open_ = false;
    skipping_ = false;
    BatchRecord summary;
    summary.type = BatchRecord::Type::kSummary;
    summary.found = found_;
    summary.removed_count = removed_;
    summary.not_scanned = not_scanned_;
    const std::string how = host::ReportJournal::HowItEnded(end, files, message);
    // Only the batch's stop ends its machines by a signal.
    summary.ended = end == RunEnd::kSignal ? kInterrupted : how.empty() ? how : how.substr(2);
    report_.records.push_back(summary);
    summarized_ = true;
    if (machine_ != nullptr) machine_->RequestEnd(kSummaryReached);
  }

  std::uint64_t Found() const { return found_; }
  bool Summarized() const { return summarized_; }

  // The message a wait shows, if any.
  void NoteWait() {
    if (machine_ == nullptr || skipping_) return;
    const std::string screen = machine_->ScreenText();
    std::size_t start = 0;
    for (std::size_t line = 0; line < kMessageLine && start != std::string::npos; ++line) {
      start = screen.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return;
    const std::string text = Trimmed(screen.substr(start, screen.find('\n', start) - start));
    if (text.empty()) return;
    BatchRecord message;
    message.type = BatchRecord::Type::kMessage;
    message.text = text;
    report_.records.push_back(std::move(message));
  }

  // A disk image or archive among a folder's files: it is scanned (and
  // cleaned) as a drive of its own, never as a program. Its finds as a
  // file are left out, and a cleaning never changes it.
  bool IsContainer(const PString& subject) {
    if (machine_ == nullptr || unit_.is_image) return false;
    const std::string host = machine_->dos().HostPathOf(subject);
    const SourceKind kind = host.empty() ? SourceKind::kUnknown : KindOf(host);
    return kind != SourceKind::kUnknown && kind != SourceKind::kFolder;
  }

 private:
  void PlaceHostFile(const PString& subject, BatchRecord& record) {
    if (machine_ == nullptr || unit_.is_image) return;
    const std::string host = machine_->dos().HostPathOf(subject);
    if (host.empty()) return;
    if (unit_.archive != nullptr) {
      record.archive_member = unit_.archive->MemberOf(host);
    } else if (host.starts_with(mount_root_ + '/')) {
      record.host_path = shown_root_ + host.substr(mount_root_.size());
    } else {
      record.host_path = host;
    }
  }

  const ScanUnit& unit_;
  UnitReport& report_;
  std::string mount_root_;  // the mount as the drive's host paths begin
  std::string shown_root_;
  HostMachine* machine_ = nullptr;
  std::int16_t entry_ = 0;
  std::int32_t position_ = -1;
  std::uint64_t found_ = 0;
  std::uint64_t removed_ = 0;
  std::uint64_t not_scanned_ = 0;
  bool skipping_ = false;  // the last find was one of a disk image or archive
  bool run_open_ = false;  // a run started and has not ended
  bool summarized_ = false;
};

// Keeps the program from changing a folder's disk images and archives.
class ContainerGuard final : public Backup {
 public:
  explicit ContainerGuard(BatchJournal& journal) : journal_(journal) {}
  bool KeepOriginal(const PString& name) override { return !journal_.IsContainer(name); }

 private:
  BatchJournal& journal_;
};

// Where a unit's mount goes: a floppy image is A:, anything else C:. A
// hard disk whose volume cannot be reached (a boot virus may have hidden
// its partition table) is D:, behind an empty folder as the start drive C:,
// so that its master boot record is still scanned as the first hard disk's.
struct Layout {
  char letter = 'C';
  bool stand_in_start = false;
};

// False with the error when an image is not recognised.
bool LayoutOf(const ScanUnit& unit, Layout& layout, std::string& error) {
  if (!unit.is_image) return true;
  host::DiskImage image;
  if (!host::RecognizeImage(unit.mount, true, image, error)) return false;
  if (image.kind == host::DiskKind::kFloppy) layout.letter = 'A';
  if (image.kind == host::DiskKind::kHardDisk && !image.has_volume) {
    layout.letter = 'D';
    layout.stand_in_start = true;
  }
  return true;
}

// The program ends by itself before its summary at a virus it found in
// memory, before any scan: its name and advice are on the top row of the
// screen.
void NoteMemoryFind(const HostMachine& machine, UnitReport& report) {
  const std::string screen = machine.ScreenText();
  const std::string top = Trimmed(screen.substr(0, screen.find('\n')));
  BatchRecord find;
  find.type = BatchRecord::Type::kFind;
  find.virus = top.substr(0, top.find(' '));
  find.dos_path = "MEMORY";
  find.memory = true;
  report.records.push_back(find);
  BatchRecord advice;
  advice.type = BatchRecord::Type::kMessage;
  advice.text = top;
  report.records.push_back(advice);
  BatchRecord summary;
  summary.type = BatchRecord::Type::kSummary;
  summary.found = 1;
  report.records.push_back(summary);
}

}  // namespace

BatchRecord InterruptedSummary() {
  BatchRecord summary;
  summary.type = BatchRecord::Type::kSummary;
  summary.ended = kInterrupted;
  return summary;
}

BatchRecord ErrorRecord(std::string error, std::string text) {
  BatchRecord record;
  record.type = BatchRecord::Type::kError;
  record.error = std::move(error);
  record.text = std::move(text);
  return record;
}

void ScanOnMachine(const ScanUnit& unit, UnitReport& report) {
  Layout layout;
  std::string problem;
  if (!LayoutOf(unit, layout, problem)) {
    report.records.push_back(ErrorRecord("not recognised", problem));
    return;
  }
  std::unique_ptr<host::TemporaryFolder> empty;
  if (layout.stand_in_start && (empty = host::TemporaryFolder::Make(problem)) == nullptr) {
    report.records.push_back(ErrorRecord("unreadable", problem));
    return;
  }
  const char letter = layout.stand_in_start ? 'C' : layout.letter;
  const bool read_only = !unit.cleaning || unit.archive != nullptr;
  host::MachineConfig config;
  if (empty != nullptr) config.drives.push_back({'C', empty->path(), true, nullptr, {}});
  config.drives.push_back({layout.letter, unit.mount, read_only, nullptr, {}});
  config.free_memory = kFreeMemory;
  config.virtual_clock = true;
  config.memory = *unit.memory;
  BatchJournal journal(unit, report);
  auto keys = std::make_unique<BatchKeys>(MenuKeys(unit.cleaning && !read_only),
                                          [&journal] { journal.NoteWait(); });
  HostMachine machine(std::move(config), std::move(keys), nullptr);
  Dos& dos = machine.dos();
  dos.SelectDisk(static_cast<std::uint8_t>(letter - 'A'));
  if (dos.CurrentDrive() != letter - 'A' || dos.ChangeDirectory(PString("\\")).carry) {
    report.records.push_back(ErrorRecord("unreadable", "cannot enter its root: " + unit.mount));
    return;
  }
  journal.Attach(&machine);
  machine.SetJournal(&journal);
  ContainerGuard guard(journal);
  machine.SetBackup(&guard);
  std::optional<BatchStop::Subscription> stopping;
  if (unit.stop != nullptr) stopping.emplace(*unit.stop, [&machine] { machine.RequestEnd(kStopped); });
  const int code = machine.Run([](const Platform& platform) { RunProgram(platform); });
  stopping.reset();
  machine.dos().RestDrives();
  if (code == kSummaryReached) return;
  if (code == kStopped) {
    if (!journal.Summarized()) report.records.push_back(InterruptedSummary());
    return;
  }
  // A removal that needs the machine reset (HD.exebug's) also ends the
  // program, after its find (and its own end of the run, which this one
  // then does not repeat).
  if (code == 0 && journal.Found() == 0) return NoteMemoryFind(machine, report);
  if (code == 0) return journal.RunEnded(RunEnd::kResetRequest, 0, nullptr);
  if (code == 1) {
    report.records.push_back(ErrorRecord("read", machine.io_error_report()));
  } else {
    report.records.push_back(
        ErrorRecord("cannot run", "the program ended before its summary, exit code " +
                                      std::to_string(code)));
  }
}

}  // namespace zub::launcher
