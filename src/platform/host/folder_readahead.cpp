/*
 * Two background readers share one pattern: Plan() replaces the queue of work and starts the
 * thread if none runs, Work() does the file system calls with the mutex released, and Take() waits
 * until the wanted result is there or can no longer come. Because the mutex is let go during a
 * read, the worker proves afterwards that its result is still wanted, by slot serial in
 * FolderReadAhead and by generation in FolderListAhead. The free functions read one directory with
 * its attributes and order its subdirectories for the second reader. One condition variable per
 * object serves both directions, worker and consumer.
 */
#include "platform/host/folder_readahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zub::host {

namespace {

constexpr std::size_t kCloseBatch = 16;

// Opens a regular file as the folder drive does (no link followed, nothing
// that could block) and reads its head; false when that fails.
bool OpenHead(const std::string& path, FolderReadAhead::Head& head) {
  head.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (head.fd < 0) return false;
  bool ok = fstat(head.fd, &head.status) == 0 && S_ISREG(head.status.st_mode);
  head.bytes.resize(FolderReadAhead::kHeadBytes);
  std::size_t got = 0;
  while (ok && got < head.bytes.size()) {
    ssize_t n = pread(head.fd, head.bytes.data() + got, head.bytes.size() - got,
                      static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes is the end of the file and keeps the head good, so an empty file
      // succeeds with no bytes; a read error fails the open.
      ok = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
    if (static_cast<off_t>(got) >= head.status.st_size) break;  // the end as known
  }
  head.bytes.resize(got);
  head.head_read = ok;
  if (!ok) {
    close(head.fd);
    head.fd = -1;
  }
  return ok;
}

}  // namespace

FolderReadAhead::~FolderReadAhead() { Stop(); }

void FolderReadAhead::Plan(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropFront(slots_.size());
  for (std::string& path : paths) {
    Slot slot;
    slot.serial = next_serial_++;
    slot.path = std::move(path);
    slots_.push_back(std::move(slot));
  }
  // Stop() leaves this set and the thread joined, so clearing it here lets a new plan start a new
  // worker.
  stopping_ = false;
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  if (worker_idle_) changed_.notify_all();
}

// The slot leaves the plan whether its open succeeded or failed, so a second Take() of the same
// path finds it only if the plan named it twice.
bool FolderReadAhead::Take(const std::string& path, Head& head) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto at = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& slot) { return slot.path == path; });
  if (at == slots_.end()) return false;
  DropFront(static_cast<std::size_t>(at - slots_.begin()));
  Slot& slot = slots_.front();
  std::uint64_t serial = slot.serial;
  // The slot is now the worker's next, if it is not at it already.
  consumer_waiting_ = true;
  if (WorthWaking()) changed_.notify_all();
  changed_.wait(lock, [&] {
    return stopping_ || slots_.empty() || slots_.front().serial != serial ||
           (slots_.front().state != State::kWorking && slots_.front().state != State::kPlanned);
  });
  consumer_waiting_ = false;
  // The wait releases the mutex, so the plan may have been replaced meanwhile. The serial, unlike
  // the path or a reference into the deque, tells whether the front is still the same slot.
  if (slots_.empty() || slots_.front().serial != serial) return false;
  bool ready = slots_.front().state == State::kReady;
  if (ready) head = std::move(slots_.front().head);
  slots_.pop_front();
  if (WorthWaking()) changed_.notify_all();
  return ready;
}

void FolderReadAhead::Dispose(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_.joinable() && !stopping_) {
    CloseLater(fd);
  } else {
    close(fd);
  }
}

void FolderReadAhead::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropFront(slots_.size());
  if (WorthWaking()) changed_.notify_all();
}

void FolderReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    DropFront(slots_.size());
    stopping_ = true;
    changed_.notify_all();
  }
  // The mutex is released before the join because the worker needs it to see stopping_ and return.
  // It returns without emptying to_close_, so the rest is closed here.
  if (worker_.joinable()) worker_.join();
  for (int fd : to_close_) close(fd);
  to_close_.clear();
}

void FolderReadAhead::CloseLater(int fd) {
  if (fd < 0) return;
  to_close_.push_back(fd);
  if (WorthWaking()) changed_.notify_all();
}

// Counts slots from the front up to the first planned one, at most kWindow. Slots being worked on
// and failed ones count as well.
std::size_t FolderReadAhead::ReadyAhead() const {
  std::size_t ahead = 0;
  for (const Slot& slot : slots_) {
    if (slot.state == State::kPlanned || ahead >= kWindow) break;
    ++ahead;
  }
  return ahead;
}

// Waking at half the window saves a wake-up per file: with 32 heads ready and more planned, the
// worker sleeps on while 17 remain and is woken once 16 do.
bool FolderReadAhead::WorthWaking() const {
  if (!worker_idle_) return false;
  bool planned = ReadyAhead() < slots_.size();
  return to_close_.size() >= kCloseBatch ||
         (planned && (consumer_waiting_ || ReadyAhead() <= kWindow / 2));
}

// A slot still being opened holds -1 here, which CloseLater() ignores; the worker closes that
// descriptor itself when it no longer finds the slot.
void FolderReadAhead::DropFront(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    CloseLater(slots_.front().head.fd);
    slots_.pop_front();
  }
}

FolderReadAhead::Slot* FolderReadAhead::NextToOpen() {
  std::size_t ahead = 0;
  for (Slot& slot : slots_) {
    if (ahead >= kWindow) return nullptr;
    if (slot.state == State::kPlanned) return &slot;
    ++ahead;
  }
  return nullptr;
}

FolderReadAhead::Slot* FolderReadAhead::SlotWithSerial(std::uint64_t serial) {
  for (Slot& slot : slots_) {
    if (slot.serial == serial) return &slot;
    if (slot.serial > serial) break;
  }
  return nullptr;
}

void FolderReadAhead::Work() {
  pthread_setname_np(pthread_self(), "zub-readahead");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stopping_ && to_close_.empty() && NextToOpen() == nullptr) {
      // Set before the wait, since WorthWaking() answers false for a worker that is not idle.
      worker_idle_ = true;
      changed_.wait(lock, [&] { return stopping_ || WorthWaking(); });
      worker_idle_ = false;
    }
    if (stopping_) return;
    if (!to_close_.empty()) {
      std::vector<int> closing;
      closing.swap(to_close_);
      lock.unlock();
      for (int fd : closing) close(fd);
      lock.lock();
      continue;
    }
    Slot* slot = NextToOpen();
    slot->state = State::kWorking;
    std::uint64_t serial = slot->serial;
    std::string path = slot->path;
    lock.unlock();
    Head head;
    bool opened = OpenHead(path, head);
    lock.lock();
    // The slot is looked up again by serial, as the pointer from before the unlock may refer to a
    // slot that is gone.
    Slot* still = SlotWithSerial(serial);
    if (still == nullptr) {
      CloseLater(head.fd);  // dropped meanwhile
      continue;
    }
    still->state = opened ? State::kReady : State::kFailed;
    still->head = std::move(head);
    if (consumer_waiting_) changed_.notify_all();
  }
}

AttributeRead ReadDosAttribute(const std::string& path) {
  AttributeRead read;
  // One byte is held back so that the zeroed buffer always ends in a zero. A value longer than 15
  // bytes fails with ERANGE.
  read.size = getxattr(path.c_str(), "user.DOSATTRIB", read.value, sizeof read.value - 1);
  read.error = read.size < 0 ? errno : 0;
  return read;
}

int ReadRawListing(const std::string& dir, RawListing& listing) {
  listing.entries.clear();
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = fstat(fd, &listing.own) == 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    close(fd);
    return EIO;
  }
  int failed = 0;
  for (;;) {
    // readdir() returns null both at the end and on an error; errno tells them apart only if it
    // was cleared first.
    errno = 0;
    dirent* found = readdir(stream);
    if (found == nullptr) {
      failed = errno != 0 ? EIO : 0;
      break;
    }
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    RawListing::Entry entry;
    entry.name = found->d_name;
    // An entry that cannot be looked at keeps mode 0 and is shown as nothing.
    if (fstatat(dirfd(stream), found->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
      entry.status = {};
    }
    if (S_ISREG(entry.status.st_mode) || S_ISDIR(entry.status.st_mode)) {
      entry.attribute = ReadDosAttribute(dir + "/" + entry.name);
    }
    listing.entries.push_back(std::move(entry));
  }
  closedir(stream);
  return failed;
}

std::vector<std::string> SubdirectoriesOf(const std::string& dir, const RawListing& listing) {
  std::vector<const RawListing::Entry*> subdirs;
  for (const RawListing::Entry& entry : listing.entries) {
    if (S_ISDIR(entry.status.st_mode)) subdirs.push_back(&entry);
  }
  std::sort(subdirs.begin(), subdirs.end(), [](const auto* a, const auto* b) {
    return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(),
                                        b->name.end(), [](char x, char y) {
                                          // The cast keeps bytes above 127 from reaching toupper()
                                          // as negative values, which it does not accept.
                                          return std::toupper(static_cast<unsigned char>(x)) <
                                                 std::toupper(static_cast<unsigned char>(y));
                                        });
  });
  std::vector<std::string> paths;
  for (const RawListing::Entry* entry : subdirs) paths.push_back(dir + "/" + entry->name);
  return paths;
}

FolderListAhead::~FolderListAhead() { Stop(); }

// Raising the generation makes the worker discard a directory it is reading at this moment. The
// caller holds the mutex.
void FolderListAhead::DropAll() {
  pending_.clear();
  ready_.clear();
  ++generation_;
  changed_.notify_all();
}

void FolderListAhead::Plan(std::vector<std::string> dirs) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropAll();
  pending_.assign(std::make_move_iterator(dirs.begin()), std::make_move_iterator(dirs.end()));
  stopping_ = false;
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
}

bool FolderListAhead::Take(const std::string& dir, RawListing& listing) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] {
    return std::find_if(ready_.begin(), ready_.end(), [&](const Ready& r) { return r.dir == dir; });
  };
  auto planned = std::find(pending_.begin(), pending_.end(), dir);
  if (ready() == ready_.end() && reading_ != dir && planned != pending_.end()) {
    // The program passed what comes before dir: dir is read next.
    pending_.erase(pending_.begin(), planned);
    ready_.clear();
    // The directory being read now lies before dir, so its result and the subdirectories it would
    // put in front are no longer wanted.
    ++generation_;
    changed_.notify_all();
  }
  // A directory that is neither pending nor being read ends the wait at once with false, even if
  // it lies below the one being read and would be planned shortly.
  changed_.wait(lock, [&] {
    return stopping_ || ready() != ready_.end() ||
           (reading_ != dir && std::find(pending_.begin(), pending_.end(), dir) == pending_.end());
  });
  auto at = ready();
  if (at == ready_.end()) return false;
  listing = std::move(at->listing);
  ready_.erase(ready_.begin(), at + 1);
  changed_.notify_all();
  return true;
}

void FolderListAhead::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropAll();
}

void FolderListAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    DropAll();
    stopping_ = true;
  }
  if (worker_.joinable()) worker_.join();
}

void FolderListAhead::Work() {
  pthread_setname_np(pthread_self(), "zub-listahead");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock,
                  [&] { return stopping_ || (!pending_.empty() && ready_.size() < kWindow); });
    if (stopping_) return;
    std::string dir = std::move(pending_.front());
    pending_.pop_front();
    // While it is read, the directory is in neither pending_ nor ready_; this tells Take() that it
    // is still coming.
    reading_ = dir;
    std::uint64_t generation = generation_;
    lock.unlock();
    Ready ready{dir, {}};
    bool read = ReadRawListing(dir, ready.listing) == 0;
    std::vector<std::string> below =
        read ? SubdirectoriesOf(dir, ready.listing) : std::vector<std::string>();
    lock.lock();
    reading_.reset();
    if (read && generation == generation_) {
      // Putting the subdirectories in front makes the walk depth first: with B pending, reading A
      // that holds X and Y gives A/X, A/Y, B.
      pending_.insert(pending_.begin(), std::make_move_iterator(below.begin()),
                      std::make_move_iterator(below.end()));
      ready_.push_back(std::move(ready));
    }
    changed_.notify_all();
  }
}

}  // namespace zub::host
