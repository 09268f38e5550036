// Everything the program proper may reach of the machine.
#pragma once

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"

namespace zub {

// Host-side hook that keeps a report of what the program logs; it changes
// nothing of the program's behaviour and does nothing on real DOS.
class RunJournal {
 public:
  virtual ~RunJournal() = default;
  // line as the ResultLog keeps it; subject the whole directory and file
  // name it stands for ("BOOT SECTOR" for a boot-area find).
  virtual void ResultLine(const PString& line, const PString& subject) = 0;
  // A file or directory the run could not look into, with the message the
  // screen showed for it ("error in open", "  directory open error  ").
  virtual void NotScanned(const PString& subject, const char* message) = 0;
  // The end of a run. The journal counts the run's finds itself: the
  // screen's found counter stops at 851.
  virtual void RunSummary(char scan_mode, const PString& start_path, std::int16_t removed) = 0;
};

struct Platform {
  Console& console;
  Keyboard& keyboard;
  Speaker& speaker;
  Dos& dos;
  Bios& bios;
  RealMemory& memory;
  RunJournal& journal;
};

}  // namespace zub
