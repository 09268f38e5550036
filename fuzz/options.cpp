// The launcher's command lines, interactive and batch: arguments of
// arbitrary bytes (split at NUL bytes) give options or a one-line message,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "launcher/batch_options.h"
#include "launcher/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  auto expect_one_line = [](const auto& parsed) {
    if (const auto* message = std::get_if<std::string>(&parsed)) {
      if (message->empty() || message->find('\n') != std::string::npos) {
        fuzz::Fail("a refusal that is not one line");
      }
    }
  };
  const launcher::ParseContext context{"/work", "/home/user"};
  expect_one_line(launcher::ParseOptions(args, context));
  expect_one_line(launcher::ParseBatchOptions(args));
  return 0;
}
