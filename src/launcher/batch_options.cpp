/*
 * Turns the words after --batch into BatchOptions or an error message. The first word sets the
 * mode or asks for help; then one pass sorts the rest into paths and options, Apply stores the
 * values, and Check tests the combination once the whole line has been read. The pass ends at the
 * first problem, and options are handed back only when there is none. No path is opened or looked
 * up here.
 */
#include "launcher/batch_options.h"

#include <charconv>
#include <set>

#include "launcher/options.h"

namespace zub::launcher {

namespace {

// A whole decimal number from 1 to most, or false.
bool ParseCount(const std::string& text, unsigned most, unsigned& value) {
  // from_chars takes no sign or leading space, and stop must reach the end, so "12x", "-3" and an
  // empty text fail, as does a number too large for unsigned. When false comes back, value may
  // already hold a number out of range.
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= 1 && value <= most;
}

constexpr unsigned kMostJobs = 1024;
constexpr unsigned kMostShards = 1000000;

// Good for one Parse call: nothing resets the members between calls.
class BatchParser {
 public:
  std::variant<BatchOptions, std::string> Parse(const std::vector<std::string>& args) {
    std::size_t i = 0;
    if (i < args.size() && args[i] == "--help") {
      options_.help = true;
      return options_;
    }
    if (i >= args.size() || (args[i] != "scan" && args[i] != "clean")) {
      return std::string("--batch needs scan or clean");
    }
    options_.mode = args[i++] == "scan" ? BatchOptions::Mode::kScan : BatchOptions::Mode::kClean;
    bool only_paths = false;
    for (; i < args.size() && error_.empty(); ++i) {
      const std::string& arg = args[i];
      // A single dash does not make an option, so "-" and "-x" land in paths.
      if (only_paths || !arg.starts_with("--")) {
        options_.paths.push_back(arg);
        continue;
      }
      if (arg == "--") {
        only_paths = true;
        continue;
      }
      // Only the first '=' splits, so --from=a=b has the value "a=b"; without one, npos makes
      // substr take the whole word.
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      // Kept by name without the value, so --jobs 2 --jobs=3 is refused.
      if (!given_.insert(name).second) return name + " given twice";
      if (name == "--in-place" || name == "--help") {
        if (equals != std::string::npos) return name + " takes no value";
        (name == "--help" ? options_.help : options_.in_place) = true;
        continue;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, even one starting with "--"; at the end
        // of the line value stays empty and Apply reports it.
        value = args[++i];
      }
      Apply(name, value);
    }
    if (error_.empty()) Check();
    if (!error_.empty()) return error_;
    return options_;
  }

 private:
  void Apply(const std::string& name, const std::string& value) {
    if (value.empty()) return Fail(name + " needs a value");
    if (name == "--jobs") {
      if (!ParseCount(value, kMostJobs, options_.jobs)) {
        Fail("--jobs needs a number from 1 to " + std::to_string(kMostJobs));
      }
    } else if (name == "--shard") {
      SetShard(value);
    } else if (name == "--from") {
      options_.from_file = value;
    } else if (name == "--output") {
      options_.output_folder = value;
    } else if (name == "--report") {
      options_.report_file = value;
    } else if (name == "--memory") {
      options_.memory_file = value;
    } else if (name == "--report-format") {
      if (value == "text") {
        options_.format = BatchOptions::Format::kText;
      } else if (value == "jsonl") {
        options_.format = BatchOptions::Format::kJsonl;
      } else {
        Fail("--report-format needs text or jsonl");
      }
    } else {
      Fail("unknown batch option '" + name + "'");
    }
  }

  // K/N with 1 <= K <= N.
  void SetShard(const std::string& value) {
    const std::size_t slash = value.find('/');
    unsigned shard = 0;
    unsigned shards = 0;
    // N is read first because it is the upper limit for K: "3/8" gives shard 3 of 8, while "9/8"
    // and "0/8" fail.
    if (slash == std::string::npos || !ParseCount(value.substr(slash + 1), kMostShards, shards) ||
        !ParseCount(value.substr(0, slash), shards, shard)) {
      return Fail("--shard needs K/N with 1 <= K <= N");
    }
    options_.shard = shard;
    options_.shards = shards;
  }

  void Check() {
    const bool clean = options_.mode == BatchOptions::Mode::kClean;
    if (options_.help) return;
    if (options_.paths.empty() && options_.from_file.empty()) return Fail("--batch needs a PATH");
    if (!clean && (options_.in_place || !options_.output_folder.empty())) {
      return Fail("--output and --in-place are for clean");
    }
    // Equal means exactly one of the two was given: --in-place with no folder (true, true) or a
    // folder without --in-place (false, false). Both or neither falls through to the error.
    if (clean && options_.in_place == options_.output_folder.empty()) return;
    if (clean) Fail("clean needs either --output DIR or --in-place");
  }

  // Keeps the first message; a later one is dropped.
  void Fail(std::string message) {
    if (error_.empty()) error_ = OneLine(std::move(message));
  }

  BatchOptions options_;
  std::set<std::string> given_;
  // Empty means no problem so far; the loop in Parse tests it before each word.
  std::string error_;
};

}  // namespace

std::variant<BatchOptions, std::string> ParseBatchOptions(const std::vector<std::string>& args) {
  return BatchParser().Parse(args);
}

// Repeats the option names of Parse and Apply by hand, so an option added there needs a line here.
std::string BatchUsageText() {
  return "Usage: zub --batch scan|clean [OPTION]... PATH...\n"
         "Scans (or cleans) each PATH without a keyboard, each on a machine of its own:\n"
         "a host folder, a disk image (.img .ima .vfd .dsk .flp, .imd .td0 .cqm), an\n"
         "archive (.zip .lzh .lha .7z .tar and compressed tars), or a folder of these.\n"
         "\n"
         "  --jobs N             scan N PATHs at once (default: the processors)\n"
         "  --from FILE          read more PATHs from FILE, one a line ('-': stdin)\n"
         "  --shard K/N          take only the K-th of N shares of the PATHs\n"
         "  --output DIR         clean: write cleaned copies below DIR, inputs untouched\n"
         "  --in-place           clean: change the inputs themselves\n"
         "  --report FILE        append the report to FILE (default: standard output)\n"
         "  --report-format F    text (default) or jsonl\n"
         "  --memory FILE        every machine's first MiB from a raw image (as zub's\n"
         "                       --memory; default: the clean simulated memory)\n"
         "\n"
         "Exit codes: 0 nothing found (clean: everything found removed), 1 a PATH or\n"
         "an output failed, 2 usage error, 4 something found, 5 found and not all\n"
         "removed, 130 (143) stopped by Ctrl-C (SIGTERM) at the next safe point.\n";
}

}  // namespace zub::launcher
