/*
 * Runs the scan of a single file against built programs and checks the result lines, counters,
 * screen rows and journal it leaves. Most tests go through a helper that writes the bytes to the
 * drive, starts a fresh machine with scripted keys, scans and hands back the logged lines. Machine
 * and state outlive that call, so a test can go on to inspect them. Expected lines are built
 * separately and compared in full, trailing blanks included.
 */
#include "scan/scan_file.h"

#include <gtest/gtest.h>

#include <array>

#include "kit/find_report.h"
#include "kit/line_store.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

// The names as the table must hold them, trailing blanks included.
const std::array<const char*, 29> kNames = {
    "",         "khobar  ", "keypress", "eddie    ", "bosh    ", "gumnam  ", "bfd     ", "tesqual ",
    "dir II  ", "gravity ", "diehard2", "onehalf ",  "dramolek", "feist   ", "jombis  ", "jombis  ",
    "barrotes", "natas   ", "blake   ", "june12",    "june12",   "whisper",  "predator", "junkie",
    "unskip",   "inferno",  "byway",    "tpvo",      "win.tpvo"};

// The name goes in at column 67 and pushes the rest of a longer subject to the right, and the line
// ends at 76. For the 76-character path below, the four letters of "tpvo" leave room for five of
// the nine remaining characters, "GNAME", while the nine-character "eddie    " leaves none.
std::string ExpectedLine(const std::string& subject, const std::string& name) {
  std::string line = subject.substr(0, 67);
  line.resize(67, ' ');
  line += name;
  if (subject.size() > 67) line += subject.substr(67);
  line.resize(76, ' ');
  return line;
}

class ScanFileTest : public MachineTest {
 protected:
  // Scans one file in the start directory of a fresh machine.
  std::vector<std::string> ScanOne(const std::string& name, const Bytes& bytes, char mode = 'N',
                                   std::vector<std::uint8_t> keys = {}) {
    WriteFile(name, bytes);
    StartMachine(std::move(keys));
    // Each StartMachine builds a new machine, so the journal has to be attached again after it and
    // before the scan.
    machine().SetJournal(&journal_);
    s().scan_mode = mode;
    exit_code_ = Run([&](ProgramState&) {
      ScanFile(s(), PString(name.c_str()), static_cast<std::int32_t>(bytes.size()));
    });
    // The result lines live in the program state, so they can still be read once the file is gone.
    Remove(name);
    return h().ResultLines();
  }

  // Shared by all ScanOne calls of one test, so a loop must clear the lists it compares or it sees
  // earlier entries too.
  RecordingJournal journal_;
  // Starts at -1 so that a check for 0 cannot pass before a run has stored its code.
  int exit_code_ = -1;
};

TEST_F(ScanFileTest, EveryInfectedSampleIsFoundAsItsEntryAlone) {
  for (const SampleCase& c : SearchedCases()) {
    const Sample sample = InfectedProgram(c.entry, c.kind);
    const std::string name = "E" + std::to_string(c.entry) + "." + KindName(c.kind);
    // Without this the journal would still hold the lines of the previous samples and could not
    // equal this run's single line.
    journal_.lines.clear();
    const auto lines = ScanOne(name, sample.bytes);
    const std::string expected = ExpectedLine("C:\\" + name, kNames[c.entry]);
    EXPECT_EQ(lines, std::vector<std::string>{expected}) << name;
    EXPECT_EQ(journal_.lines, lines) << name;
    EXPECT_EQ(h().Text(35, 23, 9).substr(0, std::string(kNames[c.entry]).size()), kNames[c.entry]);
  }
}

TEST_F(ScanFileTest, CleanProgramsAndNearMissesAreNotFound) {
  struct Case {
    std::string what;
    Bytes file;
  };
  std::vector<Case> cases;
  for (SampleKind kind : {SampleKind::kCom, SampleKind::kExe, SampleKind::kNe}) {
    cases.push_back({"clean " + KindName(kind), CleanProgram(kind)});
  }
  Bytes off_by_one = InfectedProgram(3, SampleKind::kCom).bytes;
  // The pattern stays where it is; only the word at offset 1, from which its position is worked
  // out, moves on by one.
  PutWord(off_by_one, 1, static_cast<std::uint16_t>(GetWord(off_by_one, 1) + 1));
  cases.push_back({"entry 3 one byte off its position", off_by_one});
  Bytes exe_off = InfectedProgram(21, SampleKind::kExe).bytes;
  PutWord(exe_off, 0x14, static_cast<std::uint16_t>(GetWord(exe_off, 0x14) - 1));
  cases.push_back({"entry 21 one byte before the EXE entry", exe_off});
  const Sample eddie = InfectedProgram(3, SampleKind::kCom);
  Bytes changed = eddie.bytes;
  changed[eddie.position + 7] ^= 0x01;  // last of eight pattern bytes
  cases.push_back({"entry 3 with its last pattern byte changed", changed});
  // One byte shorter than A400.COM in the next test, which has the same pattern at offset 0 and is
  // found: the pair pins the size limit from both sides.
  Bytes small(399, 0x20);
  std::copy_n(SignaturePattern(8).begin(), 5, small.begin());
  cases.push_back({"399 bytes", small});
  Bytes at_end(400, 0x20);
  PutWord(at_end, 1, 400 - 3);  // entry 5 at W(1) + 3 = size: first byte absent
  at_end[0] = 0xE9;
  cases.push_back({"entry 5 at the file size", at_end});
  Bytes past_end(400, 0x20);
  past_end[0] = 0xE9;
  // The word is 395, so the pattern would start at 398 and need bytes 398 to 400, but the last
  // byte of the file is 399.
  PutWord(past_end, 1, 400 - 3 - 2);  // only two of three pattern bytes present
  past_end[398] = 0xE8;
  past_end[399] = 0x6D;
  cases.push_back({"entry 5 cut by the end of the file", past_end});
  Bytes byway_exe = CleanProgram(SampleKind::kExe);
  byway_exe[30] = 0x49;
  byway_exe[31] = 0x74;
  byway_exe[32] = 75 - 30;
  cases.push_back({"entry 26 marks in an EXE file", byway_exe});
  Bytes onehalf_break = InfectedProgram(11, SampleKind::kExe).bytes;
  // The position comes from a second build of the sample, so both builds must be identical. Index
  // 2 is the third link of the chain; the first two stay intact.
  onehalf_break.at(InfectedProgram(11, SampleKind::kExe).chain[2]) = 0x90;
  cases.push_back({"entry 11 chain breaking in window 3", onehalf_break});
  for (const Case& c : cases) {
    EXPECT_TRUE(ScanOne("NEAR.COM", c.file).empty()) << c.what;
  }
  EXPECT_TRUE(ScanOne("CHKLIST.MS", InfectedProgram(26, SampleKind::kCom).bytes).empty());
}

TEST_F(ScanFileTest, EdgeCasesThatAreFound) {
  Bytes four_hundred(400, 0x20);
  std::copy_n(SignaturePattern(8).begin(), 5, four_hundred.begin());
  EXPECT_EQ(ScanOne("A400.COM", four_hundred).size(), 1u) << "400 bytes are examined";

  Bytes zm = InfectedProgram(21, SampleKind::kExe).bytes;  // EXE-only entry
  zm[0] = 'Z';
  zm[1] = 'M';
  EXPECT_EQ(ScanOne("ZM.EXE", zm), std::vector<std::string>{ExpectedLine("C:\\ZM.EXE", "whisper")});

  Bytes high_cs = CleanProgram(SampleKind::kExe);
  // Taken plainly, FF00h:0100h lies FF100h bytes into the image, yet the pattern expected to match
  // sits at the image's first byte, file offset 32.
  PutWord(high_cs, 0x16, 0xFF00);
  PutWord(high_cs, 0x14, 0x0100);
  std::copy_n(SignaturePattern(4).begin(), 5, high_cs.begin() + 32);  // start of the image
  EXPECT_EQ(ScanOne("HIGHCS.EXE", high_cs).size(), 1u) << "CS FF00h: the load image";

  // Entry 5 at W(1) + 3 and entry 8 at 0 in one file: two lines in entry order.
  Bytes two(2000, 0x20);
  std::copy_n(SignaturePattern(8).begin(), 5, two.begin());
  // Bytes 1 and 2 of entry 8's own pattern form this word, so that pattern must be written first:
  // it decides where entry 5's bytes belong.
  const std::size_t p5 = GetWord(two, 1) + 3;
  std::copy_n(SignaturePattern(5).begin(), 3, two.begin() + p5);
  EXPECT_EQ(ScanOne("TWO.COM", two),
            (std::vector<std::string>{ExpectedLine("C:\\TWO.COM", "gumnam  "),
                                      ExpectedLine("C:\\TWO.COM", "dir II  ")}));
}

TEST_F(ScanFileTest, ResultLinesAreCutAtTheirColumns) {
  const std::string long_path = "C:\\" + std::string(60, 'D') + "\\LONGNAME.COM";  // 76
  for (const char* name : {"eddie    ", "tpvo"}) {
    EXPECT_EQ(AsString(ResultLine(PString(long_path.c_str()), PString(name))),
              ExpectedLine(long_path, name));
  }
  EXPECT_EQ(AsString(ResultLine("C:\\A.COM", "eddie    ")).substr(67), "eddie    ");
}

TEST_F(ScanFileTest, TheLastResultLineIsReusedWhenTheLogIsFull) {
  const Bytes infected = InfectedProgram(5, SampleKind::kCom).bytes;
  WriteFile("FULL.COM", infected);
  StartMachine();
  // Set after StartMachine, which creates a new state. The log then counts as full, and a further
  // find must overwrite line kResultLogLines without raising the counter.
  s().counters.found = kResultLogLines;
  WriteStoredLine(*s().result_log, kResultLogLines, "old");
  Run([&](ProgramState&) {
    ScanFile(s(), "FULL.COM", static_cast<std::int32_t>(infected.size()));
  });
  EXPECT_EQ(s().counters.found, kResultLogLines);
  EXPECT_EQ(AsString(ReadStoredLine(*s().result_log, kResultLogLines)),
            ExpectedLine("C:\\FULL.COM", "gumnam  "));
}

TEST_F(ScanFileTest, AskAndCleanWaitsForYesOrNoAndErasesTheQuestion) {
  const Bytes infected = InfectedProgram(5, SampleKind::kCom).bytes;
  for (std::uint8_t answer : {'n', 'Y'}) {
    journal_.outcomes.clear();
    // The poll for Esc takes 'a', the question passes over '1' and Enter, and the last key answers
    // it. The two answers also cover both letter cases.
    const auto lines = ScanOne("ASK.COM", infected, 'X', {'a', '1', 13, answer});
    EXPECT_EQ(exit_code_, 0) << "the question took exactly the keys up to the answer";
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(s().last_key, static_cast<char>(answer));
    EXPECT_EQ(h().Text(30, 23, 21), std::string(21, ' '));
    const bool yes = answer == 'Y';
    EXPECT_EQ(s().counters.removed, yes ? 1 : 0);
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{yes ? CleanOutcome::kRemoved
                                                               : CleanOutcome::kAnsweredNo});
  }
}

TEST_F(ScanFileTest, EscSetsTheAbortRequestAndShowsNothing) {
  const Bytes infected = InfectedProgram(5, SampleKind::kCom).bytes;
  // Esc is read before anything is shown or examined, so even an infected file leaves no line and
  // its path never reaches row 21.
  const auto lines = ScanOne("ESC.COM", infected, 'N', {27});
  EXPECT_TRUE(s().abort_request);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(h().Text(7, 21, 12).find("ESC"), std::string::npos);

  ScanOne("KEY.COM", infected, 'N', {'q'});
  EXPECT_FALSE(s().abort_request) << "other keys are dropped";
  EXPECT_EQ(h().Text(7, 21, 12), "C:\\KEY.COM  ");
}

// A file that cannot be opened (gone since the listing) goes into the
// journal's list of what was not scanned, and its message waits for a key.
TEST_F(ScanFileTest, AFileThatCannotBeOpenedIsShownAndJournalled) {
  StartMachine({' ', ' '});  // the first is taken by the poll for Esc
  machine().SetJournal(&journal_);
  // The file is never written, so opening it fails. The size of 1000 is above the 399 bytes that
  // are ignored, so smallness cannot explain the missing scan.
  exit_code_ = Run([&](ProgramState&) { ScanFile(s(), PString("GONE.COM"), 1000); });
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(journal_.not_scanned, std::vector<std::string>{"C:\\GONE.COM: error in open"});
}

}  // namespace
}  // namespace zub::test
