// Read-ahead for a folder drive: worker threads walk the tree the way a
// program walks it, ahead of the program, so that its listings are read and
// its files are open, with their first bytes in memory, before it asks.
//
// The walk is depth first in DOS order from the directory the program
// listed when it left the walk (or first listed): the listing of a
// directory, then its entries in order, a file being "open it", a
// subdirectory being the whole walk below it. That is the order of events
// the program takes. Taking an event drops the events before it (their
// files are closed): a walk that only lists, like a counting pass, passes
// over the files without their being opened, because files are opened ahead
// only while the program opens files (it took one within the last
// kListingsWithoutFile listings).
//
// Workers read listings no more than kListingWindow directories ahead and
// open files no more than kFileWindow files ahead. What was read ahead is
// what the directories held a few directories back on the program's way:
// Forget() drops it, when the drive changed something and when the program
// waits for the user. Listings read are kept for a later walk as well
// (KeptListings, bounded in bytes), and are then used again only where the
// directory's status shows no change. The threads start with the first walk
// and end at Stop() or with the object.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/host/folder_listing.h"
#include "platform/host/limits.h"

namespace zub::host {

// An opened file: its descriptor and status, and the parts of it a scan
// reads, read ahead: its first block and, after it, the blocks at the
// places the first bytes point to (where an EXE is entered and its
// new-format header; the jump target and header offsets of a COM-style
// file). Heads are used again, so that reading ahead allocates nothing once
// it runs.
struct FileHead {
  static constexpr std::uint32_t kBlock = kReadBlockBytes;
  static constexpr std::uint32_t kSpotBytes = 2 * kBlock;
  static constexpr std::size_t kMostExtents = 4;
  struct Extent {
    std::uint32_t start = 0;   // a multiple of kBlock
    std::uint32_t length = 0;  // bytes held: as asked, or up to the end of the file
    std::uint32_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
  };
  int fd = -1;
  struct stat status{};
  std::size_t extent_count = 0;  // the first extent at 0 when any
  Extent extents[kMostExtents];

  // The extent holding the byte at offset, or null.
  const Extent* ExtentAt(std::uint32_t offset) const;
  // Closes the descriptor, if open.
  void Close();
};
// Reads count bytes at offset, fewer at the end of the file, into dst; got
// is how many. False on a read error.
bool ReadFully(int fd, std::uint8_t* dst, std::uint32_t count, std::uint32_t offset,
               std::uint32_t& got);
// Opens a regular file without following a link and without blocking on
// anything that is not a regular file (O_NONBLOCK means nothing to the
// reads of a regular file, so it stays set); st is the file's status. The
// descriptor, or -1 with the errno of the failure in error (EACCES for what
// is no regular file).
// The path lies below the folder and is opened through it; root_checked:
// the caller asked folder.StillThere() just before (once for a batch).
int OpenRegularFile(const FolderRoot& folder, const std::string& path, struct stat& st,
                    int& error, bool root_checked = false);
// Opens a regular file so and reads its head; false (no descriptor left)
// when that fails.
bool OpenFileHead(const FolderRoot& folder, const std::string& path, FileHead& head,
                  bool root_checked = false);

// Listings read in a run, kept while they take up no more than about
// kMostBytes, so that a walk that comes by a directory again (a scan after
// its counting pass) only checks that it is unchanged instead of reading it.
// Memory stays bounded whatever the size of the tree.
class KeptListings {
 public:
  static constexpr std::size_t kMostBytes = std::size_t{3} << 20;
  // Keeps a listing in place of the one kept for its directory, if there
  // is room.
  void Keep(const std::shared_ptr<const FolderListing>& listing);
  // The listing kept for the directory real, or null.
  std::shared_ptr<const FolderListing> Find(const std::string& real) const;
  void Clear();

 private:
  struct Kept {
    std::shared_ptr<const FolderListing> listing;
    std::size_t bytes = 0;
  };
  std::unordered_map<std::string, Kept> kept_;  // by real path
  std::size_t bytes_ = 0;
};

class FolderWalkAhead {
 public:
  static constexpr std::size_t kListingWindow = 64;
  static constexpr std::size_t kFileWindow = 48;
  static constexpr int kListingsWithoutFile = 16;
  // Files a worker claims at a time.
  static constexpr std::size_t kFileBatch = 8;
  // Events the program's thread takes off the queue at most in one go.
  static constexpr std::size_t kSettledRun = 32;
  // Files under this size are not opened ahead (the scanner never opens them).
  static constexpr std::uint32_t kSmallestFile = 400;
  // workers: the number of worker threads, 0 for one fewer than the
  // machine has processors (1 to 8).
  explicit FolderWalkAhead(const ListingContext& context, unsigned workers = 0)
      : context_(context), worker_count_(workers) {}
  ~FolderWalkAhead();
  FolderWalkAhead(const FolderWalkAhead&) = delete;
  FolderWalkAhead& operator=(const FolderWalkAhead&) = delete;

  // Walks on from a directory the program has just listed; dos_key is its
  // joined DOS path ("GAMES\OLD"), under which Take finds what is below.
  void WalkFrom(const std::string& dos_key, std::shared_ptr<const FolderListing> listing);
  // The listing of the directory dos_key when the walk holds it or is about
  // to (reading it on this thread when no worker is at it yet), as the
  // directory is now; the events before it are dropped. Null when dos_key
  // is not in the walk, could not be read, or changed since it was read.
  std::shared_ptr<const FolderListing> TakeListing(const std::string& dos_key);
  // The opened file of an item of a listing taken from the walk, when it is
  // an event of the walk (opened by a worker, waiting while one is at it,
  // or here when none came to it yet); the events before it are dropped.
  // Null when it is not in the walk or could not be opened: the caller then
  // opens it itself and sees why.
  std::unique_ptr<FileHead> TakeFile(const FolderListing& listing, const FolderItem& item);
  // A head the program is done with: its descriptor is closed (on a worker
  // while they run, a batch at a time) and the head used again. Called on
  // the program's thread, as Take* are.
  void Dispose(std::unique_ptr<FileHead> head);
  // Drops the walk and the kept listings.
  void Forget();
  // Forget() and ends the worker threads.
  void Stop();

 private:
  enum class FileState : std::uint8_t { kPlanned, kWorking, kReady, kFailed };
  // What the program takes next: a listing, or files to open. While no
  // files are wanted, the files of a directory that follow one another in
  // the walk are planned as one run; a run is split into its files as they
  // come to be opened.
  struct Event {
    // Rising along the walk, kRunSpan apart; a file of a run has the run's
    // serial plus its item's distance from the run's first.
    std::uint64_t serial = 0;
    bool is_listing = false;
    std::string key;  // a listing's DOS key
    std::shared_ptr<const FolderListing> listing;  // the listing, or the one holding the files
    std::uint32_t item = 0;      // the (first) file's index in it
    std::uint32_t item_end = 0;  // past the last file's index
    std::uint32_t files = 0;     // files to open among the items from item to item_end
    FileState state = FileState::kPlanned;
    std::unique_ptr<FileHead> head;
  };
  static constexpr std::uint64_t kRunSpan = std::uint64_t{1} << 32;
  // A directory of the walk. Nodes are read (listing set) in the order of
  // the walk, by the workers or by the program's thread when it is ahead,
  // and emitted (their events appended) as the walk reaches them.
  struct Node {
    std::uint64_t id = 0;  // never reused
    std::string key;
    std::string real;
    // The listing of the directory holding it; null for the walk's first
    // directory, whose listing the walk is given.
    std::shared_ptr<const FolderListing> above;
    Node* parent = nullptr;
    std::vector<std::uint32_t> order;  // item indices from the walk's first directory
    std::shared_ptr<const FolderListing> listing;
    bool reading = false;
    bool failed = false;   // could not be read: the walk passes over it
    bool emitted = false;  // its listing event was appended
  };
  struct Frame {
    Node* node;
    std::size_t next_item = 0;
    bool listed = false;
  };
  // A node's directory as read, with the nodes of its subdirectories.
  struct NodeReading {
    std::shared_ptr<const FolderListing> listing;
    std::vector<std::unique_ptr<Node>> children;
  };

  void StartThreads();
  void Work();
  // Each takes its own locks; false when there was nothing of the kind.
  // File work: the next few planned files within the window are opened and
  // the heads given back are closed.
  bool DoFileWork();
  // Whether files wait to be opened or closed, as far as one can tell
  // without the queue lock.
  bool FileWorkLikely() const;
  bool ReadNextListing();
  // Reads node's directory with the walk lock released: node may be gone
  // when it returns.
  NodeReading ReadReleased(std::unique_lock<std::mutex>& walk, const Node& node);
  // Reads a directory (no lock held): the kept listing when it is current
  // or the directory is unchanged, and the nodes below it. listing null
  // when unreadable.
  NodeReading ReadNode(const Node& node, std::shared_ptr<const FolderListing> kept,
                       bool current) const;
  // The real paths from the drive's root down to a node's directory.
  static std::shared_ptr<const FolderChain> ChainOf(const Node& node);
  // The kept listing a node may use (walk lock held).
  std::shared_ptr<const FolderListing> KeptFor(const Node& node) const;
  // Settles a node read (walk lock held): its children join the walk, which
  // moves on.
  void NodeRead(Node& node, NodeReading reading);
  // Appends what the walk can reach now to the events (walk lock held).
  void Advance();
  void DropNode(Node* node);
  // The program's thread opens a file no worker came to; null when that
  // fails.
  std::unique_ptr<FileHead> OpenHere(const FolderListing& listing, const FolderItem& item);
  // Moves the walk so that its next event is the listing of node (walk lock
  // held).
  void SkipTo(Node* node);
  // The index of the listing event of dos_key in events (settled_ or the
  // queue), or its size when there is none.
  static std::size_t ListingEventAt(const std::deque<Event>& events, const std::string& dos_key);
  // Takes the listing event at the front of events (settled_, or the queue
  // under its lock) off it.
  std::shared_ptr<const FolderListing> TakeFrontListing(std::deque<Event>& events);
  // Whether the walk opens an item of a listing ahead.
  static bool IsPlannedFile(const FolderItem& item);
  // Drops the files of a planned run before index (they are passed over);
  // how many there were.
  static std::uint32_t CutRunTo(Event& run, std::uint32_t index);
  // Splits the planned run at position at of events so that its first file
  // is an event of its own, followed by the run of the others.
  static void SplitFirstFile(std::deque<Event>& events, std::size_t at);
  // Under the queue lock:
  // Counts an event into the queue's counts (in) or out of them.
  void CountInQueue(const Event& event, bool in);
  void DropEventsBefore(std::size_t index);
  // Moves the run of settled events at the front of the queue (listings,
  // files opened or failed, and while no files are wanted, files planned)
  // to settled_, and hands the heads given back to the workers.
  void TakeSettledRun();
  // Hands the heads the program gave back to the workers, who close them.
  void GiveBackReturned();
  void CloseLater(std::unique_ptr<FileHead> head);
  std::unique_ptr<FileHead> SpareHead();
  Event* EventWithSerial(std::uint64_t serial);
  bool FilesWanted() const { return listings_since_file_.load(std::memory_order_relaxed) < kListingsWithoutFile; }
  // The program's thread: drops the settled events before index.
  void DropSettledBefore(std::size_t index);
  // The program's thread, once files are wanted: gives the settled events
  // back to the front of the queue when files among them are still to be
  // opened, so that the workers open them.
  void HandBackSettled();
  bool FileWorkWorthWaking() const;
  // Tells the workers there is work (queue lock held).
  void Wake();
  // The program's thread: tells the workers there is work, waking one only
  // when all sleep (queue lock held); a worker that is up takes it, and
  // wakes the others when there is more.
  void Nudge();
  // Under both locks (walk first):
  void DropAll();
  // Exact under the walk lock, an estimate without it:
  std::size_t ListingsAhead() const;
  bool ListingWorkWorthWaking() const;
  // Wakes a worker when one sleeps and listings are there to read (no lock
  // held).
  void WakeForListings();

  const ListingContext& context_;
  const unsigned worker_count_;

  // The walk; locked before queue_mutex_ when both are needed.
  std::mutex walk_mutex_;
  std::condition_variable node_settled_;  // a node the program waits for was read
  std::unordered_map<std::string, std::unique_ptr<Node>> nodes_;  // by DOS key
  // Nodes taken out of the walk, freed by a worker without the lock held.
  std::vector<std::unique_ptr<Node>> graveyard_;
  std::deque<Node*> unread_;   // nodes not read yet, in walk order
  std::vector<Frame> cursor_;  // where the walk's next event comes from
  std::uint64_t next_node_id_ = 1;
  std::uint64_t walk_generation_ = 0;  // rises whenever the walk is dropped
  // Counts the program's thread reads without the walk lock, to decide
  // whether to wake the workers.
  std::atomic<std::size_t> unread_count_{0};
  std::atomic<std::size_t> read_unemitted_{0};  // nodes read whose listing event is still to come
  std::atomic<std::size_t> reading_{0};         // nodes a worker reads
  KeptListings kept_;

  // What the program takes, and the workers' own state.
  std::mutex queue_mutex_;
  std::condition_variable work_;           // workers wait for work_available_
  std::condition_variable file_settled_;   // the program waits for a file being opened
  std::deque<Event> events_;               // from the program's place on
  std::uint64_t next_serial_ = 1;
  std::atomic<std::size_t> listing_events_{0};  // listing events in events_
  std::atomic<std::size_t> planned_files_{0};  // file events not yet opened
  std::size_t busy_files_ = 0;     // file events being opened or open
  std::vector<std::unique_ptr<FileHead>> to_close_;
  std::atomic<bool> closing_waits_{false};  // to_close_ holds heads
  std::vector<std::unique_ptr<FileHead>> spare_heads_;
  std::atomic<int> listings_since_file_{kListingsWithoutFile};
  std::atomic<int> idle_workers_{0};
  bool work_available_ = false;
  std::atomic<bool> waiting_{false};  // the program waits for a file a worker opens
  bool stopping_ = false;
  std::vector<std::thread> workers_;

  // The program's thread only: the events it took off the queue, in order
  // and before every event of the queue, so that most takes need no lock;
  // and the heads it gave back.
  std::deque<Event> settled_;
  std::atomic<std::size_t> settled_listings_{0};  // listing events in settled_
  std::vector<std::unique_ptr<FileHead>> returned_;
};

}  // namespace zub::host
