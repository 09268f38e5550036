// The launcher's command line: what the user asked for, checked for form
// only. Whether the folders and files exist is found out when the machine
// is built.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/host_dos.h"
#include "platform/host/host_memory.h"

namespace zub::launcher {

struct Options {
  std::vector<host::DriveMount> drives;  // in letter order, letters upper case
  char start_drive = 'C';                // current drive at start
  std::string start_directory = "\\";    // its current directory, from the root
  std::uint32_t free_memory = 614400;
  std::string keys_file;    // empty: keys from the terminal
  std::string screen_file;  // empty: no screen dump
  std::string sound_file;   // empty: tones go nowhere
  std::string report_file;  // empty: no report
  std::string backup_folder;  // empty: files are cleaned without a copy
  std::string memory_file;  // empty: the clean simulated memory
  FarAddress list_of_lists = host::kDosListOfLists;  // DOS function 52h's answer
  bool turbo = false;
  bool help = false;
  bool version = false;
};

// What the parser needs of the world: the folder C: maps to when no drive
// is given, and the home folder that a leading "~" in a source stands for.
struct ParseContext {
  std::string current_folder;
  std::string home_folder;
};

// The arguments after the program name -> the options, or a one-line
// message naming the problem (without the "zub: " in front).
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args,
                                                const ParseContext& context);

// The text of --help.
std::string UsageText();

// A refusal of a command line as one line, whatever the arguments it
// quotes hold: a control character shows as '?'.
std::string OneLine(std::string message);

}  // namespace zub::launcher
