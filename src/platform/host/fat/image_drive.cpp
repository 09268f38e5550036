#include "platform/host/fat/image_drive.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/dos.h"
#include "platform/host/fat/disk_image.h"
#include "platform/host/fat/fat_volume.h"

namespace zub::host {

namespace {

constexpr std::uint8_t kChangeableAttributes =
    dos_attr::kReadOnly | dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;

bool IsDirectory(const FatEntry& entry) { return (entry.attribute & dos_attr::kDirectory) != 0; }
bool IsLabel(const FatEntry& entry) { return (entry.attribute & dos_attr::kVolumeLabel) != 0; }

// A volume label keeps its inner blanks: "MY DISK", or "LONGLABE.L" past
// eight characters, as DOS shows it in a search.
std::string LabelName(const std::uint8_t name[kFcbNameBytes]) {
  auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
  const char* text = reinterpret_cast<const char*>(name);
  std::string base = trimmed(std::string(text, kNameChars));
  std::string extension = trimmed(std::string(text + kNameChars, kExtensionChars));
  if (extension.empty()) return base;
  return std::string(text, kNameChars) + "." + extension;
}

DosDirEntry ToDosEntry(const FatEntry& entry) {
  DosDirEntry out;
  out.name = IsLabel(entry) ? LabelName(entry.name) : FromDirectoryName(entry.name);
  out.attribute = entry.attribute;
  out.size = IsDirectory(entry) ? 0 : entry.size;
  out.time = entry.time;
  out.date = entry.date;
  return out;
}

// After a whole change (a file closed, deleted, its attributes set) the
// image is committed where that is cheap; elsewhere the change lasts from
// the next disk reset or the end of the run. The answer is the change's,
// or an I/O error when the image could not take it.
DriveResult Settled(const BiosDisk& disk, DriveResult change) {
  if (!disk.CheapCommits() || disk.Commit()) return change;
  return DriveResult::kIoError;
}

// An open file: read where it is read until it is first written; from
// then its contents are kept whole, and given to the volume at Close.
class ImageDriveFile final : public DriveFile {
 public:
  ImageDriveFile(FatVolume& volume, const BiosDisk& disk, const FatEntry& entry, bool for_writing)
      : volume_(volume), disk_(disk), entry_(entry), for_writing_(for_writing) {}

  std::uint32_t Size() const override {
    return loaded_ ? static_cast<std::uint32_t>(contents_.size()) : entry_.size;
  }

  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    got = 0;
    if (!loaded_) return ReadFromVolume(offset, dst, count, got);
    if (offset >= contents_.size()) return DriveResult::kOk;
    got = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(contents_.size() - offset));
    std::memcpy(dst, contents_.data() + offset, got);
    return DriveResult::kOk;
  }

  // Writes what fits: past the free space of the volume the rest is left
  // out and the answer is kDiskFull (Size() tells how far the file got).
  DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src, std::uint32_t count) override {
    if (!for_writing_) return DriveResult::kAccessDenied;
    if (DriveResult result = Load(); result != DriveResult::kOk) return result;
    std::uint64_t room = 0;
    if (DriveResult result = Room(room); result != DriveResult::kOk) return result;
    DriveResult result = DriveResult::kOk;
    if (std::uint64_t{offset} + count > room) {
      count = offset < room ? static_cast<std::uint32_t>(room - offset) : 0;
      result = DriveResult::kDiskFull;
    }
    if (count == 0) return result;
    if (offset + count > contents_.size()) contents_.resize(offset + count, 0);
    std::memcpy(contents_.data() + offset, src, count);
    dirty_ = true;
    return result;
  }

  DriveResult Resize(std::uint32_t size) override {
    if (!for_writing_) return DriveResult::kAccessDenied;
    if (DriveResult result = Load(); result != DriveResult::kOk) return result;
    std::uint64_t room = 0;
    if (DriveResult result = Room(room); result != DriveResult::kOk) return result;
    if (size > room) return DriveResult::kDiskFull;
    contents_.resize(size, 0);
    dirty_ = true;
    return DriveResult::kOk;
  }

  DriveResult Close(bool commit) override {
    if (!for_writing_ || !commit || !dirty_) return DriveResult::kOk;
    dirty_ = false;
    return Settled(disk_, volume_.CommitFile(entry_, contents_));
  }

 private:
  DriveResult ReadFromVolume(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                             std::uint32_t& got) {
    if (!disk_.Answers()) return DriveResult::kIoError;
    if (offset >= entry_.size) return DriveResult::kOk;
    const std::uint32_t take = std::min(count, entry_.size - offset);
    DriveResult result = volume_.ReadFile(entry_, offset, take, dst);
    if (!Failed(result)) got = take;
    return result;
  }

  DriveResult Load() {
    if (loaded_) return DriveResult::kOk;
    contents_.resize(entry_.size);
    if (DriveResult result = volume_.ReadFile(entry_, 0, entry_.size, contents_.data());
        Failed(result)) {
      contents_.clear();
      return result;
    }
    loaded_ = true;
    return DriveResult::kOk;
  }

  // How large the file may grow: its own clusters and the free ones (counted
  // once, when the file first outgrows its own).
  DriveResult Room(std::uint64_t& room) {
    std::uint64_t own = std::uint64_t{volume_.ClustersFor(entry_.size)} * volume_.cluster_bytes();
    if (!free_counted_) {
      if (DriveResult result = volume_.CountFreeClusters(free_clusters_); Failed(result)) {
        return result;
      }
      free_counted_ = true;
    }
    room = std::min<std::uint64_t>(own + std::uint64_t{free_clusters_} * volume_.cluster_bytes(),
                                   0xFFFFFFFFu);
    return DriveResult::kOk;
  }

  FatVolume& volume_;
  const BiosDisk& disk_;
  FatEntry entry_;
  bool for_writing_;
  std::vector<std::uint8_t> contents_;
  bool loaded_ = false;
  bool dirty_ = false;
  bool free_counted_ = false;
  std::uint32_t free_clusters_ = 0;
};

// The volume's own way to the sectors. It counts what it writes, so that
// what the disk was written besides (a program writing sectors through the
// BIOS itself) is known, and keeps the volume's tables and directories as
// read: a sector the volume writes is read again at its next use, and all
// are dropped once the disk was written past the volume.
class VolumeSectors final : public SectorDevice {
 public:
  VolumeSectors(SectorDevice& device, const BiosDisk& disk) : device_(device), disk_(disk) {}
  // The volume whose tables and directories are kept.
  void Keep(const FatVolume* volume) { volume_ = volume; }

  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count, std::uint8_t* data) override {
    DropIfWrittenElsewhere();
    if (count != 1 || volume_ == nullptr || !volume_->HoldsTables(sector)) {
      return device_.ReadSectors(sector, count, data);
    }
    if (auto kept = kept_.find(sector); kept != kept_.end()) {
      std::memcpy(data, kept->second.data(), kSectorBytes);
      return DriveResult::kOk;
    }
    DriveResult result = device_.ReadSectors(sector, 1, data);
    if (result != DriveResult::kOk) return result;
    if (kept_.size() >= kMaxKeptSectors) kept_.clear();
    std::memcpy(kept_[sector].data(), data, kSectorBytes);
    return result;
  }

  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* data) override {
    DropIfWrittenElsewhere();
    for (std::uint32_t i = 0; i < count; ++i) kept_.erase(sector + i);
    const std::uint64_t before = disk_.sectors_written();
    DriveResult result = device_.WriteSectors(sector, count, data);
    if (result == DriveResult::kOk) written += count;
    // A handler on the vector that wrote more than was asked wrote elsewhere.
    if (disk_.sectors_written() != before + (result == DriveResult::kOk ? count : 0)) {
      kept_.clear();
    }
    seen_ = disk_.sectors_written();
    return result;
  }

  // The sectors the volume wrote.
  std::uint64_t written = 0;

 private:
  void DropIfWrittenElsewhere() {
    if (seen_ == disk_.sectors_written()) return;
    kept_.clear();
    seen_ = disk_.sectors_written();
  }

  SectorDevice& device_;
  const BiosDisk& disk_;
  const FatVolume* volume_ = nullptr;
  std::unordered_map<std::uint32_t, std::array<std::uint8_t, kSectorBytes>> kept_;
  std::uint64_t seen_ = 0;  // the disk's sectors written when last looked
};

class ImageDrive final : public DosDrive {
 public:
  // bus is the machine's, or null for a drive of its own.
  ImageDrive(BiosDiskBus* bus, std::uint8_t number, const DiskImage& image)
      : own_bus_(bus == nullptr ? std::make_unique<BiosDiskBus>() : nullptr),
        bus_(bus == nullptr ? *own_bus_ : *bus),
        disk_(number, image),
        route_(disk_, bus_),
        own_(route_, disk_) {
    bus_.Attach(&disk_);
  }

  std::string WhyUnreadable() const override {
    const DiskImage& image = disk_.image();
    return image.has_volume ? std::string() : image.path + ": " + image.no_volume;
  }

  // Mounts the file system; false when the parameters do not describe one.
  bool MountVolume() {
    volume_ = FatVolume::Mount(own_, disk_.image().volume);
    own_.Keep(volume_.get());
    own_.written = disk_.sectors_written();
    return volume_ != nullptr;
  }

  DriveResult List(const DosPath& dir,
                   std::shared_ptr<const DirectoryListing>& listing) override {
    FatDirectory directory;
    if (DriveResult result = ResolveDirectory(dir, directory); result != DriveResult::kOk) {
      return result;
    }
    auto read = std::make_shared<EntryList>();
    DriveResult result = volume_->List(directory, [&read](const FatEntry& entry) {
      read->entries.push_back(ToDosEntry(entry));
      return true;
    });
    if (result == DriveResult::kOk) listing = std::move(read);
    return result;
  }

  DriveResult Stat(const DosPath& path, DosDirEntry& entry) override {
    FatEntry found;
    DriveResult result = Resolve(path, found);
    if (result == DriveResult::kOk) entry = ToDosEntry(found);
    return result;
  }

  DriveResult Open(const DosPath& path, bool for_writing,
                   std::unique_ptr<DriveFile>& file) override {
    FatEntry entry;
    if (DriveResult result = Resolve(path, entry); result != DriveResult::kOk) return result;
    if (IsDirectory(entry) || IsLabel(entry)) return DriveResult::kAccessDenied;
    file = std::make_unique<ImageDriveFile>(*volume_, disk_, entry, for_writing);
    return DriveResult::kOk;
  }

  DriveResult Delete(const DosPath& path) override {
    FatEntry entry;
    if (DriveResult result = Resolve(path, entry); result != DriveResult::kOk) return result;
    if (IsDirectory(entry) || IsLabel(entry) || (entry.attribute & dos_attr::kReadOnly) != 0) {
      return DriveResult::kAccessDenied;
    }
    return Settled(disk_, volume_->Delete(entry));
  }

  DriveResult SetAttributes(const DosPath& path, std::uint8_t attributes) override {
    FatEntry entry;
    if (DriveResult result = Resolve(path, entry); result != DriveResult::kOk) return result;
    if (IsLabel(entry)) return DriveResult::kAccessDenied;
    std::uint8_t kept = entry.attribute & dos_attr::kDirectory;
    return Settled(disk_, volume_->SetAttribute(
        entry, static_cast<std::uint8_t>((attributes & kChangeableAttributes) | kept)));
  }

  bool WriteProtected() const override {
    return disk_.image().read_only || ::access(disk_.image().path.c_str(), W_OK) != 0;
  }

  DriveResult ReadSectors(std::uint32_t sector, std::uint16_t count,
                          std::uint8_t* buffer) override {
    if (!WithinVolume(sector, count)) return DriveResult::kIoError;
    return route_.ReadSectors(sector, count, buffer);
  }

  DriveResult WriteSectors(std::uint32_t sector, std::uint16_t count,
                           const std::uint8_t* buffer) override {
    if (!WithinVolume(sector, count)) return DriveResult::kIoError;
    // Absolute writes are few (a boot sector put back) and last at once.
    DriveResult result = route_.WriteSectors(sector, count, buffer);
    if (!disk_.Commit() && result == DriveResult::kOk) result = DriveResult::kIoError;
    Recheck();
    return result;
  }

  void Commit() override { disk_.Commit(); }
  void Rest() override { disk_.Commit(); }

  DriveResult Allocation(DriveAllocation& allocation) override {
    if (!Ready()) return DriveResult::kIoError;
    Recheck();
    allocation.sectors_per_cluster = volume_->sectors_per_cluster();
    allocation.total_clusters = volume_->cluster_count();
    return volume_->CountFreeClusters(allocation.free_clusters);
  }

  bool EntryReachesCluster(std::uint16_t cluster) override {
    if (volume_ == nullptr) return false;
    Recheck();
    return volume_->EntryReaches(cluster);
  }

  std::string HostPathOf(const DosPath&) override { return std::string(); }

 private:
  bool WithinVolume(std::uint32_t sector, std::uint16_t count) const {
    return std::uint64_t{sector} + count <= disk_.image().volume.total_sectors;
  }

  // Whether there is a volume to use, on a disk that answers (its tables
  // and directories are kept, so a vanished image would not show).
  bool Ready() const { return volume_ != nullptr && disk_.Answers(); }

  // Sectors written past the volume (absolute disk writes, a program's own
  // BIOS calls) may have been its tables or directories: they are checked
  // again before the volume is used.
  void Recheck() {
    if (volume_ == nullptr || own_.written == disk_.sectors_written()) return;
    volume_->CheckTree();
    own_.written = disk_.sectors_written();
  }

  // The entry a path names, directory by directory from the root. A disk
  // without a volume cannot be read at all.
  DriveResult Resolve(const DosPath& path, FatEntry& entry) {
    if (!Ready()) return DriveResult::kIoError;
    Recheck();
    if (path.IsRoot()) return DriveResult::kNotFound;
    FatDirectory directory;
    const std::vector<std::string_view> components = path.Components();
    for (std::size_t i = 0; i < components.size(); ++i) {
      bool last = i + 1 == components.size();
      bool found = false;
      if (DriveResult result = volume_->Find(directory, FcbForm(components[i]), entry, found);
          Failed(result)) {
        return result;
      }
      if (!found) return last ? DriveResult::kNotFound : DriveResult::kPathNotFound;
      if (last) return DriveResult::kOk;
      if (!IsDirectory(entry)) return DriveResult::kPathNotFound;
      directory = FatDirectory{entry.cluster};
    }
    return DriveResult::kOk;
  }

  DriveResult ResolveDirectory(const DosPath& path, FatDirectory& directory) {
    directory = FatDirectory{};
    if (!Ready()) return DriveResult::kIoError;
    Recheck();
    if (path.IsRoot()) return DriveResult::kOk;
    FatEntry entry;
    DriveResult result = Resolve(path, entry);
    if (result == DriveResult::kNotFound) return DriveResult::kPathNotFound;
    if (result != DriveResult::kOk) return result;
    if (!IsDirectory(entry)) return DriveResult::kPathNotFound;
    directory = FatDirectory{entry.cluster};
    return DriveResult::kOk;
  }

  std::unique_ptr<BiosDiskBus> own_bus_;
  BiosDiskBus& bus_;
  BiosDisk disk_;
  BiosSectorRoute route_;
  VolumeSectors own_;
  std::unique_ptr<FatVolume> volume_;
};

}  // namespace

std::unique_ptr<DosDrive> OpenImageDrive(const DriveMount& mount, std::string& error) {
  // A working copy left by a killed run never became the image: it goes.
  if (!mount.read_only) ImageStore::RemoveLeftover(mount.source);
  DiskImage image;
  if (!RecognizeImage(mount.source, mount.read_only, image, error)) return nullptr;
  std::uint16_t number = BiosDiskBus::kNoNumber;
  if (mount.bios != nullptr) number = mount.bios->NumberFor(image.kind, mount.letter);
  // Without a BIOS number the drive moves its sectors through a BIOS of its
  // own, as disk 00h or 80h.
  BiosDiskBus* bus = number == BiosDiskBus::kNoNumber ? nullptr : mount.bios;
  if (bus == nullptr) number = image.kind == DiskKind::kFloppy ? 0x00 : 0x80;
  auto drive = std::make_unique<ImageDrive>(bus, static_cast<std::uint8_t>(number), image);
  // A hard disk without a volume still attaches: a drive that cannot be
  // read, over a disk the BIOS serves.
  if (image.has_volume && !drive->MountVolume()) {
    error = mount.source + ": " + FatStatusText(CheckBootParameters(image.volume));
    return nullptr;
  }
  return drive;
}

}  // namespace zub::host
