// Removals run on drive C: as a CLEAN run hands them over: the file
// is scanned in ScanMode 'Y' (or given to CleanFile directly), and the
// keyboard holds no key, so a message ends the run at its wait with the
// text still on the screen.
#pragma once

#include <string>

#include "clean/clean_file.h"
#include "scan/scan_file.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"

namespace zub::test {

inline const char* const kTooShortMessage = "file too short, virus not removed";

class RemovalTest : public MachineTest {
 protected:
  // Scans a file of bytes in CLEAN mode; the exit code.
  int CleanByScan(const std::string& name, const Bytes& bytes) {
    WriteFile(name, bytes);
    StartMachine();
    s().scan_mode = 'Y';
    return Run([&](ProgramState& st) {
      ScanFile(st, PString(name.c_str()), static_cast<std::int32_t>(bytes.size()));
    });
  }

  // Whether the message row shows text (a message waiting for its key).
  bool Shows(const std::string& text) { return h().Row(23).find(text) != std::string::npos; }
};

}  // namespace zub::test
