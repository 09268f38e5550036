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
  kRemovedNewPartitionTable,  // the record written clean, its unusable partition table
                              // replaced by one entry for the volume found at its start
  kPartitionTableDamaged,     // the record's partition table is unusable and no volume
                              // was found to describe; nothing written
  kNothingChanged,            // the removal ran, but the file's bytes are the same as before
};

// How a run ended. The program tells the journal its own ends; the host
// machine tells it the ends it makes itself (an I/O failure, a used-up key
// script, a signal) when they come in the middle of a run.
enum class RunEnd : std::uint8_t {
  kCompleted,     // the walk went through the whole tree
  kEscape,        // Esc stopped the walk
  kResetRequest,  // the program ends so that the computer is reset
  kIoError,       // an I/O failure ended the program
  kKeysUsedUp,    // the key script was used up
  kSignal,        // a signal ended the program
};

// Host-side hook that keeps a report of what the program logs; it changes
// nothing of the program's behaviour and does nothing on real DOS.
class RunJournal {
 public:
  virtual ~RunJournal() = default;
  // The start of a run in scan_mode ('N', 'X' or 'Y') from start_path.
  virtual void RunStarted(char scan_mode, const PString& start_path) = 0;
  // line as the ResultLog keeps it; subject the whole directory and file
  // name it stands for ("BOOT SECTOR" for a boot-area find).
  virtual void ResultLine(const PString& line, const PString& subject) = 0;
  // A file or directory the run could not look into, with the message the
  // screen showed for it ("error in open", "  directory open error  ").
  virtual void NotScanned(const PString& subject, const char* message) = 0;
  // The end of the run started last, however it ended; nothing once that
  // run has ended. The journal counts the run's finds and removals itself
  // (the screen's found counter stops at 851). files: those the walk
  // scanned before Esc stopped it; message: what failed at an I/O error.
  virtual void RunEnded(RunEnd end, std::uint16_t files, const char* message) = 0;
  // After the line of a find that a cleaning mode handed on (or the user
  // kept from it): what became of it.
  virtual void CleaningOutcome(CleanOutcome outcome) = 0;
  // Just before a find's result line: its entry in the file or boot-area
  // table, and for a file where its signature was looked for (-1 for the
  // boot area). Journals that keep only the lines need not listen.
  virtual void FindFacts(std::int16_t entry, std::int32_t position) {
    static_cast<void>(entry);
    static_cast<void>(position);
  }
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
