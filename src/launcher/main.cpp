// zub: parses the command line and hands over to Launch.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "launcher/batch_options.h"
#include "launcher/batch_run.h"
#include "launcher/launch.h"
#include "launcher/options.h"

namespace {

using namespace zub::launcher;

// Whatever a library throws ends here, as one line and an exit code, never
// as an abort.
template <typename Step>
int Guarded(int exit_code, Step step) {
  try {
    return step();
  } catch (const std::exception& failure) {
    std::cerr << "zub: " << failure.what() << '\n';
  } catch (...) {
    std::cerr << "zub: unexpected failure\n";
  }
  return exit_code;
}

// The exit code of a command line that asks for no run: one with a
// problem (told on standard error) or one that asks for help (the usage
// text); nothing when the run goes on.
template <typename Options>
std::optional<int> NoRun(const std::variant<Options, std::string>& parsed,
                         std::string (*usage)()) {
  if (const std::string* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "zub: " << *problem << '\n';
    return kExitUsage;
  }
  if (std::get<Options>(parsed).help) {
    std::cout << usage();
    return 0;
  }
  return std::nullopt;
}

// zub --batch ...: a run without a keyboard over many PATHs.
int BatchMain(const std::vector<std::string>& args) {
  std::variant<BatchOptions, std::string> parsed = ParseBatchOptions(args);
  if (std::optional<int> exit_code = NoRun(parsed, BatchUsageText)) return *exit_code;
  const BatchOptions& options = std::get<BatchOptions>(parsed);
  return Guarded(kExitIoFailure, [&] { return RunBatch(options, std::cin, std::cout, std::cerr); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--batch") {
    return BatchMain(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::variant<Options, std::string> parsed;
  const int parse_code = Guarded(kExitUsage, [&] {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    ParseContext context{std::filesystem::current_path(ec).string(), home != nullptr ? home : ""};
    parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), context);
    return 0;
  });
  if (parse_code != 0) return parse_code;
  if (std::optional<int> exit_code = NoRun(parsed, UsageText)) return *exit_code;
  const Options& options = std::get<Options>(parsed);
  if (options.version) {
    std::cout << "zub " << ZUB_VERSION << '\n';
    return 0;
  }
  return Guarded(kExitIoFailure,
                 [&] { return Launch(options, std::cout, std::cerr, Ending::kLeaveToExit); });
}
