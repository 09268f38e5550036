// One drive of a batch on a machine of its own: the program proper runs on
// it unchanged, driven by a keyboard that chooses SCAN or CLEAN in the main
// menu, answers every later wait for a key as a user pressing a key would
// (noting the message on the screen), and ends the machine once the run's
// summary is journaled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/batch_records.h"
#include "launcher/batch_stop.h"
#include "platform/host/archive_drive.h"

namespace zub::launcher {

struct ScanUnit {
  std::string mount;          // what the machine mounts: a folder or a raw image
  bool is_image = false;      // a raw image (else a folder)
  bool cleaning = false;      // CLEAN, else SCAN
  // The host paths of the mount's files as the report shows them: a path
  // below mount is shown below shown_root (the original a copy was made of).
  std::string shown_root;
  const host::UnpackedArchive* archive = nullptr;  // the archive a folder mount unpacks
  const std::vector<std::uint8_t>* memory = nullptr;  // the first MiB of the machine
  // The batch's stop, which ends the program at its next safe point
  // (between two files, at a wait or a pause; never inside a change of a
  // file or a disk); null: none.
  BatchStop* stop = nullptr;
};

// Runs the program on the unit and appends what it journaled to report.
// A run the stop ended, or kept from starting, ends in a summary of what
// it did, ended kInterrupted.
void ScanOnMachine(const ScanUnit& unit, UnitReport& report);

// An error record of a unit.
BatchRecord ErrorRecord(std::string error, std::string text);

// How a summary tells a drive whose scan the batch's stop ended or kept
// from starting.
inline constexpr const char* kInterrupted = "interrupted";

// The summary of a drive the stop kept from being scanned.
BatchRecord InterruptedSummary();

}  // namespace zub::launcher
