// The program-wide state: every variable the Parts share, created once at
// start-up and passed by reference to every procedure.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/pstring.h"

namespace zub {

inline constexpr std::int16_t kResultLogLines = 851;
inline constexpr std::uint8_t kResultLineLength = 76;
inline constexpr std::uint16_t kLineBlockBytes = 65527;  // 851 x 77
inline constexpr std::uint8_t kStartPathLength = 64;
inline constexpr std::uint16_t kSectorBytes = 512;

struct ScanCounters {
  std::int16_t found = 0;    // also the number of ResultLog lines in use
  std::int16_t removed = 0;
};

// The request block of the absolute disk services (interrupts 25h/26h in
// the packet form): first logical sector, count, transfer address. On DOS
// the transfer address is the far pointer, so the block is the 10 bytes the
// services read.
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
  PString start_path;
  std::uint8_t start_drive = 0;
  PString start_directory;
  char drives_present[26] = {};  // entries 0 .. drive_count - 1
  std::uint8_t drive_count = 0;
  bool hard_disk_present = false;
  std::int16_t files_total = 0;
  std::int16_t files_scanned = 0;
  std::int16_t result_window_row = 0;
  bool abort_request = false;
  std::int16_t tree_depth = 0;
  bool sibling_follows[65] = {};  // depths 1..64
  char last_key = ' ';
  std::int16_t selected_index = 0;
  PString empty_progress_bar;
  PString progress_bar_table[51];
  PString credit_text;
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
};

}  // namespace zub
