// A FAT image holding a program infected as byway leaves it: the file's
// directory entry points at a copy of the virus body, whose clusters are
// the body's own (its entry gone, its chain kept), and bytes 14-15 of the
// entry hold the program's own start cluster rotated right by one bit.
// The program's clusters are then referenced by no entry, as on an
// infected disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace zub::test {

struct BywayDisk {
  TestImage image;
  std::string name;       // in the root directory
  Bytes program;          // the file's own contents, which the repair gives back
  Bytes body;             // what the infected entry shows
  std::uint64_t entry_at = 0;  // byte offset of the file's entry in the image
  std::uint16_t program_cluster = 0;
  std::uint16_t body_cluster = 0;
};

// name goes into the root after files_before other files (the volume
// label takes the first entry of a floppy's root), so its entry lies at
// 32 x (files_before + 1) in the root's first sector. hidden, when given,
// is stored in bytes 14-15 instead of the rotated start cluster.
BywayDisk MakeBywayDisk(const TestImage& image, const std::string& name, int files_before,
                        std::optional<std::uint16_t> hidden = std::nullopt);

// Several programs infected by one copy of the body, as byway leaves a
// disk it went through: every name's entry points at the body's clusters.
// The first name's hidden cluster is 0 (it cannot be repaired), each other
// one hides its own program's start cluster.
std::vector<BywayDisk> MakeSharedBywayDisk(const TestImage& image,
                                           const std::vector<std::string>& names);

// The image offset of the root entry with the 8.3 name.
std::uint64_t RootEntryOf(const TestImage& image, const std::string& name);

// The 32 bytes of the entry at entry_at, as the image holds them now.
Bytes EntryBytes(const BywayDisk& disk);

// A start cluster as byway hides it: rotated right by one bit.
std::uint16_t HiddenForm(std::uint16_t cluster);

// The entry-26 sample copied by mcopy into the root, as a user would, with
// the clock at creation_time (DOS packed, UTC): mtools stores that time in
// bytes 14-15 of the entry, where byway keeps its hidden cluster. The file
// shows what it holds (program and body are both the sample); its start
// cluster is its own.
BywayDisk CopyWithMtools(const TestImage& image, const std::string& name,
                         std::uint16_t creation_time);

}  // namespace zub::test
