/*
 * Builds the same tree of files and directories as a DOS drive of several kinds, so that one test
 * can run on each of them. The makers share one signature and return a mount, and DriveKinds puts
 * them in a table. The folder and image makers create everything in list order and set attributes
 * in a second, backward pass, so a directory must be listed before the files in it.
 */
#include "support/dos_drive_kinds.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "support/image_builder.h"
#include "support/memory_drive.h"

namespace zub::test {

namespace fs = std::filesystem;

namespace {

std::string HostRelative(std::string dos_path) {
  for (char& c : dos_path) {
    if (c == '\\') c = '/';
  }
  return dos_path;
}

}  // namespace

// Read-only is kept in the host's permission bits, the other three attributes in an extended
// attribute as text.
void SetFolderAttributes(const std::string& host_path, std::uint8_t attributes) {
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", attributes & (dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive));
  // The length 4 leaves out the closing null: hidden plus archive is stored as "0x22". This comes
  // before chmod, since a file without write permission may refuse the attribute.
  setxattr(host_path.c_str(), "user.DOSATTRIB", value, 4, 0);
  struct stat st{};
  stat(host_path.c_str(), &st);
  mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits (0644 becomes 0444); otherwise only the owner's is
  // added.
  mode = (attributes & dos_attr::kReadOnly) != 0 ? (mode & ~0222u) : (mode | S_IWUSR);
  chmod(host_path.c_str(), mode);
}

host::DriveMount MakeFolderDrive(const std::string& scratch, char letter,
                                 const std::vector<TreeItem>& tree) {
  fs::path root = fs::path(scratch) / (std::string("folder-") + letter);
  fs::create_directories(root);
  for (const TreeItem& item : tree) {
    // Item paths must be relative: joining an absolute path would discard root.
    fs::path path = root / HostRelative(item.path);
    if (item.directory) {
      fs::create_directories(path);
    } else {
      // The temporary stream closes at the end of the statement, so the contents are written
      // before attributes are set.
      std::ofstream(path, std::ios::binary) << item.contents;
    }
  }
  // Attributes last: a read-only directory could not take its children.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    std::uint8_t wanted = it->directory ? (it->attributes & ~dos_attr::kArchive) : it->attributes;
    // Skips what is already the default, 0 for a directory and archive for a file. A file with no
    // attributes differs from that and gets "0x00".
    if (wanted != (it->directory ? 0 : dos_attr::kArchive)) {
      SetFolderAttributes((root / HostRelative(it->path)).string(), wanted);
    }
  }
  host::DriveMount mount;
  mount.letter = letter;
  mount.source = root.string();
  return mount;
}

namespace {

// The tree written into a fresh image with mtools.
host::DriveMount MakeImageDrive(const TestImage& image, char letter,
                                const std::vector<TreeItem>& tree) {
  for (const TreeItem& item : tree) {
    std::string path = HostRelative(item.path);
    if (item.directory) {
      image.AddDirectory(path);
    } else {
      image.AddFile(path, item.contents);
    }
  }
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    std::uint8_t wanted = it->directory ? (it->attributes & ~dos_attr::kArchive) : it->attributes;
    // Set for every item, defaults included, unlike in the folder maker.
    image.SetAttributes(HostRelative(it->path), wanted);
  }
  host::DriveMount mount;
  mount.letter = letter;
  mount.source = image.path;
  return mount;
}

host::DriveMount MakeFloppyDrive(const std::string& scratch, char letter,
                                 const std::vector<TreeItem>& tree) {
  std::string path = scratch + "/floppy-" + letter + ".img";
  return MakeImageDrive(MakeFloppy(path, 1440, "TESTDISK"), letter, tree);
}

host::DriveMount MakeHardDiskDrive(const std::string& scratch, char letter,
                                   const std::vector<TreeItem>& tree) {
  std::string path = scratch + "/harddisk-" + letter + ".img";
  return MakeImageDrive(MakeHardDisk(path, 8), letter, tree);
}

// The tree in memory; the mount keeps it.
host::DriveMount MakeMemoryDrive(const std::string&, char letter,
                                 const std::vector<TreeItem>& tree) {
  MemoryDisk disk;
  for (const TreeItem& item : tree) {
    if (item.directory) {
      disk.MakeDirectory(item.path);
    } else {
      disk.WriteFile(item.path, Bytes(item.contents.begin(), item.contents.end()));
    }
    // Set at once and as given; a directory's archive bit is not masked out here.
    disk.SetAttributes(item.path, item.attributes);
  }
  return disk.Mount(letter);
}

}  // namespace

std::vector<DriveKind> DriveKinds() {
  std::vector<DriveKind> kinds = {{"folder", "", MakeFolderDrive},
                                  {"memory", "", MakeMemoryDrive}};
  // Without the image tools the table holds just the first two kinds, and tests looping over it
  // still run.
  if (HaveImageTools()) {
    // The label must match the one MakeFloppyDrive gives the image.
    kinds.push_back({"floppy", "TESTDISK", MakeFloppyDrive});
    kinds.push_back({"harddisk", "", MakeHardDiskDrive});
  }
  return kinds;
}

}  // namespace zub::test
