#include "platform/host/report_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/run_zub.h"

namespace zub::host {
namespace {

// A result line as the scan builds it: 76 blanks, the subject from column
// 1, the virus name from column 68.
PString ResultLineOf(const char* subject, const char* name) {
  PString line;
  line.PadTo(76);
  for (std::uint8_t i = 0; subject[i] != '\0'; ++i) line[i] = subject[i];
  for (std::uint8_t i = 0; name[i] != '\0'; ++i) line[static_cast<std::uint8_t>(67 + i)] = name[i];
  return line;
}

constexpr std::time_t kWhen = 1700000000;

std::string DateOf(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

TEST(ReportJournal, AppendsResultLinesAndRunSummariesAsUtf8) {
  std::string path = test::FreshTestDir() + "/report.txt";
  test::WriteFile(path, "earlier\n");
  {
    ReportJournal journal(path, [] { return kWhen; });
    ASSERT_TRUE(journal.ok());
    journal.ResultLine(ResultLineOf("C:\\GAMES\\M\x81SIC.COM", "eddie    "), "C:\\GAMES\\M\x81SIC.COM");
    journal.ResultLine(ResultLineOf("BOOT SECTOR", "flame"), "BOOT SECTOR");
    PString padded_start("C:\\GAMES");
    padded_start.PadTo(64);
    journal.RunSummary('X', padded_start, 1);
    journal.RunSummary('N', "C:\\", 0);
    journal.RunSummary('Y', "A:\\", -1);
  }
  std::string date = DateOf(kWhen);
  EXPECT_EQ(test::ReadFile(path),
            "earlier\n"
            "C:\\GAMES\\MüSIC.COM" + std::string(67 - 18, ' ') + "eddie\n"
            "BOOT SECTOR" + std::string(67 - 11, ' ') + "flame\n"
            "ASK & CLEAN of C:\\GAMES on " + date + "\n"
            "Number of virus found     2   Number of virus removed   1\n"
            "SCAN of C:\\ on " + date + "\n"
            "Number of virus found     0   Number of virus removed   0\n"
            "CLEAN of A:\\ on " + date + "\n"
            "Number of virus found     0   Number of virus removed   -1\n");
}

// The screen keeps 851 result lines; the report keeps and counts them all,
// and lists what a run could not look into.
TEST(ReportJournal, SummaryGivesTheTrueCountsOfTheRun) {
  std::string path = test::FreshTestDir() + "/report.txt";
  {
    ReportJournal journal(path, [] { return kWhen; });
    for (int i = 0; i < 900; ++i) {
      journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    }
    journal.NotScanned("C:\\LOCKED", "  directory open error  ");
    journal.NotScanned("C:\\BAD.COM", "error in open");
    journal.RunSummary('N', "C:\\", 0);
    journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    journal.RunSummary('N', "C:\\", 0);
  }
  std::string text = test::ReadFile(path);
  EXPECT_NE(text.find("tpvo\nnot scanned (directory open error): C:\\LOCKED\n"
                      "not scanned (error in open): C:\\BAD.COM\nSCAN of"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Number of virus found     900   Number of virus removed   0"
                      "   (the screen keeps 851 lines)   Not scanned   2\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("Number of virus found     1   Number of virus removed   0\n"))
      << text;
}

TEST(ReportJournal, HostPathsAreValidUtf8OnOneLine) {
  struct Case {
    std::string host;
    std::string written;
  };
  const Case cases[] = {
      {"/data/caf\xC3\xA9.com", "/data/caf\xC3\xA9.com"},     // valid UTF-8 stays
      {"/data/caf\xE9.com", "/data/caf\\xE9.com"},            // a Latin-1 byte
      {"/data/two\nlines.com", "/data/two\\x0Alines.com"},    // a newline
      {"/data/tab\t\x7F", "/data/tab\\x09\\x7F"},
      {"/data/nel\xC2\x85", "/data/nel\\xC2\\x85"},          // a C1 control
      {"/data/back\\slash", "/data/back\\x5Cslash"},         // so escapes stay unambiguous
      {"/data/\xC0\xAF\xED\xA0\x80", "/data/\\xC0\\xAF\\xED\\xA0\\x80"},  // overlong, surrogate
      {"/data/cut\xE2\x82", "/data/cut\\xE2\\x82"},          // cut short at the end
      {"/data/\xF0\x9F\x98\x80", "/data/\xF0\x9F\x98\x80"},  // four bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportJournal::EscapedHostPath(c.host), c.written) << c.written;
  }
  std::string path = test::FreshTestDir() + "/report.txt";
  {
    ReportJournal journal(path);
    journal.SetHostPathLookup([](const std::string&) { return std::string("/d/a\nb\xE9"); });
    journal.ResultLine(ResultLineOf("C:\\AB~1", "tpvo"), "C:\\AB~1");
  }
  EXPECT_EQ(test::ReadFile(path), "C:\\AB~1" + std::string(67 - 7, ' ') +
                                      "tpvo  [/d/a\\x0Ab\\xE9]\n");
}

TEST(ReportJournal, HostPathLookupSeesTheSubjectAndAddsItsAnswer) {
  std::string path = test::FreshTestDir() + "/report.txt";
  std::string asked;
  {
    ReportJournal journal(path);
    journal.SetHostPathLookup([&asked](const std::string& dos_path) {
      asked += dos_path + ";";
      return dos_path == "BOOT SECTOR" ? std::string() : std::string("/disk/x.com");
    });
    journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    journal.ResultLine(ResultLineOf("BOOT SECTOR", "flame"), "BOOT SECTOR");
  }
  EXPECT_EQ(asked, "C:\\X.COM;BOOT SECTOR;");
  std::string text = test::ReadFile(path);
  EXPECT_NE(text.find("tpvo  [/disk/x.com]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("flame\n"), std::string::npos) << text;
}

TEST(ReportJournal, CleaningOutcomesFollowTheirFindIndented) {
  std::string path = test::FreshTestDir() + "/report.txt";
  {
    ReportJournal journal(path);
    journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    for (CleanOutcome outcome : {CleanOutcome::kRemoved, CleanOutcome::kDeleted,
                                 CleanOutcome::kRefused, CleanOutcome::kTooShort,
                                 CleanOutcome::kOpenError, CleanOutcome::kAnsweredNo,
                                 CleanOutcome::kNotYetSupported, CleanOutcome::kNothingToChange,
                                 CleanOutcome::kNoBackup, CleanOutcome::kReadError,
                                 CleanOutcome::kWriteError, CleanOutcome::kSavedRecordDamaged,
                                 CleanOutcome::kAlreadyCleaned, CleanOutcome::kNothingChanged}) {
      journal.CleaningOutcome(outcome);
    }
  }
  EXPECT_EQ(test::ReadFile(path),
            "C:\\X.COM" + std::string(67 - 8, ' ') + "tpvo\n"
            "    removed\n"
            "    deleted\n"
            "    not removed: refused\n"
            "    not removed: too short\n"
            "    not removed: open error\n"
            "    not removed: answered N\n"
            "    not removed: not yet supported\n"
            "    not removed: nothing to change in the file\n"
            "    not removed: no backup\n"
            "    not removed: disk read error\n"
            "    not removed: disk write error\n"
            "    not removed: saved record damaged\n"
            "    not removed: already cleaned once this run\n"
            "    not removed: nothing changed\n");
}

TEST(ReportJournal, UnwritablePathIsReported) {
  ReportJournal journal(test::FreshTestDir() + "/no/such/report.txt");
  EXPECT_FALSE(journal.ok());
  journal.ResultLine("harmless", "harmless");
}

}  // namespace
}  // namespace zub::host
