// The temporary files a run makes beside the files it changes (a folder
// drive's changed file, an image's working copy), and how a later run
// tells one a killed run left from a user's file.
//
// A temporary file is made without a name (O_TMPFILE) where the file system
// allows it, so that a run killed at any moment before the commit leaves
// nothing behind. It gets a name only for the moment between its link into
// the directory and the rename that puts it in the place of the file it
// replaces. Before it has a name it gets the extended attribute
// user.zub.temporary holding the id of the process that made it: the mark
// no user's file carries by chance. Where O_TMPFILE is missing the file is
// made under a fresh name and marked at once.
//
// A later run removes or hides only a file that carries the mark; a user's
// file with a name of any shape is a user's file. Where the file system has
// no extended attributes nothing can be marked: a temporary file left there
// by a kill stays, and is shown like any other file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zub::host {

// The names temporary files get, when they get one, begin so.
inline constexpr const char* kTemporaryPrefix = ".~zub";
inline constexpr const char* kTemporaryMark = "user.zub.temporary";

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Closes the file; a name it still has is removed.
  ~TemporaryFile();

  // Makes an empty file (mode 0600) in the directory dir_fd holds (which
  // must stay open while this is used); false with errno set.
  bool MakeIn(int dir_fd);
  int fd() const { return fd_; }

  // Puts the file in the place of name in its directory, in one rename;
  // false with errno set (the file is then unchanged and still this one's).
  // It is linked under linked_name first (a fresh name when empty, or when
  // a file that is no leftover has that name).
  bool Replace(const std::string& name, const std::string& linked_name = std::string());

 private:
  bool Mark();
  bool LinkAs(const std::string& name);

  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;  // the name it has now; empty while it has none
};

// Whether the entry name in the directory dir_fd holds carries the mark of
// a temporary file; gone tells whether the process that made it has ended.
bool IsMarkedTemporary(int dir_fd, const char* name, bool& gone);
// Removes the entry when it is a marked temporary file whose process has
// ended; true when it was removed.
bool RemoveIfLeftover(int dir_fd, const char* name);

// Copies the size bytes of from into the empty file to, keeping holes: a
// reflink where the file system has them, else the data extents
// (SEEK_DATA / SEEK_HOLE) by copy_file_range, else by reads and writes
// through a small buffer. reflinked tells which it was. false with errno.
bool CopyKeepingHoles(int from, int to, off_t size, bool& reflinked);

}  // namespace zub::host
