#include "launcher/launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/program_image.h"
#include "platform/host/backup_store.h"
#include "platform/host/cp437.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_memory.h"
#include "platform/host/limits.h"
#include "platform/host/output_file.h"
#include "platform/host/report_journal.h"
#include "platform/host/terminal_guard.h"
#include "platform/host/terminal_session.h"
#include "platform/host/wav_writer.h"
#include "shell/program.h"

namespace zub::launcher {

namespace {

using host::HostMachine;

// The screen file at a crash while the terminal is in use: where it goes
// and the cells it shows, written by the terminal guard's signal handler.
struct CrashScreen {
  int fd = -1;
  const std::uint8_t* cells = nullptr;
  char dump[host::kScreenDumpBytes];
};
CrashScreen crash_screen;

void WriteCrashScreen() {
  if (crash_screen.fd < 0 || crash_screen.cells == nullptr) return;
  const std::size_t length = host::FormatScreenDump(crash_screen.cells, crash_screen.dump);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = write(crash_screen.fd, crash_screen.dump + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

host::MachineConfig MachineConfigOf(const Options& options) {
  host::MachineConfig config;
  config.drives = options.drives;
  config.free_memory = options.free_memory;
  config.virtual_clock = options.turbo;
  config.list_of_lists = options.list_of_lists;
  return config;
}

std::string StartText(const Options& options) {
  return std::string(1, options.start_drive) + ":" + options.start_directory;
}

// Makes the start drive and directory current; false when they cannot be
// entered.
bool EnterStart(Dos& dos, const Options& options) {
  auto drive = static_cast<std::uint8_t>(options.start_drive - 'A');
  dos.SelectDisk(drive);
  if (dos.CurrentDrive() != drive) return false;
  return !dos.ChangeDirectory(PString(options.start_directory.c_str())).carry;
}

// Tried on a machine of its own, so that a refusal comes before the
// terminal is taken over.
bool StartCanBeEntered(const Options& options) {
  HostMachine probe(MachineConfigOf(options), nullptr, nullptr);
  return EnterStart(probe.dos(), options);
}

// Two outputs in one regular file (or one still to be created) would write
// over each other; a device such as /dev/null may take several.
bool SameOutputFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(a, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) return false;
  if (fs::equivalent(a, b, error)) return true;
  std::error_code error_a;
  std::error_code error_b;
  const fs::path canonical_a = fs::weakly_canonical(fs::absolute(a, error_a), error_a);
  const fs::path canonical_b = fs::weakly_canonical(fs::absolute(b, error_b), error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

// Descriptors that stay open until the end of a scope.
struct HeldDescriptors {
  std::vector<int> fds;
  ~HeldDescriptors() {
    for (int fd : fds) close(fd);
  }
};

// The file can be written, or created in its folder. A pipe only while a
// process reads it (one that nobody reads would hold the start up for
// ever); the descriptor that asked is held, so that the reader sees no end
// before the output itself is open.
bool CanWrite(const std::string& path, HeldDescriptors& pipes) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    pipes.fds.push_back(fd);
    return true;
  }
  if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// Reads the whole of an input file (what: "key", "memory"); a message
// naming the problem, or empty. Only a regular file is read (opened without
// waiting, so that a FIFO cannot hold the start up), and only up to
// max_bytes.
std::string ReadInputFile(const std::string& path, const char* what, off_t max_bytes,
                          std::vector<std::uint8_t>& codes) {
  const std::string cannot = std::string("cannot read the ") + what + " file " + path;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return cannot + ": " + std::strerror(errno);
  struct stat st{};
  std::string problem;
  if (fstat(fd, &st) != 0) {
    problem = cannot + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = cannot + ": not a regular file";
  } else if (st.st_size > max_bytes) {
    problem = cannot + ": larger than " + std::to_string(max_bytes) + " bytes";
  } else {
    codes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < codes.size()) {
      const ssize_t n = read(fd, codes.data() + got, codes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = cannot + ": " + std::strerror(errno);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    codes.resize(got);  // a file that shrank while read gives what it had
  }
  close(fd);
  return problem;
}

}  // namespace

std::string MemoryOf(const Options& options, std::vector<std::uint8_t>& memory) {
  if (options.memory_file.empty()) {
    memory = host::SimulatedMemory(ProgramTablesImage());
    return std::string();
  }
  std::string problem =
      ReadInputFile(options.memory_file, "memory", host::kRealMemoryBytes, memory);
  memory.resize(host::kRealMemoryBytes, 0);
  return problem;
}

namespace {

// The files a start writes besides the drives, all opened before the
// program starts.
class Outputs {
 public:
  // A message naming the file that cannot be written, or empty. Either all
  // are opened or none is touched.
  std::string Open(const Options& options) {
    const std::pair<const std::string*, const char*> files[] = {
        {&options.screen_file, "screen"}, {&options.sound_file, "sound"},
        {&options.report_file, "report"}};
    for (std::size_t i = 0; i < std::size(files); ++i) {
      for (std::size_t j = i + 1; j < std::size(files); ++j) {
        const std::string& first = *files[i].first;
        const std::string& second = *files[j].first;
        if (!first.empty() && !second.empty() && SameOutputFile(first, second)) {
          return std::string("the ") + files[i].second + " and the " + files[j].second +
                 " would both be written to " + second;
        }
      }
    }
    HeldDescriptors pipes;
    for (const auto& [path, what] : files) {
      if (!path->empty() && !CanWrite(*path, pipes)) return CannotWrite(what, *path);
    }
    if (!options.screen_file.empty()) {
      screen_ = std::make_unique<host::OutputFile>(options.screen_file, "w");
      if (!screen_->ok()) return CannotWrite("screen", options.screen_file);
    }
    if (!options.sound_file.empty()) {
      sound_ = std::make_unique<host::WavWriter>(options.sound_file);
      if (!sound_->ok()) return CannotWrite("sound", options.sound_file);
    }
    if (!options.report_file.empty()) {
      report_ = std::make_unique<host::ReportJournal>(options.report_file);
      if (!report_->ok()) return CannotWrite("report", options.report_file);
    }
    backup_folder_ = options.backup_folder;
    if (!backup_folder_.empty() && (!std::filesystem::is_directory(backup_folder_) ||
                                    access(backup_folder_.c_str(), W_OK | X_OK) != 0)) {
      return "cannot write to the backup folder " + backup_folder_;
    }
    return std::string();
  }

  void Attach(HostMachine& machine) {
    if (sound_ != nullptr) machine.sound().SetSink(sound_.get());
    if (!backup_folder_.empty()) {
      backup_ = std::make_unique<host::BackupStore>(backup_folder_, machine.dos());
      machine.SetBackup(backup_.get());
    }
    if (report_ == nullptr) return;
    host::HostDos& dos = machine.dos();
    report_->SetHostPathLookup([&dos](const std::string& dos_path) {
      return dos.HostPathOf(PString(dos_path.c_str()));
    });
    report_->SetOpenRefusal([&dos] { return dos.LastOpenRefusal(); });
    machine.SetJournal(report_.get());
  }

  // A crash signal while the terminal is in use still leaves the screen as
  // it was in the screen file (the report is written line by line anyway).
  void KeepScreenAtCrash(const HostMachine& machine) {
    if (screen_ == nullptr) return;
    crash_screen.fd = screen_->descriptor();
    crash_screen.cells = machine.ScreenCells();
    host::TerminalGuard::SetLastWords(WriteCrashScreen);
  }

  // Writes the screen as it is now and the sound up to now, and closes
  // every file: one "cannot write ..." line for each whose writing or
  // closing failed.
  std::vector<std::string> WriteFinalAndClose(const HostMachine& machine) {
    host::TerminalGuard::SetLastWords(nullptr);
    crash_screen = CrashScreen();
    std::vector<std::string> failed;
    auto note = [&failed](const char* what, const std::string& path, const std::string& failure) {
      if (!failure.empty()) failed.push_back(CannotWrite(what, path) + ": " + failure);
    };
    if (screen_ != nullptr) {
      screen_->Write(machine.ScreenDump());
      note("screen", screen_->path(), screen_->Close());
    }
    if (sound_ != nullptr) note("sound", sound_->path(), sound_->Close());
    if (report_ != nullptr) note("report", report_->path(), report_->Close());
    return failed;
  }

 private:
  static std::string CannotWrite(const char* what, const std::string& path) {
    return std::string("cannot write the ") + what + " file " + path;
  }

  std::unique_ptr<host::OutputFile> screen_;
  std::unique_ptr<host::WavWriter> sound_;
  std::unique_ptr<host::ReportJournal> report_;
  std::string backup_folder_;
  std::unique_ptr<host::BackupStore> backup_;
};

// SIGINT, SIGTERM and SIGHUP, while it lives, wait on a thread of their
// own instead of interrupting the program: the first asks the machine to
// end the program, whose outputs are then written the normal way, and the
// launcher ends the process by the signal once the terminal is given back
// (RaiseIfCaught). It is made before any other thread, which all inherit the
// blocked signals. A program that does not come to an end within kGraceMs,
// or a second signal, ends the process by the signal at once, the terminal
// restored by its guard.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~SignalWatch() {
    stop_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);  // to this thread only, which stops
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The machine the signal ends; null while there is none.
  void Attach(HostMachine* machine) {
    std::lock_guard<std::mutex> lock(mutex_);
    machine_ = machine;
    if (machine_ != nullptr && caught_ != 0) machine_->RequestEnd(ExitCodeOf(caught_));
  }
  int caught() const { return caught_; }

  // Ends the process by the signal caught, if one was.
  static void RaiseIfCaught(int signal) {
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    sigset_t just_it;
    sigemptyset(&just_it);
    sigaddset(&just_it, signal);
    pthread_sigmask(SIG_UNBLOCK, &just_it, nullptr);
    std::raise(signal);
  }

 private:
  static constexpr int kGraceMs = 2000;
  // What a shell shows for an end by the signal.
  static int ExitCodeOf(int signal) { return 128 + signal; }

  void Watch() {
    int signal = -1;
    while (signal < 0) signal = sigwaitinfo(&signals_, nullptr);  // EINTR: again
    if (stop_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      caught_ = signal;
      if (machine_ != nullptr) machine_->RequestEnd(ExitCodeOf(signal));
    }
    const timespec grace{kGraceMs / 1000, (kGraceMs % 1000) * 1000000L};
    int again = -1;
    do {
      again = sigtimedwait(&signals_, nullptr, &grace);
    } while (again < 0 && errno == EINTR);
    if (stop_) return;
    // The program did not come to an end, or a second signal came: the
    // signal's own way, now.
    pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
    kill(getpid(), signal);
  }

  sigset_t signals_{};
  sigset_t previous_mask_{};
  std::mutex mutex_;
  HostMachine* machine_ = nullptr;
  std::atomic<int> caught_{0};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

// Keeps a machine reachable and whole until the process ends.
void LeaveToExit(std::unique_ptr<HostMachine> machine) {
  static auto* const left = new std::unique_ptr<HostMachine>();  // never freed
  *left = std::move(machine);
}

// The lines of a screen's text that are not blank, without their trailing
// blanks.
std::string NonBlankLines(const std::string& screen_text) {
  std::string out;
  std::size_t at = 0;
  while (at < screen_text.size()) {
    std::size_t end = screen_text.find('\n', at);
    if (end == std::string::npos) end = screen_text.size();
    std::string line = screen_text.substr(at, end - at);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out += line + '\n';
    at = end + 1;
  }
  return out;
}

int LaunchWatched(const Options& options, std::ostream& out, std::ostream& err, Ending ending,
                  SignalWatch& watch) {
  auto refuse = [&err](const std::string& problem) {
    err << "zub: " << problem << '\n';
    return kExitUsage;
  };
  std::vector<std::string> unreadable;
  if (std::string problem = host::CheckDriveMounts(options.drives, &unreadable);
      !problem.empty()) {
    return refuse(problem);
  }
  if (!StartCanBeEntered(options)) return refuse("cannot enter " + StartText(options));
  std::vector<std::uint8_t> codes;
  if (!options.keys_file.empty()) {
    if (std::string problem =
            ReadInputFile(options.keys_file, "key", host::kMaxKeyScriptBytes, codes);
        !problem.empty()) {
      return refuse(problem);
    }
  }
  host::MachineConfig config = MachineConfigOf(options);
  if (std::string problem = MemoryOf(options, config.memory); !problem.empty()) {
    return refuse(problem);
  }
  Outputs outputs;
  if (std::string problem = outputs.Open(options); !problem.empty()) return refuse(problem);
  // A drive that attaches but can never be read is said before the start.
  for (const std::string& note : unreadable) err << "zub: " << note << '\n';

  std::unique_ptr<host::TerminalSession> terminal;
  std::unique_ptr<host::KeySource> keys;
  std::unique_ptr<host::Display> display;
  if (options.keys_file.empty()) {
    std::string problem;
    terminal = host::TerminalSession::Open(problem);
    if (terminal == nullptr) return refuse(problem);
    keys = terminal->MakeKeys();
    display = terminal->MakeDisplay();
  } else {
    keys = std::make_unique<host::ScriptKeys>(std::move(codes),
                                              host::ScriptKeys::Delivery::kPacedByWaits);
  }

  int code = 0;
  std::string io_report;
  std::vector<std::string> output_failures;
  std::string last_screen;  // what stays on the console after the end
  auto machine = std::make_unique<HostMachine>(std::move(config), std::move(keys),
                                               std::move(display));
  {
    EnterStart(machine->dos(), options);  // known to work from the probe
    outputs.Attach(*machine);
    if (terminal != nullptr) outputs.KeepScreenAtCrash(*machine);
    watch.Attach(machine.get());
    code = machine->Run([](const Platform& platform) { RunProgram(platform); });
    watch.Attach(nullptr);
    output_failures = outputs.WriteFinalAndClose(*machine);
    io_report = machine->io_error_report();
    if (terminal != nullptr && watch.caught() == 0) {
      last_screen = NonBlankLines(machine->ScreenText());
    }
  }
  machine->dos().RestDrives();
  if (ending == Ending::kLeaveToExit) {
    LeaveToExit(std::move(machine));
  } else {
    machine.reset();
  }
  if (terminal != nullptr) terminal->Restore();
  out << last_screen << std::flush;
  if (code == kExitIoFailure) err << "zub: " << io_report << '\n';
  for (const std::string& failure : output_failures) err << "zub: " << failure << '\n';
  if (!output_failures.empty() && code == 0) code = kExitIoFailure;
  return code;
}

}  // namespace

int Launch(const Options& options, std::ostream& out, std::ostream& err, Ending ending) {
  SignalWatch watch;
  const int code = LaunchWatched(options, out, err, ending, watch);
  SignalWatch::RaiseIfCaught(watch.caught());
  return code;
}

}  // namespace zub::launcher
