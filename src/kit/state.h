// The program-wide state: every variable the subsystems share (shell, scan,
// clean, sysareas, kit), created once at start-up and passed by reference to
// every procedure.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/pstring.h"

namespace zub {

inline constexpr std::int16_t kResultLogLines = 851;
inline constexpr std::uint8_t kResultLineLength = 76;
inline constexpr std::uint16_t kLineBlockBytes = 65527;  // 851 x 77
inline constexpr std::uint8_t kStartPathLength = 64;

struct ScanCounters {
  std::int16_t found = 0;    // also the number of ResultLog lines in use
  std::int16_t removed = 0;
};

// The registers of the last BIOS disk write (function 03h) that the
// disk-write capture saw.
struct CapturedWrite {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t es = 0;
};

// The request of the absolute disk services (interrupts 25h/26h in the
// packet form): first logical sector, count, transfer address. The platform
// hands the services its 10-byte form, the transfer address as offset and
// segment.
struct AbsoluteDiskPacket {
  std::uint32_t first_sector = 0;
  std::uint16_t count = 0;
  std::uint8_t* transfer = nullptr;
};

struct ProgramState {
  explicit ProgramState(const Platform& platform) : p(platform) {}

  Platform p;

  // The two line blocks (851 lines of a length byte and 76 characters).
  FarBlock* result_log = nullptr;
  FarBlock* path_table = nullptr;

  ScanCounters counters;
  std::uint16_t menu_choice = 0;
  char scan_mode = 'N';
  std::uint8_t selected_drive = 0;
  char drive_char = 'A';
  StartPathString start_path;
  std::uint8_t start_drive = 0;
  PathString start_directory;
  char drives_present[26] = {};  // entries 0 .. drive_count - 1
  std::uint8_t drive_count = 0;
  bool hard_disk_present = false;
  std::int16_t files_total = 0;
  std::int16_t files_scanned = 0;
  std::int16_t result_window_row = 0;
  bool abort_request = false;
  std::int16_t tree_depth = 0;
  // The first clusters of the directories a walk is in, outermost first
  // (as far as the drive tells them: 0 where it does not).
  static constexpr std::uint8_t kWalkClusters = 32;
  std::uint16_t walk_clusters[kWalkClusters] = {};
  std::uint8_t walk_depth = 0;
  bool sibling_follows[65] = {};  // depths 1..64
  char last_key = ' ';
  std::int16_t selected_index = 0;
  BasicPString<51> empty_progress_bar;
  BasicPString<51> progress_bar_table[51];
  BasicPString<36> credit_text;
  std::uint8_t sector_buffer[kSectorBytes] = {};

  // The boot area: the packet of the absolute disk services, and a second
  // sector for the repairs that join two sectors into one.
  AbsoluteDiskPacket disk_packet;
  std::uint8_t sector_copy[kSectorBytes] = {};

  // File scanning and cleaning.
  bool file_error = false;
  std::uint16_t exe_entry_ip = 0;
  std::int32_t natas_copy_position = 0;
  std::uint8_t one_half_record[164] = {};
  std::uint8_t cleaned_flag = 0;
  CapturedWrite captured_write;
};

}  // namespace zub
