/*
 * Walks an archive header by header with libarchive and writes its folders and regular files below
 * a temporary folder. Unpack opens the reader, makes the folder and hands both to Unpacker, whose
 * Run takes the members in archive order and sends each to MakeFolders or WriteFile. Problems
 * travel as text: an empty string means success, and the first other one ends the run. The byte
 * and member counts span the whole archive.
 */
#include "platform/host/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/host/limits.h"

namespace zub::host {

namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveCloser>;

// The components of a member's name, or none when the name is absolute,
// climbs with "..", or is empty.
std::vector<std::string> SafeComponents(const char* name) {
  std::vector<std::string> components;
  if (name == nullptr || name[0] == '/') return {};
  std::string component;
  for (const char* c = name;; ++c) {
    // The terminator closes a component just as a slash does, so the last one needs no code of its
    // own: "a//./b" gives a and b, while "a/.." gives none at all.
    if (*c == '/' || *c == '\0') {
      if (component == "..") return {};
      if (!component.empty() && component != ".") components.push_back(component);
      component.clear();
      if (*c == '\0') break;
    } else {
      component += *c;
    }
  }
  return components;
}

class Unpacker {
 public:
  Unpacker(archive* a, std::string folder) : archive_(a), folder_(std::move(folder)) {}

  // Empty, or what went wrong.
  std::string Run() {
    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(archive_, &entry);
      if (status == ARCHIVE_EOF) return std::string();
      // libarchive numbers its hard failures below ARCHIVE_WARN, so a member with a mere warning
      // is still unpacked.
      if (status < ARCHIVE_WARN) return LibraryError();
      // Counted before the name is looked at, so members that are left out use up the bound too.
      if (++members_ > kMaxArchiveMembers) {
        return "more than " + std::to_string(kMaxArchiveMembers) + " members";
      }
      const std::vector<std::string> components = SafeComponents(archive_entry_pathname(entry));
      if (components.empty()) continue;
      const mode_t type = archive_entry_filetype(entry);
      std::string problem;
      // A member that is neither type matches no line, leaves problem empty and is passed over;
      // the next header call skips its data.
      if (type == AE_IFDIR) problem = MakeFolders(components, components.size());
      if (type == AE_IFREG) problem = WriteFile(components);
      if (!problem.empty()) return problem;
    }
  }

 private:
  std::string LibraryError() const {
    const char* text = archive_error_string(archive_);
    return text != nullptr ? text : "cannot be read";
  }

  // The folders of the first count components, made where missing.
  std::string MakeFolders(const std::vector<std::string>& components, std::size_t count) {
    std::string path = folder_;
    for (std::size_t i = 0; i < count; ++i) {
      path += '/' + components[i];
      if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Failed("make", path);
      struct stat st{};
      // EEXIST does not tell a folder from a file that an earlier member left under this name;
      // lstat does, without following a link.
      if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "a member is both a file and a folder: " + components[i];
      }
    }
    return std::string();
  }

  std::string WriteFile(const std::vector<std::string>& components) {
    if (std::string problem = MakeFolders(components, components.size() - 1); !problem.empty()) {
      return problem;
    }
    std::string path = folder_;
    for (const std::string& component : components) path += '/' + component;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failed("write", path);
    std::string problem = CopyData(fd, path);
    if (close(fd) != 0 && problem.empty()) problem = Failed("write", path);
    return problem;
  }

  std::string CopyData(int fd, const std::string& path) {
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(archive_, &block, &size, &offset);
      if (status == ARCHIVE_EOF) return std::string();
      if (status < ARCHIVE_WARN) return LibraryError();
      bytes_ += size;
      // Checked before the write, so the block that passes the bound never reaches the file.
      if (bytes_ > kMaxArchiveBytes) {
        return "unpacks to more than " + std::to_string(kMaxArchiveBytes) + " bytes";
      }
      const auto* bytes = static_cast<const char*>(block);
      for (std::size_t done = 0; done < size;) {
        // Blocks carry their own offset, as libarchive leaves out the holes of a sparse member. A
        // short write resumes where it stopped: after 4096 of 10000 bytes, the next call starts at
        // done = 4096.
        const ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failed("write", path);
        done += static_cast<std::size_t>(n);
      }
    }
  }

  // Reads errno, so it has to follow the failed call directly.
  static std::string Failed(const char* what, const std::string& path) {
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
  }

  // Borrowed: the handle in Unpack owns the reader and outlives this object.
  archive* archive_;
  std::string folder_;
  std::uint64_t bytes_ = 0;
  std::uint32_t members_ = 0;
};

}  // namespace

std::unique_ptr<UnpackedArchive> UnpackedArchive::Unpack(const std::string& path,
                                                         std::string& error) {
  ArchiveHandle reader(archive_read_new());
  if (reader == nullptr) {
    error = "cannot read the archive " + path + ": out of memory";
    return nullptr;
  }
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  std::unique_ptr<TemporaryFolder> folder = TemporaryFolder::Make(error);
  if (folder == nullptr) return nullptr;
  const std::string pattern = folder->path();
  std::unique_ptr<UnpackedArchive> unpacked(new UnpackedArchive(std::move(folder)));
  std::string problem;
  if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    const char* text = archive_error_string(reader.get());
    problem = text != nullptr ? text : "cannot be opened";
  } else {
    problem = Unpacker(reader.get(), pattern).Run();
  }
  // Returning null destroys unpacked, and with it the hold on the temporary folder.
  if (!problem.empty()) {
    error = "not a readable archive: " + path + ": " + problem;
    return nullptr;
  }
  return unpacked;
}

std::string UnpackedArchive::MemberOf(const std::string& host_path) const {
  // The slash keeps out a sibling whose name merely begins alike: with the folder /tmp/a,
  // /tmp/ab/X is outside.
  const std::string prefix = folder() + '/';
  if (!host_path.starts_with(prefix)) return std::string();
  return host_path.substr(prefix.size());
}

}  // namespace zub::host
