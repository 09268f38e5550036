/*
 * Copies a DOS file, read through the DOS services, to a fresh host file below the backup folder.
 * KeepOriginal leads: DosPathOf makes the name absolute, SplitComponents turns it into host
 * folders, CreateFresh claims a free name and CopyOriginal fills it. When a step fails the answer
 * is false, and a copy already begun is removed.
 */
#include "platform/host/backup_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zub::host {
namespace {

constexpr std::uint8_t kReadOnlyAccess = 0x00;
// Has to fit the 16-bit count of Read and the byte count it returns in ax.
constexpr std::uint16_t kChunk = 32768;

std::string NameText(const PString& name) {
  std::string text(name.Data(), name.Length());
  return text.substr(0, text.find('\0'));
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The components of a DOS path, none of which may climb out of the folder.
bool SplitComponents(const std::string& path, std::vector<std::string>& components) {
  std::string component;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\') {
      component += path[i];
      continue;
    }
    // A slash is no separator here but would be one on the host, so it is refused like a climb.
    if (component == "." || component == ".." ||
        component.find('/') != std::string::npos) {
      return false;
    }
    if (!component.empty()) components.push_back(component);
    component.clear();
  }
  return !components.empty();
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Creates target, or target.1, target.2, ..., whichever is free first;
// the descriptor, or -1.
int CreateFresh(const std::string& target, std::string& created) {
  for (int n = 0; n <= BackupStore::kMostCopies; ++n) {
    created = n == 0 ? target : target + "." + std::to_string(n);
    int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // O_EXCL makes the test for a free name and the creation one step; only EEXIST is worth
    // another number, so other errors end the search.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool BackupStore::DosPathOf(const PString& name, char& drive, std::string& path) {
  std::string text = NameText(name);
  drive = static_cast<char>('A' + dos_.CurrentDrive());
  if (text.size() >= 2 && text[1] == ':') {
    drive = Upper(text[0]);
    text.erase(0, 2);
  }
  if (drive < 'A' || drive > 'Z') return false;
  if (!text.starts_with("\\")) {
    PString current;
    // Drives count from 1 here, so 'C' asks for 3.
    if (dos_.GetCurrentDirectory(static_cast<std::uint8_t>(drive - 'A' + 1), current).carry) {
      return false;
    }
    text = std::string(current.Data(), current.Length()) + "\\" + text;
  }
  for (char& c : text) c = Upper(c);
  path = text;
  return true;
}

bool BackupStore::CopyOriginal(const PString& name, int fd) {
  DosReply opened = dos_.Open(name, kReadOnlyAccess);
  if (opened.carry) return false;
  std::vector<std::uint8_t> chunk(kChunk);
  bool ok = true;
  off_t size = 0;
  for (;;) {
    DosReply read = dos_.Read(opened.ax, chunk.data(), kChunk);
    if (read.carry) ok = false;
    if (read.carry || read.ax == 0) break;
    // A chunk of zeros is left a hole: a sparse original stays sparse.
    const bool zeros = std::all_of(chunk.begin(), chunk.begin() + read.ax,
                                   [](std::uint8_t byte) { return byte == 0; });
    // The seek moves the write position past the zeros, so the next chunk lands at its right
    // offset.
    ok = zeros ? lseek(fd, read.ax, SEEK_CUR) >= 0 : WriteAll(fd, chunk.data(), read.ax);
    if (!ok) break;
    size += read.ax;
  }
  // Close stands first in the expression so that it runs even after a failure.
  ok = !dos_.Close(opened.ax).carry && ok;
  // A seek alone does not lengthen the file: 40000 zero bytes arrive as 32768 and 7232, nothing is
  // written, and ftruncate gives the copy its size.
  return ok && ftruncate(fd, size) == 0;
}

bool BackupStore::KeepOriginal(const PString& name) {
  char drive = 0;
  std::string path;
  std::vector<std::string> components;
  if (!DosPathOf(name, drive, path) || !SplitComponents(path, components)) return false;
  std::filesystem::path target = std::filesystem::path(folder_) / std::string(1, drive);
  for (const std::string& component : components) target /= component;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return false;
  std::string created;
  int fd = CreateFresh(target.string(), created);
  if (fd < 0) return false;
  bool ok = CopyOriginal(name, fd) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // This removes created, not target: when a numbered copy fails, target is an earlier copy that
  // must stay.
  if (!ok) unlink(created.c_str());
  return ok;
}

}  // namespace zub::host
