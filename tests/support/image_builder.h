// Disk images for tests, made and checked with the standard tools:
// mkfs.fat and fsck.fat (dosfstools), mformat/mcopy/mmd/mdir/mtype/mattrib
// (mtools) and sfdisk. Tests skip themselves when a tool is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"

namespace zub::test {

#define REQUIRE_IMAGE_TOOLS() \
  if (!::zub::test::HaveImageTools()) GTEST_SKIP() << "mtools, dosfstools or sfdisk missing"

// True when every named program is on the PATH.
bool HaveTools(const std::vector<std::string>& programs);
// The tools the image tests need.
bool HaveImageTools();

// Runs a shell command; returns its standard output and sets status to its
// exit status.
std::string RunCommand(const std::string& command, int& status);
// Quotes a word for the shell.
std::string Quoted(const std::string& word);

// A fresh scratch directory under ZUB_TEST_TMP named after the current test.
std::string ScratchDirectory();

// An image made by the tools. offset is the byte offset of the FAT volume
// (0 for a floppy, the partition start on a hard disk).
struct TestImage {
  std::string path;
  std::uint64_t offset = 0;

  // The mtools image argument: path or path@@offset.
  std::string MtoolsImage() const;
  // Runs an mtools command ("mdir", "mtype", ...) with arguments on it.
  std::string Mtools(const std::string& tool, const std::string& arguments, int& status) const;
  void AddFile(const std::string& dos_path, const std::string& contents) const;
  void AddDirectory(const std::string& dos_path) const;
  // Sets the read-only, hidden, system and archive bits with mattrib.
  void SetAttributes(const std::string& dos_path, std::uint8_t attributes) const;
  // The contents of a file as mtype prints it ("" and status != 0 when absent).
  std::string FileContents(const std::string& dos_path) const;
  // The attribute letters mattrib shows for a file, sorted ("A", "HR", ...).
  std::string Attributes(const std::string& dos_path) const;
  // The bare names mdir lists in a directory, hidden ones included.
  std::vector<std::string> Names(const std::string& dos_directory) const;
  // fsck.fat -n on the volume: true when it finds nothing to repair.
  bool FsckClean(std::string* report = nullptr) const;
  // The lines of fsck.fat -n that tell what it would repair: its report
  // without the version line and the closing count of files and clusters.
  std::vector<std::string> FsckFindings() const;
  std::vector<std::uint8_t> Bytes() const;
  // The volume's data clusters, from its boot sector: numbered 2 up to
  // ClusterCount() + 1.
  std::uint32_t ClusterCount() const;
};

// A FAT12 floppy of a standard format (kilobytes 160 to 2880) made by
// mformat, with a volume label unless label is empty.
TestImage MakeFloppy(const std::string& path, int kilobytes, const std::string& label);
// A hard disk of megabytes with one FAT16 partition (type 06h) from sector
// start, partitioned by sfdisk, its clusters of sectors_per_cluster; the
// file is sparse where nothing was written.
TestImage MakeHardDisk(const std::string& path, int megabytes, int start = 63,
                       int sectors_per_cluster = 1);
// A hard disk of megabytes whose partition table holds one partition that
// is not FAT (type 83h from sector 63); false when sfdisk failed.
bool MakeDiskWithoutFat(const std::string& path, int megabytes);

// A handler put on the BIOS disk-service vector: it records every write
// (registers and the 512 bytes at ES:BX) and passes each call on to the
// handler that was there before.
class DiskWriteRecorder final : public DiskServiceHandler {
 public:
  explicit DiskWriteRecorder(DiskServiceHandler* previous) : previous_(previous) {}
  void Handle(DiskRegisters& registers) override;

  int calls = 0;
  std::vector<DiskRegisters> writes;
  std::vector<std::vector<std::uint8_t>> data;

 private:
  DiskServiceHandler* previous_;
};

std::vector<std::uint8_t> ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Gives a host file the mark of a temporary file whose run has ended (a
// run's leftover); false where the file system has no extended attributes.
bool MarkAsLeftover(const std::string& path);

}  // namespace zub::test
