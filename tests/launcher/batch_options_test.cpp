// The batch mode's command line: what each form gives, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "launcher/batch_options.h"

namespace zub::launcher {
namespace {

TEST(BatchOptions, EachOptionIsTaken) {
  // A value may be the next argument or follow an equals sign, as in --shard=2/5. A lone - counts
  // as a value for --from, and after -- even a word that begins with dashes is a path.
  const auto parsed = ParseBatchOptions({"clean", "--jobs", "3", "--shard=2/5", "--from", "-",
                                         "--output", "out", "--report", "r.jsonl",
                                         "--report-format", "jsonl", "a", "--", "--odd name"});
  // The text after << is evaluated only if the check fails; on success the variant holds no string
  // and std::get would throw.
  ASSERT_TRUE(std::holds_alternative<BatchOptions>(parsed)) << std::get<std::string>(parsed);
  const BatchOptions& options = std::get<BatchOptions>(parsed);
  EXPECT_EQ(options.mode, BatchOptions::Mode::kClean);
  EXPECT_EQ(options.jobs, 3u);
  EXPECT_EQ(options.shard, 2u);
  EXPECT_EQ(options.shards, 5u);
  EXPECT_EQ(options.from_file, "-");
  EXPECT_EQ(options.output_folder, "out");
  EXPECT_EQ(options.report_file, "r.jsonl");
  EXPECT_EQ(options.format, BatchOptions::Format::kJsonl);
  EXPECT_EQ(options.paths, (std::vector<std::string>{"a", "--odd name"}));
}

TEST(BatchOptions, RefusalsNameTheProblem) {
  // Each row pairs arguments with a fragment that the refusal must contain. K in K/N runs from 1
  // to N, so 0/4 and 5/4 both fail. The newline and the escape byte each come back as one question
  // mark.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "needs scan or clean"},
      {{"check", "a"}, "needs scan or clean"},
      {{"scan"}, "needs a PATH"},
      {{"scan", "--jobs", "0", "a"}, "--jobs needs a number"},
      {{"scan", "--jobs", "2x", "a"}, "--jobs needs a number"},
      {{"scan", "--shard", "0/4", "a"}, "--shard needs K/N"},
      {{"scan", "--shard", "5/4", "a"}, "--shard needs K/N"},
      {{"scan", "--shard", "4", "a"}, "--shard needs K/N"},
      {{"scan", "--report-format", "xml", "a"}, "text or jsonl"},
      {{"scan", "--output", "out", "a"}, "are for clean"},
      {{"clean", "a"}, "either --output DIR or --in-place"},
      {{"clean", "--in-place", "--output", "o", "a"}, "either --output DIR or --in-place"},
      {{"scan", "--jobs", "2", "--jobs", "3", "a"}, "given twice"},
      {{"scan", "--colour", "a"}, "unknown batch option '--colour'"},
      {{"scan", "--bogus\n\x1b[2J", "a"}, "unknown batch option '--bogus??[2J'"},  // one line
      {{"scan", "a", "--report"}, "--report needs a value"},
      {{"clean", "--in-place=yes", "a"}, "takes no value"},
  };
  for (const auto& [args, message] : cases) {
    const auto parsed = ParseBatchOptions(args);
    // Arguments that are wrongly accepted end the test here, before std::get could throw; a wrong
    // message fails its row and the loop goes on.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message;
    EXPECT_NE(std::get<std::string>(parsed).find(message), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace zub::launcher
