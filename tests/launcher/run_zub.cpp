/*
 * Gives the launcher tests a scratch folder, whole-file reads and writes, a fixed clock and a way
 * to run the zub binary. RunZub forks, points the child's output at two files in the working
 * directory, waits for its end and reads them back with ReadFile. FreshTestDir names its folder
 * after the running test, so it has to be called from inside one.
 */
#include "launcher/run_zub.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zub::test {

namespace fs = std::filesystem;

std::tm FixedReportTime() {
  std::tm when{};
  // tm counts years from 1900 and months from 0, so these are 124 and 2. The moment must stay in
  // step with kFixedReportDate.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 3 - 1;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 2;
  return when;
}

std::string FreshTestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(ZUB_TEST_TMP) / "launcher" /
                 (std::string(info->test_suite_name()) + "." + info->name());
  // A second call within one test wipes what was written since the first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

ZubRun RunZub(const std::vector<std::string>& args, const std::string& working_directory,
              Privilege privilege) {
  std::string out_path = working_directory + "/.zub_stdout";
  std::string err_path = working_directory + "/.zub_stderr";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(working_directory.c_str()) != 0) _exit(127);
    // Opened before the change of user below, so the output files work even in a folder where
    // "nobody" may not create any.
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    constexpr uid_t kNobody = 65534;
    // The user id goes last: once it is given up, the process may no longer change its groups. A
    // failed step ends the child, so zub does not run as root by mistake.
    if (privilege == Privilege::kUnprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    std::vector<char*> argv;
    std::string program = ZUB_BINARY;
    argv.push_back(program.data());
    // argv points into these strings, so they must stay alive and unchanged until execv.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    _exit(127);
  }
  ZubRun run;
  int status = 0;
  // Exit and signal exclude each other: a child ended by SIGTERM gives end_signal 15 and leaves
  // exit_code at -1.
  if (child > 0 && waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.end_signal = WTERMSIG(status);
  }
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

}  // namespace zub::test
