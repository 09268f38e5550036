// One host directory as a folder drive shows it: its entries under their
// DOS names, in DOS order, with DOS attributes, sizes and times, and what
// tells this reading from a later change of the directory. Built on the
// drive's own thread or on a read-ahead worker alike.
//
// What is shown, and how attributes are kept, is described in
// folder_drive.h.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/host/dos_drive.h"
#include "platform/host/folder_root.h"
#include "platform/host/temporary_file.h"

namespace zub::host {

// The name of the extended attribute that holds hidden, system and archive.
inline constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// What tells a directory read earlier from one changed since.
struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FolderStamp& other) const;
  static FolderStamp Of(const struct stat& st);
};
struct ListingContext;
// Whether the host directory still has the status it had when stamped.
bool StillAsStamped(const ListingContext& context, const FolderStamp& stamp,
                    const std::string& dir);

struct FolderItem {
  DosDirEntry entry;
  std::string host_name;    // of the host directory entry ("." and ".." have none)
  std::string link_target;  // the real path a link stands for; empty for the rest
  bool IsDirectory() const { return (entry.attribute & dos_attr::kDirectory) != 0; }
};

// The real paths of the directories from the drive's root down to one, the
// directory itself first; the part above is shared by every directory below.
struct FolderChain {
  std::string real;
  std::shared_ptr<const FolderChain> up;  // null at the drive's root

  // The chain of a directory real below the one chain up ends in.
  static std::shared_ptr<const FolderChain> Below(std::shared_ptr<const FolderChain> up,
                                                  std::string real);
  // Whether two chains hold the same paths.
  static bool Same(const FolderChain* a, const FolderChain* b);
};

struct FolderListing final : DirectoryListing {
  std::string real;                         // real host path of the directory
  std::shared_ptr<const FolderChain> chain;  // from the drive's root down to it
  std::vector<FolderItem> items;   // in listing order: ".", ".." first, then by DOS name
  FolderStamp stamp;               // of the directory as it was read

  std::size_t EntryCount() const override { return items.size(); }
  const DosDirEntry& EntryAt(std::size_t index) const override { return items[index].entry; }
  // The item with this DOS name (not "." or ".."), or null.
  const FolderItem* Named(std::string_view name) const;
  // The same, looked for first at the index last and the few items after
  // it: a program looks up the files of a directory in the order it lists
  // them (passing over some: subdirectories, files it has no use for), and
  // names a directory again when it comes back out of it. last becomes the
  // index of the item found.
  const FolderItem* Named(std::string_view name, std::size_t& last) const;
  static constexpr std::size_t kNamesLookedAhead = 4;
  std::uint32_t IndexOf(const FolderItem& item) const {
    return static_cast<std::uint32_t>(&item - items.data());
  }
  // The host directory entry of an item, and what it stands for (the link
  // target for a link, the directory itself for "." and "..").
  std::string EntryPath(const FolderItem& item) const;
  std::string Target(const FolderItem& item) const;
};

// Hidden, system and archive bits of host objects on file systems without
// extended attributes, kept for the run; shared by the drive's threads.
class AttributeMemory {
 public:
  std::optional<std::uint8_t> Get(const std::string& host) const;
  void Set(const std::string& host, std::uint8_t bits);
  void Erase(const std::string& host);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint8_t> bits_;
};

// What building a listing needs of its drive.
struct ListingContext {
  std::string root;  // real path of the drive's folder
  const FolderRoot* folder = nullptr;  // through which every path below root is opened
  bool read_only = false;
  AttributeMemory* memory = nullptr;
};

// Reads listing.real (with listing.chain set, ending in the directory
// itself) into its items and stamp. 0, or the errno of the failure: ENOENT or
// ENOTDIR when it is no directory (any more), EACCES and the like when it
// cannot be opened, EIO when reading it failed.
int ReadFolderListing(const ListingContext& context, FolderListing& listing);

// The canonical host path, or empty when it does not resolve.
std::string RealPath(const std::string& path);

}  // namespace zub::host
