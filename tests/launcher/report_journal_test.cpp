/*
 * Drives a ReportJournal through the calls of a run and compares the file it leaves behind. The
 * usual path is a fresh test folder, a journal on report.txt inside it, RunStarted, result lines
 * with their cleaning outcomes, and RunEnded, which puts the summary below the finds. Where the
 * file is read back, the journal lives in an inner block, so it is gone before the reading starts.
 * Tests that expect a summary pass a fixed clock, because its first line carries the date and
 * time.
 */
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
  // Index 67 is column 68. With 76 characters in the line the name has room for nine, 67 to 75,
  // which "eddie" and its four blanks fill exactly. The name is written last, so it would cover
  // the tail of a subject longer than 67 characters.
  for (std::uint8_t i = 0; name[i] != '\0'; ++i) line[static_cast<std::uint8_t>(67 + i)] = name[i];
  return line;
}

// Three runs share one journal, one for each start letter: 'X' is reported as ASK & CLEAN, 'N' as
// SCAN and 'Y' as CLEAN. Each summary has to count its own run alone: 2 found and 1 removed, then
// 0 and 0, then 1 and 1.
TEST(ReportJournal, AppendsResultLinesAndRunSummariesAsUtf8) {
  std::string path = test::FreshTestDir() + "/report.txt";
  // The journal has to append: this line must still stand ahead of the first find.
  test::WriteFile(path, "earlier\n");
  {
    ReportJournal journal(path, test::FixedReportTime);
    ASSERT_TRUE(journal.ok());
    PString padded_start("C:\\GAMES");
    // The start path arrives padded to 64 characters, and the summary must show C:\GAMES without
    // the blanks.
    padded_start.PadTo(64);
    journal.RunStarted('X', padded_start);
    // Byte 0x81 is ü in code page 437 and must come out as UTF-8. The subject has 18 DOS
    // characters, so 67 - 18 = 49 blanks follow it, although ü takes two bytes in the file. The
    // blanks after eddie must be dropped.
    journal.ResultLine(ResultLineOf("C:\\GAMES\\M\x81SIC.COM", "eddie    "), "C:\\GAMES\\M\x81SIC.COM");
    journal.CleaningOutcome(CleanOutcome::kRemoved);
    journal.ResultLine(ResultLineOf("BOOT SECTOR", "flame"), "BOOT SECTOR");
    // A find that is left alone counts as found but not as removed, hence 2 and 1 in the summary.
    journal.CleaningOutcome(CleanOutcome::kAnsweredNo);
    journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
    journal.RunStarted('N', "C:\\");
    journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
    journal.RunStarted('Y', "A:\\");
    journal.ResultLine(ResultLineOf("A:\\X.COM", "tpvo"), "A:\\X.COM");
    // Deleting the file counts as a removal too, so this run ends with 1 and 1.
    journal.CleaningOutcome(CleanOutcome::kDeleted);
    journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
  }
  const std::string date = test::kFixedReportDate;
  EXPECT_EQ(test::ReadFile(path),
            "earlier\n"
            "C:\\GAMES\\MüSIC.COM" + std::string(67 - 18, ' ') + "eddie\n"
            "    removed\n"
            "BOOT SECTOR" + std::string(67 - 11, ' ') + "flame\n"
            "    not removed: answered N\n"
            "ASK & CLEAN of C:\\GAMES on " + date + "\n"
            "Number of virus found     2   Number of virus removed   1\n"
            "SCAN of C:\\ on " + date + "\n"
            "Number of virus found     0   Number of virus removed   0\n"
            "A:\\X.COM" + std::string(67 - 8, ' ') + "tpvo\n"
            "    deleted\n"
            "CLEAN of A:\\ on " + date + "\n"
            "Number of virus found     1   Number of virus removed   1\n");
}

// Where the host knows why an open was refused, the report says that
// instead of the screen's "error in open" / "open error"; other messages
// and outcomes stay as they are.
TEST(ReportJournal, TheHostsReasonForARefusedOpenReplacesTheOpenError) {
  std::string path = test::FreshTestDir() + "/report.txt";
  const char* reason = nullptr;
  {
    ReportJournal journal(path, test::FixedReportTime);
    // The callback holds the variable by reference, so each assignment below changes its next
    // answer. While it answers null, the standard wording must stay.
    journal.SetOpenRefusal([&reason] { return reason; });
    journal.NotScanned("C:\\A.COM", "error in open");
    journal.CleaningOutcome(CleanOutcome::kOpenError);
    reason = "file too large for DOS";
    journal.NotScanned("C:\\HUGE.COM", "error in open");
    // The reason is still set here, but a read error is not a refused open and keeps its own text.
    // The same holds for kTooShort below.
    journal.NotScanned("C:\\B.COM", "file read error");
    reason = "the file has other names";
    journal.CleaningOutcome(CleanOutcome::kOpenError);
    journal.CleaningOutcome(CleanOutcome::kTooShort);
  }
  EXPECT_EQ(test::ReadFile(path),
            "not scanned (error in open): C:\\A.COM\n"
            "    not removed: open error\n"
            "not scanned (file too large for DOS): C:\\HUGE.COM\n"
            "not scanned (file read error): C:\\B.COM\n"
            "    not removed: the file has other names\n"
            "    not removed: too short\n");
}

// The screen keeps 851 result lines; the report keeps and counts them all,
// and lists what a run could not look into.
TEST(ReportJournal, SummaryGivesTheTrueCountsOfTheRun) {
  std::string path = test::FreshTestDir() + "/report.txt";
  {
    ReportJournal journal(path, test::FixedReportTime);
    journal.RunStarted('N', "C:\\");
    // 900 is past the screen's 851 lines, so the summary must say 900 and add the note about the
    // screen.
    for (int i = 0; i < 900; ++i) {
      journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    }
    // The blanks around the message must not appear inside the parentheses of the report.
    journal.NotScanned("C:\\LOCKED", "  directory open error  ");
    journal.NotScanned("C:\\BAD.COM", "error in open");
    journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
    // The second run must start from zero: 1 found, with neither the note about the screen nor a
    // "Not scanned" count carried over.
    journal.RunStarted('N', "C:\\");
    journal.ResultLine(ResultLineOf("C:\\X.COM", "tpvo"), "C:\\X.COM");
    journal.RunEnded(RunEnd::kCompleted, 0, nullptr);
  }
  std::string text = test::ReadFile(path);
  // One search string spans the last find, both unscanned paths and the start of the summary, so
  // it checks their order as well as their text.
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

// Invalid UTF-8, control characters and the backslash are written byte by byte as \x and two
// uppercase hex digits. For example, C0 AF is an overlong form of "/" and ED A0 80 encodes the
// surrogate U+D800, so all five bytes are escaped. The table checks the function directly; the
// journal below it checks that a result line goes through the same escaping.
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
    // The newline in this answer would split the find over two lines if it reached the report
    // unescaped.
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
    // Each call adds its argument and a semicolon, so the comparison below proves one call for
    // each result line, in order, with the plain subject and not the padded line.
    journal.SetHostPathLookup([&asked](const std::string& dos_path) {
      asked += dos_path + ";";
      // An empty answer stands for no host path: the line must then end right after the name,
      // without brackets.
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

// One find takes the listed outcomes in turn, and no run is started, so only wording and indent
// are compared. Just "removed" and "deleted" stand alone; the others begin with "not removed:" and
// give the cause.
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

// However a run ends, its two summary lines say how; at an I/O error the
// find that waited for its outcome gets one first. An end told once the
// run has ended (the machine's own end after the program's) adds nothing.
TEST(ReportJournal, EveryEndOfARunIsInItsSummary) {
  struct Case {
    RunEnd end;
    std::uint16_t files;
    const char* message;
    const char* outcome;  // the line before the summary, if any
    const char* how;
  };
  // The file counts check the plural at 0, the singular at 1 and the largest value 16 bits can
  // hold, 65535.
  const Case cases[] = {
      {RunEnd::kCompleted, 0, nullptr, nullptr, ""},
      {RunEnd::kEscape, 0, nullptr, nullptr, ", stopped by Esc after 0 files"},
      {RunEnd::kEscape, 1, nullptr, nullptr, ", stopped by Esc after 1 file"},
      {RunEnd::kEscape, 65535, nullptr, nullptr, ", stopped by Esc after 65535 files"},
      {RunEnd::kResetRequest, 0, nullptr, nullptr, ", ended by the reset request"},
      {RunEnd::kIoError, 0, "file write error while cleaning", "    not removed: I/O error\n",
       ", ended by an I/O error (file write error while cleaning)"},
      {RunEnd::kKeysUsedUp, 0, nullptr, nullptr, ", ended when the key script was used up"},
      {RunEnd::kSignal, 0, nullptr, nullptr, ", ended by a signal"},
  };
  const std::string date = test::kFixedReportDate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each pass gets the same folder, emptied again. Without that, the appending journal would add
    // this case to the report of the previous one.
    std::string path = test::FreshTestDir() + "/report.txt";
    {
      ReportJournal journal(path, test::FixedReportTime);
      journal.RunStarted('Y', "C:\\");
      journal.ResultLine(ResultLineOf("C:\\A.COM", "tpvo"), "C:\\A.COM");
      journal.CleaningOutcome(CleanOutcome::kRemoved);
      // This find is left without an outcome. The kIoError case alone expects a line for it, and
      // the counts stay at 2 found and 1 removed however the run ends.
      journal.ResultLine(ResultLineOf("C:\\B.COM", "tpvo"), "C:\\B.COM");
      journal.RunEnded(c.end, c.files, c.message);
      journal.RunEnded(RunEnd::kKeysUsedUp, 0, nullptr);
    }
    const std::string finds = "C:\\A.COM" + std::string(67 - 8, ' ') + "tpvo\n    removed\n" +
                              "C:\\B.COM" + std::string(67 - 8, ' ') + "tpvo\n";
    EXPECT_EQ(test::ReadFile(path),
              finds + (c.outcome != nullptr ? c.outcome : "") + "CLEAN of C:\\ on " + date +
                  c.how + "\nNumber of virus found     2   Number of virus removed   1\n");
  }
}

// The report of a SCAN waits for no outcomes; an end before any run
// started, or after the last one ended, writes nothing.
TEST(ReportJournal, AnIoErrorOutsideACleaningAddsNoOutcome) {
  std::string path = test::FreshTestDir() + "/report.txt";
  {
    ReportJournal journal(path, test::FixedReportTime);
    // No run is open yet, so this message must not reach the file: the expected text begins with
    // the find.
    journal.RunEnded(RunEnd::kIoError, 0, "cannot change back to the start directory");
    journal.RunStarted('N', "C:\\");
    // The find has no outcome here either, but in an 'N' run the I/O error may show in the summary
    // only, unlike in the 'Y' run of the test above.
    journal.ResultLine(ResultLineOf("C:\\A.COM", "tpvo"), "C:\\A.COM");
    journal.RunEnded(RunEnd::kIoError, 0, "cannot change back to the parent directory");
  }
  EXPECT_EQ(test::ReadFile(path),
            "C:\\A.COM" + std::string(67 - 8, ' ') + "tpvo\nSCAN of C:\\ on 2024-03-07 09:05:02" +
                ", ended by an I/O error (cannot change back to the parent directory)\n"
                "Number of virus found     1   Number of virus removed   0\n");
}

TEST(ReportJournal, UnwritablePathIsReported) {
  // The test folder is new and empty, so the folders on this path do not exist and the open fails
  // even for root, which file permissions would not stop.
  ReportJournal journal(test::FreshTestDir() + "/no/such/report.txt");
  EXPECT_FALSE(journal.ok());
  // A journal without a file must still accept calls; the test passes by getting past this one.
  journal.ResultLine("harmless", "harmless");
}

}  // namespace
}  // namespace zub::host
