// The bounds of the batch: SIGINT and SIGTERM stop it in good order (the
// records so far whole, the rest summed up as interrupted, nothing left
// behind, the conventional exit code), and a dsktrans that never ends is
// killed and reaped at its time limit or at the stop. A dsktrans first on
// PATH that never ends stands in for a hostile image.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/batch_dsk.h"
#include "launcher/run_zub.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using launcher::Conversion;
using launcher::Dsktrans;

// dir/bin/dsktrans: writes its process id to $FAKE_DSKTRANS_PID (if set),
// then never ends.
std::string FakeDsktransFolder(const std::string& dir) {
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  WriteFile(bin + "/dsktrans",
            "#!/bin/sh\n"
            "[ -n \"$FAKE_DSKTRANS_PID\" ] && echo $$ > \"$FAKE_DSKTRANS_PID\"\n"
            "exec sleep infinity\n");
  fs::permissions(bin + "/dsktrans", fs::perms::owner_all);
  return bin;
}

std::string WithFirstOnPath(const std::string& folder) {
  const char* path = getenv("PATH");
  return folder + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// Whether this process has no child left, running or ended and not reaped.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A conversion that outlasts its limit fails and one stopped ends as
// stopped; either way the child is killed and reaped, and the stop comes
// without waiting for the limit.
TEST(Dsktrans, NeverEndingConversionIsKilledAndReapedAtItsLimitOrAtTheStop) {
  const std::string dir = FreshTestDir();
  WriteFile(dir + "/disk.imd", "IMD 1.18\x1a");
  const std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", WithFirstOnPath(FakeDsktransFolder(dir)).c_str(), 1);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  close(stop[1]);  // readable at once: stopped
  struct Case {
    const char* name;
    launcher::DsktransBounds bounds;
    Conversion::End end;
    std::string problem;
  };
  const Case cases[] = {
      {"limit", {std::chrono::milliseconds(100), -1}, Conversion::End::kFailed,
       "dsktrans took longer than 0.1 s over " + dir + "/disk.imd"},
      {"stop", {std::chrono::hours(1), stop[0]}, Conversion::End::kStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Conversion conversion = Dsktrans("imd", dir + "/disk.imd", "raw", dir + "/raw.img", c.bounds);
    EXPECT_EQ(conversion.end, c.end);
    EXPECT_EQ(conversion.problem, c.problem);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    EXPECT_TRUE(NoChildLeft());
  }
  close(stop[0]);
  setenv("PATH", old_path.c_str(), 1);
}

// The lines a descriptor gives until its end, one at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool Next(std::string& line) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

struct Started {
  pid_t pid = -1;
  int list = -1;    // the PATH list zub reads on its standard input
  int report = -1;  // its standard output
};

// zub --batch MODE [--output out] over --from - on a pipe, in dir, with
// the fake dsktrans first on PATH and TMPDIR in dir/tmp.
Started StartBatch(const std::string& dir, bool cleaning) {
  int list[2];
  int report[2];
  EXPECT_EQ(pipe2(list, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
  const std::string path = WithFirstOnPath(FakeDsktransFolder(dir));
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(list[0], 0);
    dup2(report[1], 1);
    const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("PATH", path.c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    setenv("FAKE_DSKTRANS_PID", (dir + "/dsktrans.pid").c_str(), 1);
    if (cleaning) {
      execl(ZUB_BINARY, ZUB_BINARY, "--batch", "clean", "--output", "out", "--jobs", "1",
            "--report-format", "jsonl", "--from", "-", static_cast<char*>(nullptr));
    } else {
      execl(ZUB_BINARY, ZUB_BINARY, "--batch", "scan", "--jobs", "1", "--report-format", "jsonl",
            "--from", "-", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(list[0]);
  close(report[1]);
  return {pid, list[1], report[0]};
}

// "PATH type ended" of a record.
std::string Brief(const Json& record) {
  std::string brief = record["path"].get<std::string>() + " " + record["type"].get<std::string>();
  if (record["type"] == "summary") {
    brief += " " + (record["ended"].is_null() ? std::string("-") : record["ended"].get<std::string>());
  }
  return brief;
}

// The first PATH, a folder, is scanned (or cleaned into a copy); the
// second, an ImageDisk image, hangs in dsktrans, and the signal comes then,
// while the list is still open: the image's conversion is ended, the PATHs
// after it are not started (nor copied), each gets its summary, nothing
// temporary is left, and zub ends with 128 + the signal.
TEST(BatchStop, SignalStopsTheBatchInGoodOrder) {
  struct Case {
    int signal;
    bool cleaning;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, true}}) {
    SCOPED_TRACE(c.signal == SIGINT ? "SIGINT, scan" : "SIGTERM, clean");
    const std::string dir = FreshTestDir();
    for (const char* folder : {"a", "b", "c", "d", "e", "tmp"}) fs::create_directories(dir + "/" + folder);
    const Sample sample = InfectedProgram(1, SampleKind::kCom);
    WriteFile(dir + "/a/A.COM", AsText(sample.bytes));
    WriteFile(dir + "/b/B.COM", AsText(sample.bytes));
    WriteFile(dir + "/x.imd", "IMD 1.18\x1a");
    ASSERT_EQ(mkfifo((dir + "/dsktrans.pid").c_str(), 0600), 0);
    const Started zub = StartBatch(dir, c.cleaning);
    const std::string list = "a\nx.imd\nb\nc\nd\ne\n";
    ASSERT_EQ(write(zub.list, list.data(), list.size()), static_cast<ssize_t>(list.size()));

    LineReader report(zub.report);
    std::vector<std::string> records;
    std::string line;
    while (records.empty() || records.back() != "a summary -") {
      ASSERT_TRUE(report.Next(line)) << ReadFile(dir + "/stderr.txt");
      records.push_back(Brief(Json::parse(line)));
    }
    // Opened once the fake dsktrans opens it to write its process id.
    const int fifo_fd = open((dir + "/dsktrans.pid").c_str(), O_RDONLY | O_CLOEXEC);
    LineReader fifo(fifo_fd);
    std::string dsktrans;
    ASSERT_TRUE(fifo.Next(dsktrans));
    close(fifo_fd);
    ASSERT_EQ(kill(zub.pid, c.signal), 0);
    while (report.Next(line)) records.push_back(Brief(Json::parse(line)));
    int status = 0;
    ASSERT_EQ(waitpid(zub.pid, &status, 0), zub.pid);
    close(zub.list);
    close(zub.report);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_EQ(records, (std::vector<std::string>{
                           "a find", "a summary -", "x.imd summary interrupted",
                           "b summary interrupted", "c summary interrupted",
                           "d summary interrupted", "e summary interrupted"}));
    const pid_t converter = std::stoi(dsktrans);
    const bool converter_gone = kill(converter, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(converter_gone);
    if (!converter_gone) kill(converter, SIGKILL);
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    if (!c.cleaning) continue;
    std::vector<std::string> copies;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/out")) {
      copies.push_back(fs::relative(entry.path(), dir + "/out").string());
    }
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"a", "a/A.COM", "x.imd"}));
    EXPECT_EQ(ReadFile(dir + "/out/a/A.COM"), AsText(CleanProgram(SampleKind::kCom)));
    EXPECT_EQ(ReadFile(dir + "/out/x.imd"), ReadFile(dir + "/x.imd"));
    EXPECT_EQ(ReadFile(dir + "/a/A.COM"), AsText(sample.bytes));
  }
}

}  // namespace
}  // namespace zub::test
