// The --backup folder: before the program changes or deletes a file, its
// bytes are copied to FOLDER/X/PATH (the drive letter, then the DOS path
// of the file, one host folder per DOS directory). An earlier copy is never
// overwritten: the next copy of the same file gets ".1", ".2", ... after
// its name.
#pragma once

#include <string>

#include "platform/dos.h"
#include "platform/platform.h"

namespace zub::host {

class BackupStore final : public Backup {
 public:
  // dos reads the original and says where it lies; folder must exist.
  BackupStore(std::string folder, Dos& dos) : folder_(std::move(folder)), dos_(dos) {}

  bool KeepOriginal(const PString& name) override;

  // The copies of a file are numbered up to this; after it none is made.
  static constexpr int kMostCopies = 9999;

 private:
  // The drive letter and the DOS path of name, as DOS takes it; false for
  // a name that gives no such path.
  bool DosPathOf(const PString& name, char& drive, std::string& path);
  // Copies the file name through the DOS services into fd, a chunk at a
  // time.
  bool CopyOriginal(const PString& name, int fd);

  std::string folder_;
  Dos& dos_;
};

}  // namespace zub::host
