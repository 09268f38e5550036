// What the batch mode learns of one scanned drive: its finds, messages,
// errors and summary, in the order they happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zub::launcher {

struct BatchRecord {
  enum class Type { kFind, kMessage, kError, kSummary };
  Type type = Type::kFind;

  // Finds and the errors of files and directories: where.
  std::string dos_path;        // "C:\GAMES\X.COM"; "BOOT SECTOR" for the boot area
  std::string host_path;       // the host file of a folder drive, else empty
  std::string archive_member;  // the member of an archive drive, else empty

  // Finds.
  std::string virus;           // as the program names it
  bool boot_area = false;      // a boot-area find, else a file's
  bool memory = false;         // a find in memory, which ended the program
  std::int16_t entry = 0;      // its entry in the file or boot-area table
  std::int32_t position = -1;  // where a file's signature was looked for
  bool cleaned = false;        // a cleaning was tried or declined: outcome holds it
  std::string outcome;         // what became of it ("removed", "not removed: ...")
  bool removed = false;        // the virus is gone from the file or boot area

  // Messages and errors: the text. Errors: what failed ("open", "read",
  // "directory open", "not recognised", "unreadable", "cannot run").
  std::string text;
  std::string error;

  // Summaries.
  std::uint64_t found = 0;
  std::uint64_t removed_count = 0;
  std::uint64_t not_scanned = 0;
  std::string ended;  // how a run that did not go through its tree ended, else empty
};

// One drive the batch scanned (or could not): a PATH itself, or an image or
// archive found below it.
struct UnitReport {
  std::string path;        // the PATH it came from, as given
  std::string source;      // the folder, image or archive scanned, as found below PATH
  std::string member;      // an image inside an archive: its member name, else empty
  std::string drive;       // "folder", "image", "archive", or empty before it was mounted
  bool cleaning = false;   // clean, not scan
  std::string output;      // clean: the cleaned copy, when one was written
  std::vector<BatchRecord> records;
};

}  // namespace zub::launcher
