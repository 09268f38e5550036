// A drive held in memory, for tests that need files on a drive but nothing
// of the host's file system: a tree of directories and files in maps.
//
// It answers as a folder drive does: a subdirectory lists "." and ".."
// first, then its entries in the byte order of their DOS names; the root
// lists neither and the drive has no volume label. A new file has the
// archive bit, a directory no attribute but its own bit. A file opened for
// writing changes at a committing close and not otherwise, keeping its
// attributes. There are no sectors, and the clusters are counted as a
// folder drive counts a disk too big to count (all of them free). Every
// entry has the same time stamp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/dos_drive.h"
#include "support/sample_builder.h"

namespace zub::test {

// One file or directory of the tree.
struct MemoryEntry {
  bool directory = false;
  std::uint8_t attribute = 0;  // dos_attr bits, the directory bit included
  Bytes bytes;                 // a file's contents
  std::map<std::string, std::unique_ptr<MemoryEntry>> children;  // a directory's, by name
  // A directory's listing as last handed out, dropped when it changes.
  std::shared_ptr<const host::EntryList> listing;
  std::size_t times_listed = 0;  // by the drives, a directory's
};

// The tree behind the drives a test mounts: it outlives the machines, so
// a test writes files, starts machines on it and looks at what they left.
// Paths here are DOS names with '/' or '\' between them, in any case.
class MemoryDisk {
 public:
  MemoryDisk();

  // A file of bytes (replacing one there), its directories made as needed.
  void WriteFile(std::string_view path, const Bytes& bytes);
  // A directory and those on the way to it.
  void MakeDirectory(std::string_view path);
  // The contents of a file (empty, with a test failure, when there is none).
  Bytes Contents(std::string_view path) const;
  bool Exists(std::string_view path) const;
  // How often the drives listed a directory.
  std::size_t TimesListed(std::string_view path) const;
  // Removes a file or directory, if there.
  void Remove(std::string_view path);
  // Sets the attribute byte of a file or directory as stored (the
  // directory bit stays the entry's own).
  void SetAttributes(std::string_view path, std::uint8_t attributes);

  // A mount of the tree as drive letter: each machine started on it opens
  // a drive of its own on this one tree.
  host::DriveMount Mount(char letter) const;

 private:
  std::shared_ptr<MemoryEntry> root_;
};

}  // namespace zub::test
