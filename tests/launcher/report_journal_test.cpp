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
    journal.RunSummary('X', padded_start, 2, 1);
    journal.RunSummary('N', "C:\\", 0, 0);
    journal.RunSummary('Y', "A:\\", 851, -1);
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
            "Number of virus found     851   Number of virus removed   -1\n");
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

TEST(ReportJournal, UnwritablePathIsReported) {
  ReportJournal journal(test::FreshTestDir() + "/no/such/report.txt");
  EXPECT_FALSE(journal.ok());
  journal.ResultLine("harmless", "harmless");
}

}  // namespace
}  // namespace zub::host
