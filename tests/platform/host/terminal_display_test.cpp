// The terminal screen: the PC colours on terminals of different depth, and
// the drawing on a pseudo-terminal (only changes drawn, cursor, the size
// message and the return of the screen after a resize).
#include <gtest/gtest.h>

#include <curses.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/host/terminal_display.h"

namespace zub::host {
namespace {

// ANSI colour numbers of the PC colours 0-15.
constexpr short kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

TEST(ColourMapTest, EveryAttributeGetsItsColoursAtEachDepth) {
  struct DepthCase {
    int colours, pairs;
    ColourMap::Depth depth;
    bool bright_as_bold;
  };
  // Sixteen foregrounds on eight backgrounds take 128 pairs. With only 64 pairs even a 16-colour
  // terminal falls back to eight foregrounds, and bold stands in for the bright half.
  for (const DepthCase& c : {DepthCase{256, 32767, ColourMap::Depth::kSixteen, false},
                             DepthCase{16, 128, ColourMap::Depth::kSixteen, false},
                             DepthCase{16, 64, ColourMap::Depth::kEight, true},
                             DepthCase{8, 64, ColourMap::Depth::kEight, true}}) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours, " << c.pairs << " pairs");
    ColourMap map(c.colours, c.pairs);
    ASSERT_EQ(map.depth(), c.depth);
    ASSERT_LE(map.PairCount(), c.pairs);
    for (int attribute = 0; attribute < 256; ++attribute) {
      ColourMap::Style style = map.StyleOf(static_cast<std::uint8_t>(attribute));
      // Bits 0-3 are the foreground, 4-6 the background and 7 the blinking. Attribute 0x9E is
      // foreground 14 on background 1, blinking: ANSI 11 on 4 at sixteen colours, ANSI 3 in bold
      // on 4 at eight.
      int foreground = attribute & 0x0F;
      bool bright = (foreground & 8) != 0;
      ASSERT_LT(style.pair, map.PairCount());
      short expected = c.bright_as_bold ? kAnsi[foreground & 7] : kAnsi[foreground];
      ASSERT_EQ(map.PairForeground(style.pair), expected) << attribute;
      ASSERT_EQ(map.PairBackground(style.pair), kAnsi[(attribute >> 4) & 7]) << attribute;
      ASSERT_EQ((style.emphasis & ColourMap::kBold) != 0, c.bright_as_bold && bright) << attribute;
      ASSERT_EQ((style.emphasis & ColourMap::kBlink) != 0, attribute >= 0x80) << attribute;
    }
  }
}

TEST(ColourMapTest, WithoutColoursBrightIsBoldAndABackgroundIsReverse) {
  ColourMap map(2, 0);
  EXPECT_EQ(map.depth(), ColourMap::Depth::kNone);
  EXPECT_EQ(map.PairCount(), 0);
  EXPECT_EQ(map.StyleOf(0x07).emphasis, 0u);
  EXPECT_EQ(map.StyleOf(0x0F).emphasis, ColourMap::kBold);
  // Background 3 is not black, so it shows as reverse, and foreground 15 adds bold. In 0xF0 below
  // the foreground is 0, so there is no bold, and the top bit gives the blinking.
  EXPECT_EQ(map.StyleOf(0x3F).emphasis, ColourMap::kBold | ColourMap::kReverse);
  EXPECT_EQ(map.StyleOf(0xF0).emphasis, ColourMap::kBlink | ColourMap::kReverse);
}

// A display on the slave side of a pseudo-terminal; the test reads what it
// sends from the master side.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is copied into a string because a later setlocale call may overwrite the one
    // returned.
    locale_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Without O_NONBLOCK the read loop in Received would wait for more output once the terminal is
    // drained.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Each cell is a character byte followed by its attribute; the screen starts as blanks in the
    // attribute that console_ writes with.
    for (std::uint16_t i = 0; i < kScreenCellBytes; i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 0x3F;
    }
  }
  // The order matters: the display goes while its curses screen still exists, endwin comes before
  // delscreen, and the stream closes last because curses writes through it. fclose also closes
  // slave_, which fdopen took over.
  void TearDown() override {
    display_.reset();
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (file_ != nullptr) std::fclose(file_);
    close(master_);
    TerminalDisplay::StopWatchingResizes();
    std::setlocale(LC_ALL, locale_.c_str());
  }

  void SetSize(int width, int height) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  void Open(int width, int height) {
    // The size is set before curses starts, so that the screen and the display find it from the
    // beginning.
    SetSize(width, height);
    file_ = fdopen(slave_, "r+");
    ASSERT_NE(file_, nullptr);
    screen_ = newterm("xterm-256color", file_, file_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
    display_ = std::make_unique<TerminalDisplay>(slave_);
    // Dropping the start-up sequences here leaves later reads with only what the test itself
    // caused.
    Received();  // set-up output
  }

  // Reads until the terminal has nothing more to give, so each call returns only the output since
  // the one before.
  std::string Received() {
    std::string out;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, count);
    return out;
  }

  std::string RefreshAndReceive() {
    display_->Refresh(console_);
    return Received();
  }

  void Write(std::uint8_t x, std::uint8_t y, const char* text) {
    console_.MoveCursor(x, y);
    console_.WriteText(PString(text));
  }

  std::string locale_;
  int master_ = -1, slave_ = -1;
  FILE* file_ = nullptr;
  SCREEN* screen_ = nullptr;
  // The cells stand before the console, which is built on them, and tests may also write to them
  // directly, past the console.
  std::uint8_t cells_[kScreenCellBytes] = {};
  TextConsole console_{cells_, 0x3F};
  std::unique_ptr<TerminalDisplay> display_;
};

TEST_F(TerminalDisplayTest, DrawsOnlyWhatChanged) {
  Open(80, 25);
  Write(2, 3, "SCAN");
  // Row 24, column 79, counted from 0, is the last cell, at byte 3998. Code page 437 has the
  // double line U+2550 at 0xCD.
  cells_[2 * (24 * 80 + 79)] = 0xCD;  // bottom right: a double line
  std::string first = RefreshAndReceive();
  EXPECT_NE(first.find("SCAN"), std::string::npos);
  EXPECT_NE(first.find("\xe2\x95\x90"), std::string::npos);  // U+2550

  EXPECT_EQ(RefreshAndReceive(), "");

  // The row now reads XCAN, but the last three cells are as before and must not be sent again.
  Write(2, 3, "X");
  std::string change = RefreshAndReceive();
  EXPECT_NE(change.find('X'), std::string::npos);
  EXPECT_EQ(change.find("CAN"), std::string::npos);
  // Leaves room for a cursor move and a colour change around the X, but not for redrawing an
  // 80-column row.
  EXPECT_LT(change.size(), 40u) << change;
}

TEST_F(TerminalDisplayTest, ShowsTheCursorOnlyWhenTheConsoleDoes) {
  Open(80, 25);
  // tigetstr looks in the terminal description that newterm loaded, so Open must come first.
  const std::string hide = tigetstr("civis");
  const std::string show = tigetstr("cnorm");
  // Bit 5 of the start line (0x20) switches the PC's text cursor off.
  console_.SetCursorShape(0x20, 0);
  EXPECT_NE(RefreshAndReceive().find(hide), std::string::npos);
  console_.SetCursorShape(6, 7);
  // The empty text only moves the cursor. The escape sequence names the row first, so column 11,
  // row 6 is sent as 6;11.
  Write(11, 6, "");
  std::string shown = RefreshAndReceive();
  EXPECT_NE(shown.find(show), std::string::npos);
  EXPECT_NE(shown.find("\x1b[6;11H"), std::string::npos) << shown;
}

TEST_F(TerminalDisplayTest, SmallTerminalGetsAMessageUntilItGrows) {
  TerminalDisplay::WatchResizes();
  Open(60, 20);
  Write(1, 1, "TITLE");
  std::string small = RefreshAndReceive();
  EXPECT_NE(small.find("ZUB needs a terminal of at least 80x25; this one is 60x20"),
            std::string::npos)
      << small;
  EXPECT_EQ(small.find("TITLE"), std::string::npos);

  SetSize(100, 30);
  // The pseudo-terminal is not this process's controlling terminal, so setting its size sends no
  // signal here and the test raises it. raise returns only after the handler has run, so
  // FollowResize can already see the change.
  std::raise(SIGWINCH);
  display_->FollowResize();
  // There was no further Refresh: FollowResize itself must bring back the screen that was hidden
  // by the message.
  EXPECT_NE(Received().find("TITLE"), std::string::npos);
}

}  // namespace
}  // namespace zub::host
