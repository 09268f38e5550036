// plain_walk DIR: the plain reference for a scan. Walks the tree below DIR
// on one thread, opens every file of 400 bytes or more and reads its first
// 512 bytes. Prints the number of files read and a checksum of the bytes,
// so that no read can be left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr off_t kSmallestScanned = 400;
constexpr std::size_t kHeadBytes = 512;

struct Totals {
  std::uint64_t files_read = 0;
  std::uint64_t checksum = 0;
};

void ReadHead(int dir, const char* name, Totals& totals) {
  int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char head[kHeadBytes];
  ssize_t got = read(fd, head, sizeof head);
  close(fd);
  if (got <= 0) return;
  totals.files_read += 1;
  for (ssize_t k = 0; k < got; ++k) totals.checksum = totals.checksum * 31 + head[k];
}

void Walk(int dir, Totals& totals) {
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      int child = openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) Walk(child, totals);
    } else if (S_ISREG(info.st_mode) && info.st_size >= kSmallestScanned) {
      ReadHead(dir, name, totals);
    }
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_walk DIR\n");
    return 2;
  }
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Totals totals;
  Walk(root, totals);
  std::printf("%llu files read, checksum %016llx\n",
              static_cast<unsigned long long>(totals.files_read),
              static_cast<unsigned long long>(totals.checksum));
  return 0;
}
