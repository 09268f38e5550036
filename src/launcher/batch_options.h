// The command line of the batch mode, `zub --batch scan|clean [OPTION]...
// PATH...`: what the user asked for, checked for form only.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace zub::launcher {

struct BatchOptions {
  enum class Mode { kScan, kClean };
  enum class Format { kText, kJsonl };
  Mode mode = Mode::kScan;
  std::vector<std::string> paths;  // in the order given
  std::string from_file;           // empty: none; "-": standard input
  unsigned shard = 1;              // the K of --shard K/N, from 1
  unsigned shards = 1;             // its N
  unsigned jobs = 0;               // 0: the number of processors
  std::string output_folder;       // clean: where the cleaned copies go
  bool in_place = false;           // clean: the inputs themselves
  std::string report_file;         // empty: standard output
  std::string memory_file;         // empty: the clean simulated memory
  Format format = Format::kText;
  bool help = false;
};

// The arguments after "--batch" -> the options, or a one-line message
// naming the problem.
std::variant<BatchOptions, std::string> ParseBatchOptions(const std::vector<std::string>& args);

// The text of `zub --batch --help`.
std::string BatchUsageText();

}  // namespace zub::launcher
