// Read-ahead for a folder drive: a worker thread opens the files the
// program is expected to open next and reads their first block, so that
// the program's own thread finds the open done and the head in memory.
//
// The plan is a list of host paths in the order the program will want them
// (the files still to come in the directory it walks). What the program
// takes out of order or that is not planned it opens itself. The worker
// keeps at most kWindow files ready; files the program passed over and the
// descriptors it is done with are closed on the worker. Forget() drops
// everything (the drive changed something), and a result the worker was
// still working on when that happened is thrown away. The thread starts
// with the first plan and ends at Stop() or with the object.
//
// FolderListAhead does the same for directory listings: from the
// subdirectories of a directory the program listed, a worker reads the
// directories below depth first, in the order of their names, as the
// program walks them. It keeps at most kWindow listings ready.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zub::host {

class FolderReadAhead {
 public:
  static constexpr std::size_t kWindow = 32;
  static constexpr std::uint32_t kHeadBytes = 4096;

  // An opened file: its descriptor and status, and when head_read its first
  // bytes (up to kHeadBytes; fewer only when the file is shorter).
  struct Head {
    int fd = -1;
    struct stat status{};
    bool head_read = false;
    std::vector<std::uint8_t> bytes;
  };

  FolderReadAhead() = default;
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // The files expected next, in order; replaces the plan before.
  void Plan(std::vector<std::string> paths);
  // The head of a planned file, waiting for the worker to open it; the
  // files planned before it are dropped. False when path is not planned or
  // could not be opened (the caller then opens it itself and sees why).
  bool Take(const std::string& path, Head& head);
  // Closes a descriptor (on the worker while it runs).
  void Dispose(int fd);
  // Drops the plan and whatever was read ahead.
  void Forget();
  // Forget() and ends the worker thread.
  void Stop();

 private:
  enum class State : std::uint8_t { kPlanned, kWorking, kReady, kFailed };
  struct Slot {
    std::uint64_t serial = 0;  // rising along the plan, never reused
    std::string path;
    State state = State::kPlanned;
    Head head;
  };

  void Work();
  // The next planned slot within the window, or null (under the lock).
  Slot* NextToOpen();
  Slot* SlotWithSerial(std::uint64_t serial);
  // Drops the first count slots (under the lock).
  void DropFront(std::size_t count);
  // Hands a descriptor to the worker to close (under the lock).
  void CloseLater(int fd);
  // True when the worker sleeps and has enough to do to be woken: half the
  // window free, or a batch of descriptors to close (under the lock).
  bool WorthWaking() const;
  std::size_t ReadyAhead() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // the plan from the consumer's place on
  std::uint64_t next_serial_ = 1;
  std::vector<int> to_close_;
  bool stopping_ = false;
  bool worker_idle_ = false;      // the worker waits for WorthWaking()
  bool consumer_waiting_ = false;  // Take() waits for the worker
  std::thread worker_;
};

// The extended attribute user.DOSATTRIB of a host object as read:
// size > 0 with the text, 0 or -1 with errno in error.
struct AttributeRead {
  long size = -1;
  int error = 0;
  char value[16] = {};
};
AttributeRead ReadDosAttribute(const std::string& path);

// A host directory as read: its own status and, per entry ("." and ".."
// left out), the name, the status (not following a link) and for a
// regular file or directory its user.DOSATTRIB.
struct RawListing {
  struct Entry {
    std::string name;
    struct stat status{};
    AttributeRead attribute;
  };
  struct stat own{};
  std::vector<Entry> entries;
};
// 0 on success, else the errno of what failed (opening the directory:
// the errno of open; reading it: EIO).
int ReadRawListing(const std::string& dir, RawListing& listing);
// The host paths of the subdirectories in a listing, in the order of their
// upper-case names, as the DOS names sort.
std::vector<std::string> SubdirectoriesOf(const std::string& dir, const RawListing& listing);

class FolderListAhead {
 public:
  static constexpr std::size_t kWindow = 64;

  FolderListAhead() = default;
  ~FolderListAhead();
  FolderListAhead(const FolderListAhead&) = delete;
  FolderListAhead& operator=(const FolderListAhead&) = delete;

  // Reads these directories and all below them next, depth first;
  // replaces the plan before.
  void Plan(std::vector<std::string> dirs);
  // The listing of dir, waiting for the worker while dir is still to come
  // in the plan; what the plan holds before dir is dropped. False when dir
  // is not planned or could not be read.
  bool Take(const std::string& dir, RawListing& listing);
  // Drops the plan and whatever was read ahead.
  void Forget();
  // Forget() and ends the worker thread.
  void Stop();

 private:
  struct Ready {
    std::string dir;
    RawListing listing;
  };

  void Work();
  void DropAll();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;  // directories still to read, the next first
  std::deque<Ready> ready_;          // in the order read
  std::optional<std::string> reading_;
  std::uint64_t generation_ = 0;  // rises with every new plan or Forget()
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace zub::host
