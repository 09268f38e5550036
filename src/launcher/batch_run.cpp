#include "launcher/batch_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/batch_dsk.h"
#include "launcher/batch_records.h"
#include "launcher/batch_report.h"
#include "launcher/batch_sources.h"
#include "launcher/batch_stop.h"
#include "launcher/batch_unit.h"
#include "launcher/launch.h"
#include "platform/host/output_file.h"
#include "platform/host/temporary_folder.h"

namespace zub::launcher {

namespace {

namespace fs = std::filesystem;

// PATHs started ahead of the one being written, per job.
constexpr unsigned kPathsAheadPerJob = 4;
// A conversion of any floppy takes well under a second; a hostile image
// must not hold a job up for ever.
constexpr std::chrono::seconds kDsktransLimit{60};

// What one job found: its units' reports and the jobs it started, whose
// reports come after its own.
struct Node {
  std::vector<UnitReport> units;
  std::vector<std::shared_ptr<Node>> children;
  bool done = false;
};

// A table of descriptors unshared from the process's is only as large as
// the descriptors open then, and the kernel grows a table that several
// threads share only after an RCU grace period, milliseconds each time: a
// folder drive's read-ahead threads, which keep dozens of files open, would
// wait for several. So a worker grows its table once, while it alone uses
// it, to what the process may open (up to kDescriptorsAhead).
constexpr int kDescriptorsAhead = 1024;

void GrowDescriptorTable() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const int room = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kDescriptorsAhead));
  const int any = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  const int last = fcntl(any, F_DUPFD_CLOEXEC, room - 1);
  if (last >= 0) close(last);
  close(any);
}

// Worker threads over a queue of jobs; the writer waits for each node in
// turn.
class JobPool {
 public:
  explicit JobPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~JobPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // A job fills its node, then the node is marked done.
  void Start(std::shared_ptr<Node> node, std::function<void(Node&)> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back([this, node, job = std::move(job)] {
        job(*node);
        {
          std::lock_guard<std::mutex> done_lock(mutex_);
          node->done = true;
        }
        node_done_.notify_all();
      });
    }
    work_ready_.notify_one();
  }

  // Waits until node is done, calling tick about every interval meanwhile
  // (never, without a tick).
  void Await(const Node& node, const std::function<void()>& tick) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!node.done) {
      if (!tick) {
        node_done_.wait(lock, [&node] { return node.done; });
        break;
      }
      node_done_.wait_for(lock, std::chrono::milliseconds(kTickMs));
      lock.unlock();
      tick();
      lock.lock();
    }
  }

 private:
  static constexpr int kTickMs = 250;

  // Each worker keeps a descriptor table of its own: a machine opens and
  // closes its files at every transfer, and in one shared table the jobs
  // would queue for its lock. A job opens, uses and closes its descriptors
  // on its worker alone (the threads a machine starts share its table).
  // ThreadSanitizer keeps one record per descriptor number for the whole
  // process, so under it the workers share the one table: slower, the same
  // results.
  void Work() {
#if !defined(__SANITIZE_THREAD__)
    // Failing, the worker only shares the table.
    if (unshare(CLONE_FILES) == 0) GrowDescriptorTable();
#endif
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable node_done_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Counts the progress line shows, kept by the jobs.
struct Progress {
  std::atomic<std::uint64_t> drives{0};
  std::atomic<std::uint64_t> finds{0};
};

// Where a PATH's cleaned copy goes: the same relative path below the
// output folder (an absolute one, or one that climbs, from the root).
std::string CopyPlace(const std::string& output_folder, const std::string& path) {
  fs::path relative = fs::path(path).lexically_normal();
  if (relative.is_absolute() || (!relative.empty() && *relative.begin() == "..")) {
    std::error_code ignored;
    relative = fs::absolute(relative, ignored).lexically_normal().relative_path();
  }
  return (fs::path(output_folder) / relative).lexically_normal().string();
}

bool Below(const fs::path& inner, const fs::path& outer) {
  std::error_code ignored;
  const std::string a = fs::weakly_canonical(fs::absolute(inner, ignored), ignored).string();
  const std::string b = fs::weakly_canonical(fs::absolute(outer, ignored), ignored).string();
  return a == b || a.starts_with(b.ends_with('/') ? b : b + '/');
}

// Copies a PATH (file or folder, links left out) to its place; empty, or
// what went wrong.
std::string CopyInput(const std::string& from, const std::string& to, bool folder) {
  std::error_code error;
  if (folder && Below(to, from)) return "the output folder is inside " + from;
  fs::create_directories(fs::path(to).parent_path(), error);
  if (!error) {
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::skip_symlinks |
                 fs::copy_options::overwrite_existing,
             error);
  }
  return error ? "cannot copy " + from + " to " + to + ": " + error.message() : std::string();
}

// Runs a step of a job; a failure of the host (no memory, say) becomes an
// error record of its own instead of ending the batch.
void Guarded(const std::string& path, const std::string& source, Node& node,
             const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& failure) {
    UnitReport report;
    report.path = path;
    report.source = source;
    report.records.push_back(ErrorRecord("cannot run", failure.what()));
    node.units.push_back(std::move(report));
  }
}

// The unit of a drive the stop kept from being scanned.
UnitReport InterruptedUnit(const std::string& path, const std::string& source, bool cleaning) {
  UnitReport report;
  report.path = path;
  report.source = source;
  report.cleaning = cleaning;
  report.records.push_back(InterruptedSummary());
  return report;
}

class Batch {
 public:
  Batch(const BatchOptions& options, const std::vector<std::uint8_t>& memory, Progress& progress,
        JobPool& pool, BatchStop& stop)
      : options_(options), memory_(memory), progress_(progress), pool_(pool), stop_(stop) {}

  // The job of one PATH. A PATH that is a link is taken for what it
  // leads to (links below a folder are never followed). Once the batch is
  // stopped, a PATH is not started.
  void PlanPath(const std::string& path, Node& node) {
    if (Stopped()) return node.units.push_back(InterruptedUnit(path, path, Cleaning()));
    UnitReport report = NewReport(path, path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      return Fail(node, report, "unreadable",
                  "cannot read " + path + ": " + (error ? error.message() : "no such file"));
    }
    const std::string target =
        fs::is_symlink(fs::symlink_status(path, error)) ? fs::canonical(path, error).string() : path;
    const SourceKind kind = KindOf(target);
    if (kind == SourceKind::kUnknown) {
      return Fail(node, report, "not recognised",
                  "neither a folder nor a disk image or archive of a known format: " + path);
    }
    std::string work = target;
    if (Cleaning() && !options_.in_place) {
      work = CopyPlace(options_.output_folder, path);
      if (std::string problem = CopyInput(target, work, kind == SourceKind::kFolder);
          !problem.empty()) {
        return Fail(node, report, "write", problem);
      }
    }
    if (kind != SourceKind::kFolder) return RunContainer(path, path, work, kind, node);
    report.drive = "folder";
    report.output = OutputOf(work);
    // A scan looks for the images and archives while the folder is
    // scanned, on threads of its own whatever the jobs (or after the scan
    // when the host has no thread to spare), and starts their jobs once it
    // has them all; a cleaning first cleans the folder's own files, which
    // the images and archives are among.
    std::future<Nodes> search;
    if (!Cleaning()) {
      search = std::async(std::launch::async | std::launch::deferred,
                          [this, path, work] { return StartContainers(path, work); });
    }
    Scan(ScanUnit{work, false, Cleaning(), path, nullptr, &memory_}, report);
    node.units.push_back(std::move(report));
    node.children = Cleaning() ? StartContainers(path, work) : search.get();
  }

 private:
  using Nodes = std::vector<std::shared_ptr<Node>>;

  // A job for each image and archive below the folder work; their nodes.
  Nodes StartContainers(const std::string& path, const std::string& work) {
    Nodes started;
    for (const std::string& inner : ContainersBelow(work, false)) {
      const std::string shown = path + inner.substr(work.size());
      started.push_back(std::make_shared<Node>());
      pool_.Start(started.back(), [this, path, shown, inner](Node& into) {
        Guarded(path, shown, into, [&] { RunContainer(path, shown, inner, KindOf(inner), into); });
      });
    }
    return started;
  }

  bool Cleaning() const { return options_.mode == BatchOptions::Mode::kClean; }
  bool Stopped() const { return stop_.signal() != 0; }
  std::string OutputOf(const std::string& work) const {
    return Cleaning() && !options_.in_place ? work : std::string();
  }

  UnitReport NewReport(const std::string& path, const std::string& source) const {
    UnitReport report;
    report.path = path;
    report.source = source;
    report.cleaning = Cleaning();
    return report;
  }

  void Fail(Node& node, UnitReport& report, std::string error, std::string text) {
    report.records.push_back(ErrorRecord(std::move(error), std::move(text)));
    node.units.push_back(std::move(report));
  }

  void Scan(ScanUnit unit, UnitReport& report) {
    unit.stop = &stop_;
    ScanOnMachine(unit, report);
    progress_.drives += 1;
    for (const BatchRecord& record : report.records) {
      if (record.type == BatchRecord::Type::kFind) progress_.finds += 1;
    }
  }

  // An image or archive: shown is its path as reported, work the file
  // scanned (the input, or its copy for a cleaning).
  void RunContainer(const std::string& path, const std::string& shown, const std::string& work,
                    SourceKind kind, Node& node) {
    if (Stopped()) return node.units.push_back(InterruptedUnit(path, shown, Cleaning()));
    UnitReport report = NewReport(path, shown);
    report.output = OutputOf(work);
    if (kind == SourceKind::kArchive) return RunArchive(report, work, node);
    report.drive = "image";
    if (kind == SourceKind::kDskImage) {
      RunDskImage(report, work, nullptr);
    } else {
      Scan(ScanUnit{work, true, Cleaning(), std::string(), nullptr, &memory_}, report);
    }
    node.units.push_back(std::move(report));
  }

  // Through a raw copy in a temporary folder; a cleaned copy goes back in
  // the image's own format. Inside an archive, only scanned.
  void RunDskImage(UnitReport& report, const std::string& work,
                   const host::UnpackedArchive* archive) {
    std::string problem;
    const std::unique_ptr<host::TemporaryFolder> temporary = host::TemporaryFolder::Make(problem);
    if (temporary == nullptr) {
      report.records.push_back(ErrorRecord("unreadable", problem));
      return;
    }
    const std::string type = DskTypeOf(work);
    const std::string raw = temporary->path() + "/disk.img";
    // The stop ends the copy into the temporary folder, which goes with
    // its folder.
    const Conversion in =
        type.empty() ? Conversion{Conversion::End::kFailed, std::string()}
                     : Dsktrans(type, work, "raw", raw, {kDsktransLimit, stop_.wake_fd()});
    if (in.end == Conversion::End::kStopped) return report.records.push_back(InterruptedSummary());
    if (in.end == Conversion::End::kFailed) {
      report.records.push_back(ErrorRecord("not recognised", "not a disk image: " + work +
                                                                 (in.problem.empty() ? "" : ": ") +
                                                                 in.problem));
      return;
    }
    Scan(ScanUnit{raw, true, Cleaning(), std::string(), archive, &memory_}, report);
    if (archive != nullptr || !Cleaning() || !AnyRemoved(report)) return;
    // Written beside the image, with its mode, and renamed over it, so the
    // image is always either the old one or the whole new one. The stop
    // leaves this copy to finish: the removals made are the image's.
    const fs::path image(work);
    const std::string back =
        (image.parent_path() / (".zub-cleaned-" + image.filename().string())).string();
    problem = Dsktrans("raw", raw, type, back, {kDsktransLimit, -1}).problem;
    std::error_code error;
    if (problem.empty()) fs::permissions(back, fs::status(work, error).permissions(), error);
    if (problem.empty() && !error) fs::rename(back, work, error);
    if (!problem.empty() || error) {
      std::error_code ignored;
      fs::remove(back, ignored);
      report.records.push_back(ErrorRecord(
          "write", "cannot write the cleaned image back to " + work + ": " +
                       (problem.empty() ? error.message() : problem)));
    }
  }

  static bool AnyRemoved(const UnitReport& report) {
    for (const BatchRecord& record : report.records) {
      if (record.type == BatchRecord::Type::kFind && record.removed) return true;
    }
    return false;
  }

  // The archive as a read-only drive, then each image inside it on a
  // machine of its own.
  void RunArchive(UnitReport& report, const std::string& work, Node& node) {
    std::string problem;
    const std::unique_ptr<host::UnpackedArchive> unpacked =
        host::UnpackedArchive::Unpack(work, problem);
    if (unpacked == nullptr) return Fail(node, report, "not recognised", problem);
    report.drive = "archive";
    Scan(ScanUnit{unpacked->folder(), false, Cleaning(), std::string(), unpacked.get(),
                  &memory_}, report);
    node.units.push_back(report);
    for (const std::string& inner : ContainersBelow(unpacked->folder(), true)) {
      UnitReport image = NewReport(report.path, report.source);
      image.member = unpacked->MemberOf(inner);
      image.drive = "image";
      if (KindOf(inner) == SourceKind::kDskImage) {
        RunDskImage(image, inner, unpacked.get());
      } else {
        Scan(ScanUnit{inner, true, Cleaning(), std::string(), unpacked.get(), &memory_}, image);
      }
      node.units.push_back(std::move(image));
    }
  }

  const BatchOptions& options_;
  const std::vector<std::uint8_t>& memory_;  // every machine's first MiB
  Progress& progress_;
  JobPool& pool_;
  BatchStop& stop_;
};

// What the exit code is made of.
struct Outcome {
  bool found = false;
  bool not_removed = false;
  bool error = false;

  void Add(const UnitReport& unit) {
    for (const BatchRecord& record : unit.records) {
      if (record.type == BatchRecord::Type::kError) error = true;
      if (record.type != BatchRecord::Type::kFind) continue;
      found = true;
      if (unit.cleaning && !record.removed) not_removed = true;
    }
  }
  int Code(bool cleaning, int stop_signal) const {
    if (stop_signal != 0) return 128 + stop_signal;
    if (not_removed) return kExitNotAllRemoved;
    if (found && !cleaning) return kExitFound;
    return error ? kExitIoFailure : 0;
  }
};

// The PATHs of the batch in order, the shard's share of them: the command
// line's, then the lines of --from as they are read, on a thread of its
// own, so that a list still being written (a pipe) is taken as it comes
// and holds up neither the PATHs before it nor the stop. A list that has
// not ended when the batch does is left to the end of the process.
class PathFeed {
 public:
  PathFeed(const BatchOptions& options, BatchStop& stop)
      : shared_(std::make_shared<Shared>(options)),
        wake_(stop, [shared = shared_] {
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->arrived.notify_all();
        }),
        stop_(stop) {
    for (const std::string& path : options.paths) shared_->Add(path);
  }
  ~PathFeed() {
    if (!reader_.joinable()) return;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->abandoned = true;
    if (shared_->ended) {
      reader_.join();
    } else {
      reader_.detach();
    }
  }
  PathFeed(const PathFeed&) = delete;
  PathFeed& operator=(const PathFeed&) = delete;

  // Starts reading the list of --from (in for "-"), if any; false with
  // the problem when it cannot be read. The list is opened on the
  // reader's thread too: a FIFO waits there for its writer.
  bool Read(const std::string& from_file, std::istream& in, std::string& problem) {
    if (from_file.empty()) {
      shared_->ended = true;
      return true;
    }
    if (from_file != "-" && access(from_file.c_str(), R_OK) != 0) {
      problem = "cannot read the PATH list " + from_file;
      return false;
    }
    reader_ = std::thread([shared = shared_, from_file, &in] {
      if (from_file == "-") return shared->ReadLines(in);
      std::ifstream file(from_file);
      shared->ReadLines(file);
    });
    return true;
  }

  // The next PATH, waiting for it when wait says so; false when there is
  // none (yet), at the end of the list, and once the batch is stopped.
  bool Next(std::string& path, bool wait) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (wait) {
      shared_->arrived.wait(lock, [this] {
        return !shared_->paths.empty() || shared_->ended || stop_.signal() != 0;
      });
    }
    if (shared_->paths.empty() || stop_.signal() != 0) return false;
    path = std::move(shared_->paths.front());
    shared_->paths.pop_front();
    return true;
  }

  // The PATHs read and not taken (once the batch is stopped).
  std::deque<std::string> Untaken() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return std::move(shared_->paths);
  }

  // The PATHs of the shard known so far, taken or not.
  std::size_t known() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->known;
  }

 private:
  struct Shared {
    explicit Shared(const BatchOptions& options) : shard(options.shard), shards(options.shards) {}

    // A PATH of the whole list, taken when it is the shard's.
    void Add(const std::string& path) {
      if (index++ % shards == shard - 1) {
        paths.push_back(path);
        ++known;
      }
    }
    void ReadLines(std::istream& list) {
      for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (abandoned) return;
        Add(line);
        arrived.notify_all();
      }
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      arrived.notify_all();
    }

    const unsigned shard;
    const unsigned shards;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> paths;  // read and not taken
    std::size_t index = 0;          // in the whole list
    std::size_t known = 0;
    bool ended = false;
    bool abandoned = false;
  };

  std::shared_ptr<Shared> shared_;
  std::thread reader_;
  BatchStop::Subscription wake_;
  BatchStop& stop_;
};

// "12/40 PATHs, 130 drives, 3 finds, 5.2 drives/s, 0:42 left", on a
// terminal only.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, const Progress& progress)
      : err_(err), progress_(progress), start_(Clock::now()), shown_(isatty(STDERR_FILENO) == 1) {}

  void Known(std::size_t paths) { paths_ = paths; }
  void PathDone() { ++paths_done_; }
  std::function<void()> Tick() {
    if (!shown_) return nullptr;
    return [this] { Draw(); };
  }
  void Draw() {
    if (!shown_) return;
    const double seconds =
        std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(paths_done_) / seconds : 0;
    char line[160];
    std::snprintf(line, sizeof line, "\rzub: %zu/%zu PATHs, %llu drives, %llu finds, %.1f PATHs/s",
                  paths_done_, paths_, static_cast<unsigned long long>(progress_.drives.load()),
                  static_cast<unsigned long long>(progress_.finds.load()), rate);
    std::string text = line;
    if (rate > 0) {
      const auto left = static_cast<unsigned long long>(static_cast<double>(paths_ - paths_done_) / rate);
      text += ", " + std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") +
              std::to_string(left % 60) + " left";
    }
    err_ << text << "\x1b[K" << std::flush;
  }
  void Clear() {
    if (shown_) err_ << "\r\x1b[K" << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  const Progress& progress_;
  std::size_t paths_ = 0;
  std::size_t paths_done_ = 0;
  Clock::time_point start_;
  bool shown_;
};

// Writes a node's reports, then its children's, each once it is done.
void WriteNode(JobPool& pool, const Node& node, const std::function<void(const UnitReport&)>& write,
               const std::function<void()>& tick) {
  pool.Await(node, tick);
  for (const UnitReport& unit : node.units) write(unit);
  for (const std::shared_ptr<Node>& child : node.children) WriteNode(pool, *child, write, tick);
}

}  // namespace

int RunBatch(const BatchOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  BatchStop stop;  // before any other thread
  PathFeed feed(options, stop);
  std::string problem;
  if (!feed.Read(options.from_file, in, problem)) {
    err << "zub: " << problem << '\n';
    return kExitUsage;
  }
  std::unique_ptr<host::OutputFile> report_file;
  if (!options.report_file.empty()) {
    report_file = std::make_unique<host::OutputFile>(options.report_file, "a");
    if (!report_file->ok()) {
      err << "zub: cannot write the report file " << options.report_file << '\n';
      return kExitUsage;
    }
  }
  Options memory_options;
  memory_options.memory_file = options.memory_file;
  std::vector<std::uint8_t> memory;
  if (problem = MemoryOf(memory_options, memory); !problem.empty()) {
    err << "zub: " << problem << '\n';
    return kExitUsage;
  }
  if (!options.output_folder.empty()) {
    std::error_code error;
    fs::create_directories(options.output_folder, error);
    if (error || access(options.output_folder.c_str(), W_OK | X_OK) != 0) {
      err << "zub: cannot write to the output folder " << options.output_folder << '\n';
      return kExitUsage;
    }
  }
  // The archive library converts its members' dates in the local time
  // zone, from several jobs at once. Without TZ the C library reads the
  // zone afresh at every conversion; named (as the zone it reads anyway),
  // it is read once, here, before any job.
  setenv("TZ", ":/etc/localtime", 0);
  tzset();
  host::RemoveLeftTemporaryFolders();
  const unsigned jobs = options.jobs != 0 ? options.jobs
                                          : std::max(1u, std::thread::hardware_concurrency());
  Progress progress;
  ProgressLine line(err, progress);
  Outcome outcome;
  const bool cleaning = options.mode == BatchOptions::Mode::kClean;
  auto write = [&](const UnitReport& unit) {
    outcome.Add(unit);
    const std::string text = FormatUnit(unit, options.format);
    if (report_file != nullptr) {
      report_file->Write(text);
      report_file->Flush();
    } else {
      out << text << std::flush;
    }
  };
  {
    JobPool pool(jobs);
    Batch batch(options, memory, progress, pool, stop);
    // The PATHs are started a window ahead of the one written, so that a
    // long list neither waits nor is held in the queue all at once; the
    // next PATH is waited for only when none is being scanned.
    const std::size_t window = std::size_t{kPathsAheadPerJob} * jobs;
    std::deque<std::shared_ptr<Node>> started;
    for (;;) {
      std::string path;
      while (started.size() < window && feed.Next(path, started.empty())) {
        started.push_back(std::make_shared<Node>());
        pool.Start(started.back(), [&batch, path](Node& node) {
          Guarded(path, path, node, [&] { batch.PlanPath(path, node); });
        });
      }
      if (started.empty()) break;  // the list has ended, or the batch was stopped
      line.Known(feed.known());
      WriteNode(pool, *started.front(), write, line.Tick());
      started.pop_front();
      line.PathDone();
      line.Draw();
    }
    // Once stopped, the PATHs read and not started are not scanned.
    for (const std::string& path : feed.Untaken()) write(InterruptedUnit(path, path, cleaning));
  }
  line.Clear();
  int code = outcome.Code(cleaning, stop.signal());
  if (report_file != nullptr) {
    if (const std::string& failure = report_file->Close(); !failure.empty()) {
      err << "zub: cannot write the report file " << options.report_file << ": " << failure << '\n';
      code = kExitIoFailure;
    }
  } else if (!out) {
    code = kExitIoFailure;
  }
  return code;
}

}  // namespace zub::launcher
