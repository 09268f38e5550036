// The kinds of drive the DOS service tests run against: each makes a drive
// holding the same small tree, so one table of expectations covers them all.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host_dos.h"

namespace zub::test {

// One file or directory of a test tree. path is a DOS path from the root
// ("GAMES\\PAC.COM"); a directory has directory = true and no contents.
struct TreeItem {
  std::string path;
  std::string contents;
  std::uint8_t attributes = 0x20;  // dos_attr bits (the directory bit is implied)
  bool directory = false;
};

struct DriveKind {
  std::string name;   // a gtest-friendly name ("folder", "floppy", ...)
  std::string label;  // the volume label the drive shows ("" for none)
  // Makes a drive holding tree (parents listed before their children) in
  // the scratch directory and returns its mount for letter.
  std::function<host::DriveMount(const std::string& scratch, char letter,
                                 const std::vector<TreeItem>& tree)>
      make;
};

// gtest shows a kind by its name.
inline void PrintTo(const DriveKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<DriveKind> DriveKinds();

// The folder kind's maker, for tests of folder specifics.
host::DriveMount MakeFolderDrive(const std::string& scratch, char letter,
                                 const std::vector<TreeItem>& tree);
// Sets the DOS attributes of a host file as the folder kind stores them.
void SetFolderAttributes(const std::string& host_path, std::uint8_t attributes);

}  // namespace zub::test
