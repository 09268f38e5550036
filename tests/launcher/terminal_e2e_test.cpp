// The built zub in a real terminal: tmux runs it in an 80x25 pane, the test
// types with send-keys and reads the pane with capture-pane. Skipped when
// tmux is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/run_zub.h"
#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace {

namespace fs = std::filesystem;

// The shell's prompt as capture-pane shows it (without its trailing blank).
constexpr char kPrompt[] = "zub-e2e$";

using zub::test::Quoted;

// The output of a shell command.
std::string Output(const std::string& command) {
  int status = 0;
  return zub::test::RunCommand(command, status);
}

bool HaveTmux() { return zub::test::HaveTools({"tmux"}); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The buttons and the drive indicator.
bool ShowsMainMenu(const std::string& screen) {
  std::vector<std::string> rows = Lines(screen);
  return rows.size() >= 19 && rows[6].find("SELECT DRIVE") != std::string::npos &&
         rows[18].find("EXIT") != std::string::npos && rows[10].find("C:") != std::string::npos;
}

// One tmux server of its own, its socket in the test's folder (named
// relative to it, as a socket's path has room for about 100 bytes), with one
// session "zub" of one pane without a status line.
class TmuxTerminal {
 public:
  TmuxTerminal(const fs::path& folder, const std::string& command, int width, int height)
      : folder_(folder) {
    fs::path config = folder / "tmux.conf";
    std::ofstream(config) << "set -g status off\n"
                             "set -g default-terminal tmux-256color\n"
                             "set -g remain-on-exit on\n";
    Tmux("-f " + Quoted(config.string()) + " new-session -d -s zub -x " +
         std::to_string(width) + " -y " + std::to_string(height) + " " + Quoted(command));
  }
  ~TmuxTerminal() { Tmux("kill-server"); }

  std::string Tmux(const std::string& arguments) const {
    return Output("cd " + Quoted(folder_.string()) + " && LC_ALL=C.UTF-8 tmux -u -S tmux.socket " +
                  arguments + " 2>&1");
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t zub " + keys); }
  void Type(const std::string& text) const { Tmux("send-keys -t zub -l " + Quoted(text)); }
  std::string Screen() const { return Tmux("capture-pane -p -t zub"); }
  std::string ColouredScreen() const { return Tmux("capture-pane -p -e -t zub"); }
  std::string Query(const std::string& format) const {
    std::string value = Tmux("display-message -p -t zub " + Quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // Waits (ten seconds at most) until the pane shows what `ready` looks
  // for, named by `awaited`; fails with the last screen seen when it never
  // does. screen() is that last screen.
  [[nodiscard]] ::testing::AssertionResult AwaitScreen(
      const std::function<bool(const std::string&)>& ready, const std::string& awaited) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      screen_ = Screen();
      if (ready(screen_)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure()
           << "the pane never showed " << awaited << "; its last screen:\n" << screen_;
  }
  [[nodiscard]] ::testing::AssertionResult AwaitText(const std::string& text) {
    return AwaitScreen([&](const std::string& s) { return s.find(text) != std::string::npos; },
                       '"' + text + '"');
  }
  [[nodiscard]] ::testing::AssertionResult AwaitMainMenu() {
    return AwaitScreen(ShowsMainMenu, "the main menu");
  }
  const std::string& screen() const { return screen_; }

 private:
  fs::path folder_;
  std::string screen_;
};

class TerminalEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
    folder_ = zub::test::FreshTestDir();
    fs::create_directories(folder_ / "c" / "GAMES");
    std::ofstream(folder_ / "c" / "README.TXT") << "nothing to see here\n";
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  std::string ZubCommand() const {
    return Quoted(ZUB_BINARY) + " --turbo --drive " + Quoted("C:" + (folder_ / "c").string());
  }
  // A shell in the pane whose prompt the test can recognise.
  std::string Shell() const { return std::string("env PS1='") + kPrompt + " ' sh"; }

  // Starts zub with the extra arguments from the shell in the pane and
  // waits for its main menu; pid is its process.
  [[nodiscard]] ::testing::AssertionResult StartAtTheMainMenu(TmuxTerminal& terminal,
                                                              const std::string& arguments,
                                                              pid_t& pid) const {
    const fs::path pid_file = folder_ / "zub.pid";
    if (::testing::AssertionResult shown = terminal.AwaitText(kPrompt); !shown) return shown;
    terminal.Type("sh -c " +
                  Quoted("echo $$ > " + Quoted(pid_file.string()) + "; exec " + ZubCommand() +
                         arguments) +
                  "; echo \"exit=$?\"");
    terminal.Keys("Enter");
    if (::testing::AssertionResult shown = terminal.AwaitMainMenu(); !shown) return shown;
    std::ifstream(pid_file) >> pid;
    if (pid <= 0) return ::testing::AssertionFailure() << "no process id in " << pid_file;
    return ::testing::AssertionSuccess();
  }

  fs::path folder_;
};

TEST_F(TerminalEndToEndTest, MenuListAndExitThenTheShellIsBack) {
  TmuxTerminal terminal(folder_, Shell(), 80, 25);
  ASSERT_TRUE(terminal.AwaitText(kPrompt));
  terminal.Type(ZubCommand() + "; echo \"exit=$?\"");
  terminal.Keys("Enter");

  ASSERT_TRUE(terminal.AwaitMainMenu());
  std::string screen = terminal.screen();
  std::vector<std::string> rows = Lines(screen);
  EXPECT_EQ(rows[1].rfind("BY ", 0), 0u) << "title box, row 2";
  const char* const kButtons[] = {" SELECT DRIVE ", " SELECT PATH  ", "     SCAN     ",
                                  " ASK & CLEAN  ", "    CLEAN     ", "     LIST     ",
                                  "     EXIT     "};
  // Buttons at columns 33-48: a blank, the label, a blank; the first one
  // highlighted between the two markers.
  for (int item = 2; item <= 7; ++item) {
    EXPECT_EQ(rows[2 * item + 4].substr(32, 16), std::string(" ") + kButtons[item - 1] + " ")
        << "button " << item;
  }
  EXPECT_EQ(rows[6].substr(32, 3 + 14 + 3), std::string("\u25BA") + kButtons[0] + "\u25C4");
  EXPECT_NE(terminal.ColouredScreen().find("46m"), std::string::npos) << "cyan background";
  EXPECT_EQ(terminal.Query("#{cursor_flag}"), "0") << "cursor hidden while running";

  // Ctrl-C is a key for the program, not the end of it.
  terminal.Keys("C-c");
  // Up twice from SELECT DRIVE: EXIT, then LIST.
  terminal.Keys("Up Up Enter");
  ASSERT_TRUE(terminal.AwaitText("gravity"));
  screen = terminal.screen();
  rows = Lines(screen);
  ASSERT_GE(rows.size(), 16u) << screen;
  EXPECT_EQ(rows[8].substr(0, 3), "\u2551") << "result frame";
  EXPECT_NE(rows[8].find(" gravity      eddie        feist        0078         ak-47       welcomeb"),
            std::string::npos)
      << screen;
  EXPECT_NE(rows[15].find(" shampo       ussr         natas        monkey       wytron      spirit"),
            std::string::npos)
      << screen;

  terminal.Keys("x");
  ASSERT_TRUE(terminal.AwaitScreen(
      [](const std::string& s) {
        return s.find("gravity") == std::string::npos && ShowsMainMenu(s);
      },
      "the main menu again"));
  screen = terminal.screen();
  EXPECT_EQ(Lines(screen).at(20).substr(6, 3), "C:\\") << "status row after an item:\n" << screen;
  terminal.Keys("Up Enter");
  ASSERT_TRUE(terminal.AwaitText("Developed by "));
  screen = terminal.screen();
  EXPECT_EQ(Lines(screen).at(23).rfind("Developed by ", 0), 0u) << screen;

  terminal.Keys("Enter");
  ASSERT_TRUE(terminal.AwaitText("exit=0\n"));
  screen = terminal.screen();
  EXPECT_NE(screen.find("exit=0\n" + std::string(kPrompt)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("SELECT DRIVE"), std::string::npos) << "leftover screen:\n" << screen;
  EXPECT_EQ(screen.find("Developed by"), std::string::npos) << "leftover screen:\n" << screen;
  EXPECT_EQ(terminal.Query("#{alternate_on}"), "0");
  EXPECT_EQ(terminal.Query("#{cursor_flag}"), "1");
}

// SCAN on a folder drive with two infected samples: the result list and the
// two summary lines in the pane.
TEST_F(TerminalEndToEndTest, ScanShowsTheResultListAndTheSummary) {
  using zub::test::InfectedProgram;
  using zub::test::SampleKind;
  zub::test::WriteHostFile((folder_ / "c" / "GAMES" / "GUMNAM.COM").string(),
                           InfectedProgram(5, SampleKind::kCom).bytes);
  zub::test::WriteHostFile((folder_ / "c" / "WHISPER.EXE").string(),
                           InfectedProgram(21, SampleKind::kExe).bytes);
  TmuxTerminal terminal(folder_, ZubCommand(), 80, 25);
  ASSERT_TRUE(terminal.AwaitMainMenu());
  terminal.Keys("Down Down Enter");
  ASSERT_TRUE(terminal.AwaitText("Number of virus removed"));
  const std::string screen = terminal.screen();
  const std::vector<std::string> rows = Lines(screen);
  ASSERT_GE(rows.size(), 24u) << screen;
  // Folder entries list in name order: GAMES (and its file), WHISPER.EXE;
  // each line in the frame, the virus name at column 68.
  const std::string gumnam = "C:\\GAMES\\GUMNAM.COM" + std::string(48, ' ') + "gumnam";
  const std::string whisper = "C:\\WHISPER.EXE" + std::string(53, ' ') + "whisper";
  EXPECT_EQ(rows[8].find("\u2551" + gumnam), 0u) << screen;
  EXPECT_EQ(rows[9].find("\u2551" + whisper), 0u) << screen;
  EXPECT_EQ(rows[22].substr(24), "Number of virus found     2") << screen;
  EXPECT_EQ(rows[23].substr(24), "Number of virus removed   0") << screen;
}

// The message the program ends with stays in the terminal, as it stays on
// a DOS console.
TEST_F(TerminalEndToEndTest, EndMessageStaysAfterTheTerminalIsBack) {
  TmuxTerminal terminal(folder_, Shell(), 80, 25);
  ASSERT_TRUE(terminal.AwaitText(kPrompt));
  terminal.Type(ZubCommand() + " --free-memory 1000; echo \"exit=$?\"");
  terminal.Keys("Enter");
  ASSERT_TRUE(terminal.AwaitText("exit=0\n"));
  const std::string& screen = terminal.screen();
  EXPECT_NE(screen.find("\nREQUIRE MORE MEMORY\nexit=0\n" + std::string(kPrompt)),
            std::string::npos)
      << screen;
}

// A terminal that cannot place the cursor would show a blank screen.
TEST_F(TerminalEndToEndTest, TerminalThatCannotPlaceTheCursorIsRefused) {
  TmuxTerminal terminal(folder_, Shell(), 80, 25);
  ASSERT_TRUE(terminal.AwaitText(kPrompt));
  terminal.Type("TERM=dumb " + ZubCommand() + "; echo \"exit=$?\"");
  terminal.Keys("Enter");
  ASSERT_TRUE(terminal.AwaitText("exit=2\n"));
  const std::string& screen = terminal.screen();
  EXPECT_NE(screen.find("\nzub: the terminal type \"dumb\" cannot place the cursor\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\nexit=2\n"), std::string::npos) << screen;
}

TEST_F(TerminalEndToEndTest, SmallTerminalShowsAMessageUntilResized) {
  TmuxTerminal terminal(folder_, ZubCommand(), 60, 20);
  ASSERT_TRUE(terminal.AwaitText("ZUB needs"));
  EXPECT_NE(terminal.screen().find("ZUB needs a terminal of at least 80x25; this one is 60x20"),
            std::string::npos)
      << terminal.screen();
  terminal.Tmux("resize-window -t zub -x 80 -y 25");
  EXPECT_TRUE(terminal.AwaitMainMenu());
}

TEST_F(TerminalEndToEndTest, TerminationSignalGivesTheTerminalBack) {
  TmuxTerminal terminal(folder_, Shell(), 80, 25);
  pid_t pid = 0;
  ASSERT_TRUE(StartAtTheMainMenu(terminal, "", pid));
  ASSERT_EQ(kill(pid, SIGTERM), 0);

  ASSERT_TRUE(terminal.AwaitText("exit=143\n"));
  const std::string& screen = terminal.screen();
  EXPECT_NE(screen.find("exit=143\n" + std::string(kPrompt)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("SELECT DRIVE"), std::string::npos) << "leftover screen:\n" << screen;
  EXPECT_EQ(terminal.Query("#{alternate_on}"), "0");
  EXPECT_EQ(terminal.Query("#{cursor_flag}"), "1");
}

// The screen file holds the screen as it was when the signal came: its 25
// rows of text and 25 of colours.
TEST_F(TerminalEndToEndTest, TerminationSignalStillWritesTheScreen) {
  const fs::path screen_file = folder_ / "screen.txt";
  TmuxTerminal terminal(folder_, Shell(), 80, 25);
  pid_t pid = 0;
  ASSERT_TRUE(StartAtTheMainMenu(terminal, " --screen " + Quoted(screen_file.string()), pid));
  ASSERT_EQ(kill(pid, SIGTERM), 0);

  ASSERT_TRUE(terminal.AwaitText("exit=143\n"));
  const std::string dump = zub::test::ReadFile(screen_file.string());
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 50);
  const std::vector<std::string> rows = Lines(dump);
  ASSERT_GE(rows.size(), 19u) << dump;
  EXPECT_NE(rows[18].find("EXIT"), std::string::npos) << dump;
}

}  // namespace
