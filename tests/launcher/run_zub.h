// Runs the built zub binary as a child process with standard input from
// /dev/null and collects what it wrote and how it ended.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace zub::test {

struct ZubRun {
  int exit_code = -1;   // -1 when it did not end normally
  int end_signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// kUnprivileged runs zub as the user "nobody" when the tests run as root,
// so that file permissions bind it as they bind a user.
enum class Privilege { kAsIs, kUnprivileged };
ZubRun RunZub(const std::vector<std::string>& args, const std::string& working_directory,
              Privilege privilege = Privilege::kAsIs);

// A fresh, empty scratch directory under ZUB_TEST_TMP for the running test.
std::string FreshTestDir();

// A fixed moment for the report's clock, 7 March 2024, 09:05:02 (month,
// day, hour, minute and second each below ten, so a format that drops a
// leading zero shows), and that moment as the report writes it.
std::tm FixedReportTime();
inline constexpr const char* kFixedReportDate = "2024-03-07 09:05:02";

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace zub::test
