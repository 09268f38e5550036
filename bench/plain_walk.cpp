// plain_walk DIR [THREADS]: the plain reference for a scan. Walks the tree
// below DIR on THREADS threads (default 1), which take directories from one
// queue, opens every file of 400 bytes or more and reads its first 512
// bytes. Prints the number of files read and a checksum of the bytes, so
// that no read can be left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
  std::uint64_t sum = 0;
  for (ssize_t k = 0; k < got; ++k) sum = sum * 31 + head[k];
  totals.checksum += sum;  // in any order the threads read
}

// The directories still to walk; done once it is empty and no thread is
// walking one.
class DirectoryQueue {
 public:
  void Push(int dir) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(dir);
    }
    ready_.notify_one();
  }
  // The next directory, or -1 once the walk is over; finished_one: the
  // caller has walked the directory it took last.
  int Take(bool finished_one) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_one) --busy_;
    if (busy_ == 0 && queue_.empty()) ready_.notify_all();
    ready_.wait(lock, [this] { return !queue_.empty() || busy_ == 0; });
    if (queue_.empty()) return -1;
    ++busy_;
    const int dir = queue_.front();
    queue_.pop_front();
    return dir;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;
  int busy_ = 0;
};

void WalkOne(int dir, DirectoryQueue& queue, Totals& totals) {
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
      if (child >= 0) queue.Push(child);
    } else if (S_ISREG(info.st_mode) && info.st_size >= kSmallestScanned) {
      ReadHead(dir, name, totals);
    }
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: plain_walk DIR [THREADS]\n");
    return 2;
  }
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || threads < 1) {
    std::perror(argv[1]);
    return 1;
  }
  DirectoryQueue queue;
  queue.Push(root);
  std::vector<Totals> totals(static_cast<std::size_t>(threads));
  std::vector<std::thread> walkers;
  for (Totals& mine : totals) {
    walkers.emplace_back([&queue, &mine] {
      for (int dir = queue.Take(false); dir >= 0; dir = queue.Take(true)) WalkOne(dir, queue, mine);
    });
  }
  for (std::thread& walker : walkers) walker.join();
  Totals all;
  for (const Totals& mine : totals) {
    all.files_read += mine.files_read;
    all.checksum += mine.checksum;
  }
  std::printf("%llu files read, checksum %016llx\n",
              static_cast<unsigned long long>(all.files_read),
              static_cast<unsigned long long>(all.checksum));
  return 0;
}
