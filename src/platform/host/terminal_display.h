// The text screen on a real terminal through ncursesw: the 80x25 cells in
// the PC's 16 text colours with blink, the characters as their code page 437
// glyphs, the cursor where and when the console shows it. Only cells that
// changed since the last drawing are drawn again.
//
// A terminal smaller than 80x25 shows a message instead; once it is made
// large enough again (SIGWINCH) the whole screen comes back.
#pragma once

#include <cstdint>

#include "platform/host/host_machine.h"
#include "platform/text_console.h"

namespace zub::host {

// How a cell's attribute byte (bits 0-3 foreground, 4-6 background, 7
// blink) is shown on a terminal with the given number of colours and
// colour pairs. Sixteen colours and 128 pairs: every combination as it is.
// Eight colours and 64 pairs: the bright foregrounds as bold dark ones.
// Fewer: no colours; bold for bright text, reverse video for a coloured
// background.
class ColourMap {
 public:
  enum class Depth { kSixteen, kEight, kNone };
  static constexpr std::uint32_t kBold = 1, kBlink = 2, kReverse = 4;

  struct Style {
    short pair = 0;              // colour pair number, 0 when not coloured
    std::uint32_t emphasis = 0;  // kBold | kBlink | kReverse
  };

  ColourMap(int colours, int colour_pairs);

  Depth depth() const { return depth_; }
  // The colour pairs the map uses: 0 .. PairCount()-1 (pair 0 is given by
  // the terminal's default colours).
  short PairCount() const;
  // The terminal colour numbers (ANSI order) of one pair.
  short PairForeground(short pair) const;
  short PairBackground(short pair) const;
  Style StyleOf(std::uint8_t attribute) const;

 private:
  Depth depth_;
};

class TerminalDisplay final : public Display {
 public:
  // Draws on the current ncurses screen, whose terminal is on fd (its size
  // is read from there after a resize); sets up the colours.
  explicit TerminalDisplay(int fd);

  // Routes SIGWINCH to the displays, so that FollowResize sees it.
  static void WatchResizes();
  // Puts back the default action for SIGWINCH.
  static void StopWatchingResizes();

  void Refresh(const TextConsole& console) override;
  // When the terminal changed its size since the last look: takes on the
  // new size and draws the whole screen (or the size message) anew.
  void FollowResize();
  // From now on nothing is drawn (the terminal is being given back).
  void Stop() { stopped_ = true; }

 private:
  struct CursorSpot {
    bool visible = false;
    int row = 0, column = 0;  // from 0
    bool operator==(const CursorSpot&) const = default;
  };

  bool TooSmall() const;
  void Resize();
  void Draw();
  void DrawCells();
  void DrawCell(int index);
  void PlaceCursor();
  void ShowSizeMessage();

  int fd_;
  ColourMap colours_;
  bool stopped_ = false;
  // What the console shows now ...
  std::uint8_t wanted_[kScreenCellBytes] = {};
  CursorSpot wanted_cursor_;
  // ... and what the terminal shows.
  std::uint8_t drawn_[kScreenCellBytes] = {};
  CursorSpot drawn_cursor_;
  bool drawn_valid_ = false;
  int cursor_mode_ = -1;  // as last given to curs_set
};

}  // namespace zub::host
