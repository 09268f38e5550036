// zub: parses the command line and hands over to Launch.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "launcher/launch.h"
#include "launcher/options.h"

int main(int argc, char** argv) {
  using namespace zub::launcher;
  const char* home = std::getenv("HOME");
  std::error_code ec;
  ParseContext context{std::filesystem::current_path(ec).string(), home != nullptr ? home : ""};
  auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), context);
  if (const std::string* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "zub: " << *problem << '\n';
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "zub " << ZUB_VERSION << '\n';
    return 0;
  }
  return Launch(options, std::cerr, Ending::kLeaveToExit);
}
