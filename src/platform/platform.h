// Everything the program proper may reach of the machine.
#pragma once

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"

namespace zub {

// What became of one find in a cleaning mode, for the run journal.
enum class CleanOutcome : std::uint8_t {
  kRemoved,             // the file is the program it was before; the boot area written clean
  kDeleted,             // the file is gone (the virus's own removal deletes it)
  kRefused,             // the procedure found the virus beyond its repair
  kDisarmed,            // beyond repair, the program's start overwritten so that it ends at once
  kTooShort,            // the file is too short for its procedure, left unchanged
  kOpenError,           // the file could not be opened for writing
  kAnsweredNo,          // ASK & CLEAN: the user answered N
  kNotYetSupported,     // no removal procedure for this entry yet
  kNothingToChange,     // the virus lives outside the file (entry 8)
  kNoBackup,            // the original could not be kept, so nothing was changed
  kReadError,           // a sector the boot-area cleaning needed could not be read
  kWriteError,          // the cleaned boot sector or master boot record could not be written
  kSavedRecordDamaged,  // the clean record the boot virus kept is unusable; nothing written
  kAlreadyCleaned,      // a boot-area find seen again after its cleaning in this run
};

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
  // After the line of a find that a cleaning mode handed on (or the user
  // kept from it): what became of it.
  virtual void CleaningOutcome(CleanOutcome outcome) = 0;
};

// Host-side keeping of originals: a copy of a file's bytes, taken before
// the program changes or deletes the file. Real DOS keeps none.
class Backup {
 public:
  virtual ~Backup() = default;
  // name as DOS takes it (a bare name is in the current directory). False
  // when the copy could not be made: the file must then stay as it is.
  virtual bool KeepOriginal(const PString& name) = 0;
};

struct Platform {
  Console& console;
  Keyboard& keyboard;
  Speaker& speaker;
  Dos& dos;
  Bios& bios;
  RealMemory& memory;
  RunJournal& journal;
  Backup& backup;
};

}  // namespace zub
