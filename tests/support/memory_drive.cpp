/*
 * Keeps a DOS directory tree in memory and serves it from two sides: a test edits and inspects it
 * through MemoryDisk, while a machine reaches it through a MemoryDrive made by the mount. Both
 * sides share one root and resolve each path afresh with Find, so a change made on one side shows
 * at the next call on the other. An open MemoryFile works on a private copy of the bytes and
 * touches the tree only in a committing Close. Directory listings are built on demand and cached
 * in the entry, so code that changes a name, size or attribute must also drop the parent's
 * listing.
 */
#include "support/memory_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/dos.h"
#include "platform/host/limits.h"

namespace zub::test {

using host::DosDirEntry;
using host::DosPath;
using host::DriveResult;

namespace {

constexpr std::uint16_t kStampTime = 12 << 11;                      // 12:00:00
// A DOS date word counts years from 1980, so 14 stands for 1994; the month starts at bit 5 and the
// day fills the bits below.
constexpr std::uint16_t kStampDate = (14 << 9) | (6 << 5) | 1;      // 1 June 1994
constexpr std::uint8_t kFolderSectorsPerCluster = 64;
// The directory bit is left out, so storing attributes can never turn a file into a directory or
// back.
constexpr std::uint8_t kStoredBits =
    dos_attr::kReadOnly | dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;

// Where a path leads: the entry and the directory holding it (both the
// root for the root).
struct Place {
  MemoryEntry* parent = nullptr;
  MemoryEntry* entry = nullptr;
};

// kNotFound when the last component is absent, kPathNotFound when a
// directory on the way is (or is a file).
DriveResult Find(MemoryEntry& root, const DosPath& path, Place& place) {
  // An empty path skips the loop and yields the root as its own parent, which is why callers that
  // erase or open must turn the root away first.
  place = {&root, &root};
  const std::vector<std::string_view> components = path.Components();
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!place.entry->directory) return DriveResult::kPathNotFound;
    place.parent = place.entry;
    const auto it = place.parent->children.find(std::string(components[i]));
    if (it == place.parent->children.end()) {
      // With only DOS in the root, DOS\X gives kNotFound but X\Y gives kPathNotFound, because the
      // missing X is not the last component.
      return i + 1 == components.size() ? DriveResult::kNotFound : DriveResult::kPathNotFound;
    }
    place.entry = it->second.get();
  }
  return DriveResult::kOk;
}

// The attribute byte of an entry as stored (the directory bit stays its own).
void StoreAttributes(const Place& place, std::uint8_t attributes) {
  place.entry->attribute = static_cast<std::uint8_t>(
      (attributes & kStoredBits) | (place.entry->attribute & dos_attr::kDirectory));
  // The cached listing holds a copy of the attribute, so it would go on showing the old one.
  place.parent->listing.reset();
}

void Erase(const Place& place, std::string_view name) {
  // The map owns its entries, so this destroys a directory with its whole subtree, and place.entry
  // must not be used afterwards.
  place.parent->children.erase(std::string(name));
  place.parent->listing.reset();
}

DosDirEntry EntryOf(std::string name, const MemoryEntry& entry) {
  return {std::move(name), entry.attribute, static_cast<std::uint32_t>(entry.bytes.size()),
          kStampTime, kStampDate};
}

std::shared_ptr<const host::EntryList> ListingOf(const MemoryEntry& dir, bool root) {
  // A fresh list is built each time and never edited later, so a caller still holding an older one
  // keeps a stable snapshot.
  auto listing = std::make_shared<host::EntryList>();
  if (!root) {
    for (const char* dots : {".", ".."}) {
      listing->entries.push_back({dots, dos_attr::kDirectory, 0, kStampTime, kStampDate});
    }
  }
  for (const auto& [name, child] : dir.children) listing->entries.push_back(EntryOf(name, *child));
  return listing;
}

// An open file: its own copy of the bytes, which a committing close puts
// back into the tree.
class MemoryFile final : public host::DriveFile {
 public:
  // The file keeps the path and not a pointer to the entry, since the entry may be removed while
  // the file is open; the shared root keeps the tree itself alive.
  MemoryFile(std::shared_ptr<MemoryEntry> root, DosPath path, Bytes bytes, bool writable)
      : root_(std::move(root)), path_(std::move(path)), bytes_(std::move(bytes)),
        writable_(writable) {}

  std::uint32_t Size() const override { return static_cast<std::uint32_t>(bytes_.size()); }

  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    // A read is cut at the end of the file: with 100 bytes, offset 90 and count 20 give got = 10,
    // and offset 100 gives 0, still with kOk.
    got = offset < Size() ? std::min(count, Size() - offset) : 0;
    std::copy_n(bytes_.begin() + offset, got, dst);
    return DriveResult::kOk;
  }

  DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src,
                      std::uint32_t count) override {
    if (!writable_) return DriveResult::kAccessDenied;
    // Summed in 64 bits so that it cannot wrap: offset FFFFFFFFh with count 1 gives 100000000h and
    // is refused, where a 32-bit sum would be 0.
    const std::uint64_t end = std::uint64_t{offset} + count;
    if (end > std::numeric_limits<std::uint32_t>::max()) return DriveResult::kDiskFull;
    // A write that starts behind the end grows the file first, and the gap reads as zeros.
    if (end > bytes_.size()) bytes_.resize(end);
    std::copy_n(src, count, bytes_.begin() + offset);
    return DriveResult::kOk;
  }

  DriveResult Resize(std::uint32_t size) override {
    if (!writable_) return DriveResult::kAccessDenied;
    bytes_.resize(size);
    return DriveResult::kOk;
  }

  DriveResult Close(bool commit) override {
    if (!writable_ || !commit) return DriveResult::kOk;
    Place place;
    // The path is looked up again because the entry may have gone since the open; the commit then
    // fails and does not recreate the file.
    if (Find(*root_, path_, place) != DriveResult::kOk) return DriveResult::kIoError;
    place.entry->bytes = std::move(bytes_);
    place.parent->listing.reset();
    // The bytes have been moved out, so a second committing close must do nothing, or it would
    // empty the stored file.
    writable_ = false;
    return DriveResult::kOk;
  }

 private:
  std::shared_ptr<MemoryEntry> root_;
  DosPath path_;
  Bytes bytes_;
  bool writable_;
};

class MemoryDrive final : public host::DosDrive {
 public:
  explicit MemoryDrive(std::shared_ptr<MemoryEntry> root) : root_(std::move(root)) {}

  DriveResult List(const DosPath& dir,
                   std::shared_ptr<const host::DirectoryListing>& listing) override {
    Place place;
    if (Find(*root_, dir, place) != DriveResult::kOk || !place.entry->directory) {
      return DriveResult::kPathNotFound;
    }
    // Counted before the cache is consulted, so listings answered from the cache count too.
    ++place.entry->times_listed;
    if (place.entry->listing == nullptr) place.entry->listing = ListingOf(*place.entry, dir.IsRoot());
    listing = place.entry->listing;
    return DriveResult::kOk;
  }

  DriveResult Stat(const DosPath& path, DosDirEntry& entry) override {
    Place place;
    const DriveResult found = FindEntry(path, place);
    if (found == DriveResult::kOk) entry = EntryOf(std::string(path.Name()), *place.entry);
    return found;
  }

  DriveResult Open(const DosPath& path, bool for_writing,
                   std::unique_ptr<host::DriveFile>& file) override {
    Place place;
    const DriveResult found = FindEntry(path, place);
    if (found != DriveResult::kOk) return found;
    if (place.entry->directory) return DriveResult::kAccessDenied;
    if (for_writing && (place.entry->attribute & dos_attr::kReadOnly) != 0) {
      return DriveResult::kAccessDenied;
    }
    // The bytes are copied here, so two files open on one path do not see each other's writes, and
    // the last committing close wins.
    file = std::make_unique<MemoryFile>(root_, path, place.entry->bytes, for_writing);
    return DriveResult::kOk;
  }

  DriveResult Delete(const DosPath& path) override {
    Place place;
    const DriveResult found = FindEntry(path, place);
    if (found != DriveResult::kOk) return found;
    if (place.entry->directory) return DriveResult::kAccessDenied;
    Erase(place, path.Name());
    return DriveResult::kOk;
  }

  DriveResult SetAttributes(const DosPath& path, std::uint8_t attributes) override {
    Place place;
    const DriveResult found = FindEntry(path, place);
    if (found == DriveResult::kOk) StoreAttributes(place, attributes);
    return found;
  }

  bool WriteProtected() const override { return false; }
  DriveResult ReadSectors(std::uint32_t, std::uint16_t, std::uint8_t*) override {
    return DriveResult::kNotSupported;
  }
  DriveResult WriteSectors(std::uint32_t, std::uint16_t, const std::uint8_t*) override {
    return DriveResult::kNotSupported;
  }
  DriveResult Allocation(host::DriveAllocation& allocation) override {
    allocation.sectors_per_cluster = kFolderSectorsPerCluster;
    allocation.total_clusters = host::kMaxFat16Clusters;
    allocation.free_clusters = host::kMaxFat16Clusters;
    return DriveResult::kOk;
  }
  std::string HostPathOf(const DosPath&) override { return std::string(); }

 private:
  // An entry other than the root.
  DriveResult FindEntry(const DosPath& path, Place& place) {
    // The root has no name and no real parent, so it is refused before Erase or StoreAttributes
    // could treat it as an ordinary entry.
    return path.IsRoot() ? DriveResult::kNotFound : Find(*root_, path, place);
  }

  std::shared_ptr<MemoryEntry> root_;
};

// A test's path as the drive names it: upper case, '/' or '\' between
// the names.
DosPath PathOf(std::string_view text) {
  DosPath path;
  std::string name;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The loop runs one step past the text so that the last name is pushed as well. Empty names
    // are dropped: "/dos//a.txt" gives DOS and A.TXT.
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (!name.empty()) path.Push(name);
      name.clear();
    } else {
      // The cast matters because toupper is undefined for negative values, which a plain char
      // above 7Fh can have.
      name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
  }
  return path;
}

// The directory at path, made (with those on the way) when absent.
MemoryEntry& DirectoryAt(MemoryEntry& root, const DosPath& path) {
  MemoryEntry* dir = &root;
  for (std::string_view name : path.Components()) {
    // Indexing the map inserts a null pointer for an absent name, and the reference lets the block
    // below fill that same slot.
    std::unique_ptr<MemoryEntry>& child = dir->children[std::string(name)];
    if (child == nullptr) {
      child = std::make_unique<MemoryEntry>();
      child->directory = true;
      child->attribute = dos_attr::kDirectory;
      dir->listing.reset();
    }
    EXPECT_TRUE(child->directory) << path.Joined() << ": a file on the way";
    dir = child.get();
  }
  return *dir;
}

}  // namespace

MemoryDisk::MemoryDisk() : root_(std::make_shared<MemoryEntry>()) {
  // Without this flag Find would refuse every path below the root.
  root_->directory = true;
  root_->attribute = dos_attr::kDirectory;
}

void MemoryDisk::WriteFile(std::string_view path, const Bytes& bytes) {
  const DosPath at = PathOf(path);
  MemoryEntry& dir = DirectoryAt(*root_, at.Parent());
  std::unique_ptr<MemoryEntry>& file = dir.children[std::string(at.Name())];
  if (file == nullptr) {
    file = std::make_unique<MemoryEntry>();
    // Only a new file gets the archive bit; overwriting one leaves its attributes as they were.
    file->attribute = dos_attr::kArchive;
  }
  EXPECT_FALSE(file->directory) << path << " is a directory";
  file->bytes = bytes;
  dir.listing.reset();
}

void MemoryDisk::MakeDirectory(std::string_view path) { DirectoryAt(*root_, PathOf(path)); }

Bytes MemoryDisk::Contents(std::string_view path) const {
  Place place;
  if (Find(*root_, PathOf(path), place) != DriveResult::kOk || place.entry->directory) {
    ADD_FAILURE() << "no file " << path;
    return {};
  }
  return place.entry->bytes;
}

bool MemoryDisk::Exists(std::string_view path) const {
  Place place;
  return Find(*root_, PathOf(path), place) == DriveResult::kOk;
}

std::size_t MemoryDisk::TimesListed(std::string_view path) const {
  Place place;
  return Find(*root_, PathOf(path), place) == DriveResult::kOk ? place.entry->times_listed : 0;
}

void MemoryDisk::Remove(std::string_view path) {
  const DosPath at = PathOf(path);
  Place place;
  if (!at.IsRoot() && Find(*root_, at, place) == DriveResult::kOk) Erase(place, at.Name());
}

void MemoryDisk::SetAttributes(std::string_view path, std::uint8_t attributes) {
  const DosPath at = PathOf(path);
  Place place;
  // A failure has to return here, because Find then leaves place at the last directory it reached,
  // and the attributes would land on that.
  ASSERT_EQ(Find(*root_, at, place), DriveResult::kOk) << path;
  StoreAttributes(place, attributes);
}

host::DriveMount MemoryDisk::Mount(char letter) const {
  host::DriveMount mount;
  mount.letter = letter;
  mount.source = std::string("memory drive ") + letter;
  // The lambda holds its own share of the root, so a mount still works after the MemoryDisk is
  // gone.
  mount.open = [root = root_] { return std::make_unique<MemoryDrive>(root); };
  return mount;
}

}  // namespace zub::test
