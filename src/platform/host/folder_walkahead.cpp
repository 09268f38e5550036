#include "platform/host/folder_walkahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "platform/byte_order.h"

namespace zub::host {

namespace {

// Dispose() collects this many heads before it takes the queue lock to hand them over.
constexpr std::size_t kCloseBatch = 16;
// From 64 waiting heads on, a worker is woken just to close them.
constexpr std::size_t kCloseBacklog = 4 * kCloseBatch;
constexpr unsigned kMostWorkers = 8;
// The program's thread waiting for a file a worker opens: how often it
// looks before it sleeps, and how long it pauses between looks (some
// microseconds in all).
constexpr int kLooksBeforeSleep = 200;
constexpr int kPausesBetweenLooks = 32;

// Reads up to length bytes at start, no further than the end as known;
// false on a read error.
bool ReadExtent(int fd, std::uint32_t start, std::uint32_t length, std::uint32_t file_size,
                FileHead::Extent& extent) {
  // Heads are reused from file to file, so a buffer is allocated only when the old one is too
  // small.
  if (extent.capacity < length) {
    extent.bytes = std::make_unique<std::uint8_t[]>(length);
    extent.capacity = length;
  }
  extent.start = start;
  // The inner minimum keeps the subtraction from wrapping for a start past the end. For a file of
  // 13000 bytes, start 12288 and length 8192 it asks for 712 bytes.
  return ReadFully(fd, extent.bytes.get(), std::min(length, file_size - std::min(start, file_size)),
                   start, extent.length);
}

std::uint32_t Word(const FileHead::Extent& head, std::uint32_t at) {
  return at + 1 < head.length ? zub::Word(head.bytes.get() + at) : 0;
}

bool IsExe(const FileHead::Extent& head) {
  const std::uint8_t* b = head.bytes.get();
  return head.length >= 2 && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M'));
}

// The places a scan reads beyond the first block, as the first bytes give
// them; count is how many are set. An EXE: its entry point and, when it has
// one, its new-format header and the entry point that header gives. A
// COM-style file: the target of a near jump at its start and the two
// places its header words name as paragraph and offset (16-bit, as a COM
// program addresses its 64 KB).
std::size_t SpotsOf(const FileHead::Extent& head, std::uint32_t (&spots)[3]) {
  if (IsExe(head)) {
    // The header size is in paragraphs of 16 bytes. With 2 paragraphs, CS 0x10 and IP 0x20 the
    // entry lies at 32 + 256 + 32 = 320.
    const std::uint32_t header = Word(head, 8) * 16;
    const std::uint32_t cs = Word(head, 0x16);
    // A CS from 0xFF00 up is a negative segment in 16-bit terms; multiplied out it would point
    // about a megabyte further on, so the start of the load image is taken instead.
    spots[0] = (cs >> 8) == 0xFF ? header : header + cs * 16 + Word(head, 0x14);
    // A relocation table that starts below 0x40 leaves no room for the new-format header's offset
    // at 0x3C, so there is just the one spot.
    if (Word(head, 0x18) < 0x40) return 1;
    const std::uint32_t ne = Word(head, 0x3C) | Word(head, 0x3E) << 16;
    spots[1] = ne;
    // The entry is worked out only when the 0x40 bytes of the new header lie in the first block.
    // The first test keeps the subtraction from wrapping.
    if (ne > head.length || head.length - ne < 0x40) return 2;
    // The entry of the new-format program: its initial code segment's
    // sector in the segment table, in units of the alignment shift.
    const std::uint32_t shift = Word(head, ne + 0x32);
    // Segments are numbered from 1 with 8 bytes of table each, so segment 3 has its record at 16.
    const std::uint32_t record = ((Word(head, ne + 0x16) - 1) * 8) & 0xFFFF;
    const std::uint32_t sector = Word(head, ne + Word(head, ne + 0x22) + record);
    // Sector 5 with shift 9 gives 2560, to which the initial IP is added. A shift of 16 or more
    // counts as base 0.
    spots[2] = (shift < 16 ? sector << shift : 0) + Word(head, ne + 0x14);
    return 3;
  }
  // The displacement counts from the end of the 3-byte jump: 0x100 leads to 0x103.
  spots[0] = Word(head, 1) + 3;
  spots[1] = ((Word(head, 0x16) * 16) & 0xFFFF) + Word(head, 0x14);
  spots[2] = ((Word(head, 2) * 16) & 0xFFFF) + 51;
  return 3;
}

// Reads the blocks at the spots not in the first block: two blocks from
// the one holding the spot, so that what follows it is there as well.
bool ReadSpots(FileHead& head, std::uint32_t size) {
  std::uint32_t spots[3];
  const std::size_t count = SpotsOf(head.extents[0], spots);
  for (std::size_t k = 0; k < count; ++k) {
    // Spots past the end are skipped, and so are those an earlier extent already holds, including
    // one read for a spot before this.
    if (spots[k] >= size || head.ExtentAt(spots[k]) != nullptr) continue;
    // Rounded down to a block start; with blocks of 4096 bytes, spot 5000 would be read from 4096.
    const std::uint32_t start = spots[k] - spots[k] % FileHead::kBlock;
    if (!ReadExtent(head.fd, start, FileHead::kSpotBytes, size, head.extents[head.extent_count])) {
      return false;
    }
    // Counted after the read succeeded, so ExtentAt() cannot see a half-filled extent.
    ++head.extent_count;
  }
  return true;
}

// Lexicographic order of index paths is the order of the walk.
bool WalksBefore(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // A path sorts before its own extensions, so [1] comes before [1,0] and that before [2]: a
  // directory precedes what lies below it.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The DOS key of a subdirectory ("GAMES\\OLD" below "GAMES").
std::string ChildKey(const std::string& key, const std::string& name) {
  return key.empty() ? name : key + "\\" + name;
}

// Matches exactly "." and "..". Following them as subdirectories would lead the walk back into
// itself.
bool IsDots(const FolderItem& item) {
  const std::string& name = item.entry.name;
  return !name.empty() && name[0] == '.' &&
         (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
}

// The program's thread takes the queue lock often and for short moments, as
// the workers do: it spins a little before it sleeps on the lock, since a
// sleep costs it a wake-up each time.
void Pause(int times) {
  for (int k = 0; k < times; ++k) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// The lock must be passed in unlocked, as try_lock() throws on one already held. After 4000 failed
// tries it blocks.
void LockPatiently(std::unique_lock<std::mutex>& lock) {
  for (int spin = 0; spin < 4000; ++spin) {
    if (lock.try_lock()) return;
    Pause(1);
  }
  lock.lock();
}

}  // namespace

const FileHead::Extent* FileHead::ExtentAt(std::uint32_t offset) const {
  for (std::size_t k = 0; k < extent_count; ++k) {
    const Extent& e = extents[k];
    // Testing the start first keeps the subtraction from wrapping, and no sum of start and length
    // is needed that could overflow.
    if (offset >= e.start && offset - e.start < e.length) return &e;
  }
  return nullptr;
}

// Calling it twice does no harm, and the extents keep their buffers for the next file.
void FileHead::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reaching the end of the file is success with got below count, so callers must look at got. On an
// error got still tells how much arrived.
bool ReadFully(int fd, std::uint8_t* dst, std::uint32_t count, std::uint32_t offset,
               std::uint32_t& got) {
  got = 0;
  while (got < count) {
    // The offset is added up as off_t, so it does not wrap at 4 GB.
    ssize_t n = pread(fd, dst + got, count - got, off_t{offset} + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return true;
}

int OpenRegularFile(const FolderRoot& folder, const std::string& path, struct stat& st,
                    int& error, bool root_checked) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK;
  int fd = root_checked ? folder.OpenInChecked(path, kFlags) : folder.Open(path, kFlags);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = EACCES;
    return -1;
  }
  return fd;
}

bool OpenFileHead(const FolderRoot& folder, const std::string& path, FileHead& head,
                  bool root_checked) {
  head.extent_count = 0;
  int error = 0;
  head.fd = OpenRegularFile(folder, path, head.status, error, root_checked);
  if (head.fd < 0) return false;
  const auto size = static_cast<std::uint32_t>(std::min<off_t>(head.status.st_size, UINT32_MAX));
  bool ok = ReadExtent(head.fd, 0, FileHead::kBlock, size, head.extents[0]);
  if (ok) {
    head.extent_count = 1;
    ok = size <= FileHead::kBlock || ReadSpots(head, size);
  }
  if (!ok) {
    head.Close();
    head.extent_count = 0;
  }
  return ok;
}

void KeptListings::Keep(const std::shared_ptr<const FolderListing>& listing) {
  std::size_t bytes = sizeof(FolderListing) + listing->real.capacity();
  for (const FolderItem& item : listing->items) {
    bytes += sizeof(FolderItem) + item.host_name.capacity() + item.link_target.capacity();
  }
  if (auto known = kept_.find(listing->real); known != kept_.end()) {
    bytes_ -= known->second.bytes;
    kept_.erase(known);
  }
  // What came first stays: a walk again comes by the directories in the
  // same order, so letting the first go for the later would keep nothing
  // it needs.
  if (bytes_ + bytes > kMostBytes) return;
  kept_.emplace(listing->real, Kept{listing, bytes});
  bytes_ += bytes;
}

std::shared_ptr<const FolderListing> KeptListings::Find(const std::string& real) const {
  auto known = kept_.find(real);
  return known != kept_.end() ? known->second.listing : nullptr;
}

void KeptListings::Clear() {
  kept_.clear();
  bytes_ = 0;
}

FolderWalkAhead::~FolderWalkAhead() { Stop(); }

// ---- the program's side ---------------------------------------------------------

void FolderWalkAhead::WalkFrom(const std::string& dos_key,
                               std::shared_ptr<const FolderListing> listing) {
  auto root = std::make_unique<Node>();
  root->key = dos_key;
  root->real = listing->real;
  root->emitted = true;  // the program has its listing
  // Done before the locks are taken. Passing true for current skips the stamp check, since the
  // program has only just been given this listing.
  NodeReading reading = ReadNode(*root, std::move(listing), true);
  std::lock_guard<std::mutex> walk(walk_mutex_);
  {
    std::lock_guard<std::mutex> queue(queue_mutex_);
    DropAll();
  }
  root->id = next_node_id_++;
  Node* first = root.get();
  nodes_[dos_key] = std::move(root);
  NodeRead(*first, std::move(reading));
  // The frame starts as already listed, so Advance() emits no event for this listing and begins
  // with its items.
  cursor_.push_back(Frame{first, 0, true});
  Advance();
  std::lock_guard<std::mutex> queue(queue_mutex_);
  StartThreads();
  Wake();
}

std::shared_ptr<const FolderListing> FolderWalkAhead::TakeListing(const std::string& dos_key) {
  // What the program takes next is nearly always among the settled events.
  std::shared_ptr<const FolderListing> listing;
  if (const std::size_t i = ListingEventAt(settled_, dos_key); i < settled_.size()) {
    DropSettledBefore(i);
    --settled_listings_;
    listing = TakeFrontListing(settled_);
  }
  auto taken = [&]() -> std::shared_ptr<const FolderListing> {
    std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
    LockPatiently(queue);
    const std::size_t i = ListingEventAt(events_, dos_key);
    if (i == events_.size()) return nullptr;
    DropSettledBefore(settled_.size());
    DropEventsBefore(i);
    --listing_events_;
    std::shared_ptr<const FolderListing> front = TakeFrontListing(events_);
    TakeSettledRun();
    return front;
  };
  if (listing == nullptr) listing = taken();
  if (listing != nullptr) {
    if (ListingWorkWorthWaking()) {
      std::lock_guard<std::mutex> queue(queue_mutex_);
      Nudge();
    }
    return listing;
  }
  std::unique_lock<std::mutex> walk(walk_mutex_, std::defer_lock);
  LockPatiently(walk);
  listing = taken();  // a worker may have emitted it meanwhile
  if (listing != nullptr) return listing;
  auto known = nodes_.find(dos_key);
  if (known == nodes_.end() || known->second->emitted) return nullptr;
  // The program is ahead of the walk: the walk jumps to the directory, and
  // this thread reads it unless a worker is at it already.
  Node* node = known->second.get();
  const bool walk_is_there = !cursor_.empty() && cursor_.back().node == node && !cursor_.back().listed;
  if (!walk_is_there) SkipTo(node);
  const std::uint64_t id = node->id;
  auto still = [&]() -> Node* {
    auto at = nodes_.find(dos_key);
    return at != nodes_.end() && at->second->id == id ? at->second.get() : nullptr;
  };
  if (!node->listing && !node->reading && !node->failed) {
    unread_.erase(std::find(unread_.begin(), unread_.end(), node));
    unread_count_ = unread_.size();
    node->reading = true;
    NodeReading reading = ReadReleased(walk, *node);
    if (still() == nullptr) return nullptr;
    NodeRead(*still(), std::move(reading));
  }
  node_settled_.wait(walk, [&] { return still() == nullptr || !still()->reading; });
  Advance();
  return taken();
}

std::unique_ptr<FileHead> FolderWalkAhead::TakeFile(const FolderListing& listing,
                                                    const FolderItem& item) {
  const std::uint32_t index = listing.IndexOf(item);
  // Reset before the size check, so a file too small to be planned also ends the count of listings
  // taken since the last file.
  listings_since_file_ = 0;
  if (!IsPlannedFile(item)) return nullptr;
  auto holds_the_file = [&](const Event& e) {
    // An event covers the items from item up to but not including item_end. The listing is
    // compared by address, so a file from another reading of the same directory does not match.
    return !e.is_listing && e.item <= index && index < e.item_end && e.listing.get() == &listing;
  };
  auto settled = std::find_if(settled_.begin(), settled_.end(), holds_the_file);
  if (settled != settled_.end()) {
    // The file is isolated in steps: drop the events before it, cut the run to start at it, split
    // off the rest, then take the front.
    DropSettledBefore(static_cast<std::size_t>(settled - settled_.begin()));
    CutRunTo(settled_.front(), index);
    SplitFirstFile(settled_, 0);
    Event event = std::move(settled_.front());
    settled_.pop_front();
    if (event.state != FileState::kPlanned) return std::move(event.head);  // null when it failed
    // Files are wanted now: the workers open those still planned.
    HandBackSettled();
    return OpenHere(listing, item);
  }
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  auto at = std::find_if(events_.begin(), events_.end(), holds_the_file);
  if (at == events_.end()) return nullptr;
  DropSettledBefore(settled_.size());
  DropEventsBefore(static_cast<std::size_t>(at - events_.begin()));
  // The files cut off were counted as planned, so they leave the count here; a file already
  // claimed is a run of its own and yields 0.
  planned_files_ -= CutRunTo(events_.front(), index);
  SplitFirstFile(events_, 0);
  const std::uint64_t serial = events_.front().serial;
  auto settled_now = [&] {
    return events_.empty() || events_.front().serial != serial ||
           events_.front().state != FileState::kWorking;
  };
  if (!settled_now()) {
    // Tells DoFileWork() to hand over each file as soon as it is open instead of the whole batch
    // at the end.
    waiting_ = true;
    // A file being opened is nearly open: this thread looks again for a
    // while before it sleeps, as a wake-up takes longer.
    for (int look = 0; look < kLooksBeforeSleep && !settled_now(); ++look) {
      queue.unlock();
      Pause(kPausesBetweenLooks);
      LockPatiently(queue);
    }
    file_settled_.wait(queue, settled_now);
    waiting_ = false;
  }
  // The lock was released while waiting, so the front event may be another one by now.
  if (events_.empty() || events_.front().serial != serial) return nullptr;
  Event event = std::move(events_.front());
  events_.pop_front();
  CountInQueue(event, false);
  TakeSettledRun();
  if (event.state != FileState::kPlanned) return std::move(event.head);  // null when it failed
  queue.unlock();
  return OpenHere(listing, item);
}

std::unique_ptr<FileHead> FolderWalkAhead::OpenHere(const FolderListing& listing,
                                                    const FolderItem& item) {
  // No worker came to it: it is opened here, the same way.
  std::unique_ptr<FileHead> head;
  if (!returned_.empty()) {
    head = std::move(returned_.back());
    returned_.pop_back();
    // Heads in returned_ still hold their descriptors, so this one is closed before it is reused.
    head->Close();
  } else {
    head = std::make_unique<FileHead>();
  }
  if (OpenFileHead(*context_.folder, listing.Target(item), *head)) return head;
  // A failed open has closed its descriptor already; the head goes back for its buffers.
  returned_.push_back(std::move(head));
  return nullptr;
}

void FolderWalkAhead::Dispose(std::unique_ptr<FileHead> head) {
  if (head == nullptr) return;
  returned_.push_back(std::move(head));
  // A small number is kept without taking any lock. With no workers nothing would collect them, so
  // they go on to be closed here.
  if (returned_.size() < kCloseBatch && !workers_.empty()) return;
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  GiveBackReturned();
  if (workers_.empty() || stopping_) {
    for (auto& closing : to_close_) closing->Close();
    to_close_.clear();
    closing_waits_ = false;
    return;
  }
  // The workers close them with their next files; they are woken for it
  // only when many are waiting.
  if (to_close_.size() >= kCloseBacklog) Nudge();
}

void FolderWalkAhead::Forget() {
  std::lock_guard<std::mutex> walk(walk_mutex_);
  std::lock_guard<std::mutex> queue(queue_mutex_);
  DropAll();
  kept_.Clear();
}

void FolderWalkAhead::Stop() {
  {
    std::lock_guard<std::mutex> walk(walk_mutex_);
    std::lock_guard<std::mutex> queue(queue_mutex_);
    DropAll();
    kept_.Clear();
    stopping_ = true;
    work_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  for (auto* heads : {&returned_, &to_close_}) {
    for (auto& head : *heads) head->Close();
    heads->clear();
  }
}

// ---- the walk ---------------------------------------------------------------------

std::shared_ptr<const FolderChain> FolderWalkAhead::ChainOf(const Node& node) {
  // The chain is built on that of the listing node was found in; the directory a walk starts from
  // has none above it.
  return FolderChain::Below(node.above != nullptr ? node.above->chain : nullptr, node.real);
}

std::shared_ptr<const FolderListing> FolderWalkAhead::KeptFor(const Node& node) const {
  std::shared_ptr<const FolderListing> known = kept_.Find(node.real);
  if (known == nullptr || node.above == nullptr) return nullptr;
  // Reached the same way: the links on the way decide what it shows.
  const FolderChain* kept = known->chain.get();
  const bool same_way =
      kept != nullptr && FolderChain::Same(kept->up.get(), node.above->chain.get());
  return same_way ? known : nullptr;
}

// Reads a directory without the walk lock and returns holding it again. The node may be gone by
// then, so callers find it anew by key and id before they store the result.
FolderWalkAhead::NodeReading FolderWalkAhead::ReadReleased(std::unique_lock<std::mutex>& walk,
                                                          const Node& node) {
  // What is read from node is copied first.
  const Node shape = {0, node.key, node.real, node.above, nullptr, node.order, nullptr};
  std::shared_ptr<const FolderListing> kept = KeptFor(shape);
  walk.unlock();
  WakeForListings();  // while this one reads, another takes the next
  NodeReading reading = ReadNode(shape, std::move(kept), false);
  LockPatiently(walk);
  return reading;
}

FolderWalkAhead::NodeReading FolderWalkAhead::ReadNode(const Node& node,
                                                      std::shared_ptr<const FolderListing> kept,
                                                      bool current) const {
  NodeReading reading;
  if (kept != nullptr && (current || StillAsStamped(context_, kept->stamp, node.real))) {
    reading.listing = std::move(kept);
  } else {
    auto fresh = std::make_shared<FolderListing>();
    fresh->real = node.real;
    fresh->chain = ChainOf(node);
    if (ReadFolderListing(context_, *fresh) != 0) return reading;
    reading.listing = std::move(fresh);
  }
  const std::vector<FolderItem>& items = reading.listing->items;
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsDirectory() || IsDots(items[i])) continue;
    auto child = std::make_unique<Node>();
    child->key = ChildKey(node.key, items[i].entry.name);
    child->real = reading.listing->Target(items[i]);
    child->above = reading.listing;
    child->order = node.order;
    child->order.push_back(i);
    reading.children.push_back(std::move(child));
  }
  return reading;
}

void FolderWalkAhead::NodeRead(Node& node, NodeReading reading) {
  node.reading = false;
  if (reading.listing == nullptr) {
    node.failed = true;
    node_settled_.notify_all();
    return;
  }
  kept_.Keep(reading.listing);
  std::vector<Node*> children;
  for (std::unique_ptr<Node>& child : reading.children) {
    child->id = next_node_id_++;
    child->parent = &node;
    children.push_back(child.get());
    nodes_[child->key] = std::move(child);
  }
  node.listing = std::move(reading.listing);
  if (!node.emitted) ++read_unemitted_;
  if (!children.empty()) {
    auto at = std::lower_bound(unread_.begin(), unread_.end(), children.front(),
                               [](const Node* a, const Node* b) { return WalksBefore(a->order, b->order); });
    unread_.insert(at, children.begin(), children.end());
    unread_count_ = unread_.size();
  }
  node_settled_.notify_all();
}

void FolderWalkAhead::Advance() {
  std::vector<Event> emitted;
  while (!cursor_.empty()) {
    Frame& frame = cursor_.back();
    Node* node = frame.node;
    if (node->failed) {
      cursor_.pop_back();
      DropNode(node);
      continue;
    }
    if (node->listing == nullptr) break;  // not read yet
    if (!frame.listed) {
      frame.listed = true;
      node->emitted = true;
      --read_unemitted_;
      Event event;
      event.is_listing = true;
      event.key = node->key;
      event.listing = node->listing;
      emitted.push_back(std::move(event));
      continue;
    }
    const std::vector<FolderItem>& items = node->listing->items;
    if (frame.next_item >= items.size()) {
      cursor_.pop_back();
      DropNode(node);
      continue;
    }
    const auto index = static_cast<std::uint32_t>(frame.next_item++);
    const FolderItem& item = items[index];
    if (IsDots(item)) continue;
    if (item.IsDirectory()) {
      auto child = nodes_.find(ChildKey(node->key, item.entry.name));
      if (child != nodes_.end()) cursor_.push_back(Frame{child->second.get(), 0, false});
      continue;
    }
    if (!IsPlannedFile(item)) continue;
    Event* run = emitted.empty() ? nullptr : &emitted.back();
    if (run != nullptr && !run->is_listing && run->listing == node->listing && !FilesWanted()) {
      run->item_end = index + 1;  // what lies between is no file to open
      ++run->files;
      continue;
    }
    Event event;
    event.listing = node->listing;
    event.item = index;
    event.item_end = index + 1;
    event.files = 1;
    emitted.push_back(std::move(event));
  }
  if (emitted.empty()) return;
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  for (Event& event : emitted) {
    event.serial = next_serial_;
    next_serial_ += kRunSpan;
    CountInQueue(event, true);
    events_.push_back(std::move(event));
  }
  if (FileWorkWorthWaking()) Wake();
}

void FolderWalkAhead::DropNode(Node* node) {
  if (node->listing != nullptr && !node->emitted) --read_unemitted_;
  auto at = nodes_.find(node->key);
  // Freed by a worker without the lock, or here once many wait: workers
  // that sleep must not keep what the walk has left.
  if (graveyard_.size() >= kListingWindow) graveyard_.clear();
  graveyard_.push_back(std::move(at->second));
  nodes_.erase(at);
}

// Rebuilds the cursor as if the walk had just arrived at node. For order [2,5] the start resumes
// at item 3, directory [2] at item 6, and node begins with its own listing. Nodes that come later
// in the walk stay, with what was already read of them.
void FolderWalkAhead::SkipTo(Node* node) {
  {
    std::lock_guard<std::mutex> queue(queue_mutex_);
    DropSettledBefore(settled_.size());
    DropEventsBefore(events_.size());
  }
  std::vector<Node*> ancestors;
  for (Node* up = node->parent; up != nullptr; up = up->parent) ancestors.push_back(up);
  std::reverse(ancestors.begin(), ancestors.end());
  cursor_.clear();
  for (std::size_t k = 0; k < ancestors.size(); ++k) {
    const Node* below = k + 1 < ancestors.size() ? ancestors[k + 1] : node;
    cursor_.push_back(Frame{ancestors[k], below->order.back() + std::size_t{1}, true});
  }
  cursor_.push_back(Frame{node, 0, false});
  // What the walk passed over is dropped: every node before node that is
  // not on the way to it.
  std::unordered_set<Node*> passed;
  for (auto& [key, other] : nodes_) {
    const std::vector<std::uint32_t>& order = other->order;
    const bool on_the_way = order.size() < node->order.size() &&
                            std::equal(order.begin(), order.end(), node->order.begin());
    if (!on_the_way && WalksBefore(order, node->order)) passed.insert(other.get());
  }
  // Pointers to the passed nodes leave unread_ before the nodes do.
  unread_.erase(std::remove_if(unread_.begin(), unread_.end(),
                               [&](Node* other) { return passed.count(other) != 0; }),
                unread_.end());
  unread_count_ = unread_.size();
  // A separate loop, because DropNode() erases from nodes_ and would disturb the iteration above.
  for (Node* other : passed) DropNode(other);
}

// Needs both locks. Workers still reading or opening notice the drop by the new generation or by a
// serial they no longer find.
void FolderWalkAhead::DropAll() {
  DropSettledBefore(settled_.size());
  DropEventsBefore(events_.size());
  nodes_.clear();
  graveyard_.clear();
  unread_.clear();
  unread_count_ = 0;
  cursor_.clear();
  read_unemitted_ = 0;
  reading_ = 0;
  ++walk_generation_;
  node_settled_.notify_all();
  if (waiting_) file_settled_.notify_all();
}

std::size_t FolderWalkAhead::ListingsAhead() const {
  // A listing counts in one of four stages: queued, settled, read but not yet emitted, or being
  // read.
  return listing_events_ + settled_listings_ + read_unemitted_ + reading_;
}

bool FolderWalkAhead::ListingWorkWorthWaking() const {
  // Waiting until half the window is free gives a woken worker several directories to read, not
  // just one.
  return unread_count_ > 0 && ListingsAhead() <= kListingWindow / 2;
}

// ---- the queue --------------------------------------------------------------------

void FolderWalkAhead::CountInQueue(const Event& event, bool in) {
  // An event must be counted out in the same state it was counted in, or the counters drift;
  // DoFileWork() shifts a file from planned to busy by hand. Ready and failed files count as busy
  // until they leave the queue.
  auto count = [in](auto& counter, std::size_t by) {
    if (in) {
      counter += by;
    } else {
      counter -= by;
    }
  };
  if (event.is_listing) {
    count(listing_events_, 1);
  } else if (event.state == FileState::kPlanned) {
    count(planned_files_, event.files);
  } else {
    count(busy_files_, 1);
  }
}

void FolderWalkAhead::DropEventsBefore(std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    Event& event = events_.front();
    CountInQueue(event, false);
    if (event.head != nullptr) CloseLater(std::move(event.head));
    events_.pop_front();
  }
}

// Returns events.size() when there is no such listing, which callers test before using the index.
std::size_t FolderWalkAhead::ListingEventAt(const std::deque<Event>& events,
                                            const std::string& dos_key) {
  auto at = std::find_if(events.begin(), events.end(),
                         [&](const Event& e) { return e.is_listing && e.key == dos_key; });
  return static_cast<std::size_t>(at - events.begin());
}

std::shared_ptr<const FolderListing> FolderWalkAhead::TakeFrontListing(std::deque<Event>& events) {
  std::shared_ptr<const FolderListing> listing = std::move(events.front().listing);
  events.pop_front();
  if (FilesWanted()) ++listings_since_file_;
  return listing;
}

// Moves the front events that need no worker into settled_, so that the program can take them
// without a lock. Planned files qualify while no files are wanted, because no worker would open
// them then. The caller holds the queue lock.
void FolderWalkAhead::TakeSettledRun() {
  while (!events_.empty() && settled_.size() < kSettledRun) {
    Event& event = events_.front();
    const bool settled = event.is_listing ||
                         (event.state == FileState::kPlanned && !FilesWanted()) ||
                         event.state == FileState::kReady || event.state == FileState::kFailed;
    if (!settled) break;  // a worker opens it, or will
    CountInQueue(event, false);
    if (event.is_listing) ++settled_listings_;
    settled_.push_back(std::move(event));
    events_.pop_front();
  }
  GiveBackReturned();
  if (FileWorkWorthWaking()) Nudge();
}

void FolderWalkAhead::HandBackSettled() {
  if (std::none_of(settled_.begin(), settled_.end(), [](const Event& e) {
        return !e.is_listing && e.state == FileState::kPlanned;
      })) {
    return;
  }
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  // Going from back to front with push_front() restores the old order, and with it the rising
  // serials that EventWithSerial() relies on.
  for (; !settled_.empty(); settled_.pop_back()) {
    Event& event = settled_.back();
    CountInQueue(event, true);
    if (event.is_listing) --settled_listings_;
    events_.push_front(std::move(event));
  }
  Wake();
}

void FolderWalkAhead::DropSettledBefore(std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    Event& event = settled_.front();
    if (event.is_listing) --settled_listings_;
    // Goes to returned_ and not to to_close_, since the queue lock may not be held here.
    if (event.head != nullptr) returned_.push_back(std::move(event.head));
    settled_.pop_front();
  }
}

void FolderWalkAhead::GiveBackReturned() {
  for (auto& returned : returned_) CloseLater(std::move(returned));
  returned_.clear();
}

void FolderWalkAhead::CloseLater(std::unique_ptr<FileHead> head) {
  to_close_.push_back(std::move(head));
  closing_waits_ = true;
}

bool FolderWalkAhead::IsPlannedFile(const FolderItem& item) {
  return !item.IsDirectory() && item.entry.size >= kSmallestFile;
}

// The serial advances with the item, so each file keeps the same serial however its run is cut. A
// run from item 3 with serial 100, cut to 5 where 4 is a tiny file, becomes serial 102 with one
// file less, and 1 is returned.
std::uint32_t FolderWalkAhead::CutRunTo(Event& run, std::uint32_t index) {
  std::uint32_t passed = 0;
  for (std::uint32_t i = run.item; i < index; ++i) {
    if (IsPlannedFile(run.listing->items[i])) ++passed;
  }
  run.serial += index - run.item;
  run.item = index;
  run.files -= passed;
  return passed;
}

// A run of items 3 to 8 with 3 files, the second at item 5, becomes item 3 alone and a run from 5
// with 2 files. The run must start at a planned file; the search for the next one then ends
// because more than one is counted.
void FolderWalkAhead::SplitFirstFile(std::deque<Event>& events, std::size_t at) {
  Event& run = events[at];
  if (run.files <= 1) return;
  std::uint32_t next = run.item + 1;
  while (!IsPlannedFile(run.listing->items[next])) ++next;
  Event rest;
  rest.serial = run.serial + (next - run.item);
  rest.listing = run.listing;
  rest.item = next;
  rest.item_end = run.item_end;
  rest.files = run.files - 1;
  run.item_end = run.item + 1;
  run.files = 1;
  // Inserting into the deque invalidates references to its events, so run must not be used after
  // this and callers index again.
  events.insert(events.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(rest));
}

FolderWalkAhead::Event* FolderWalkAhead::EventWithSerial(std::uint64_t serial) {
  auto at = std::lower_bound(events_.begin(), events_.end(), serial,
                             [](const Event& e, std::uint64_t s) { return e.serial < s; });
  return at != events_.end() && at->serial == serial ? &*at : nullptr;
}

bool FolderWalkAhead::FileWorkWorthWaking() const {
  if (to_close_.size() >= kCloseBacklog) return true;
  if (!FilesWanted() || planned_files_ == 0) return false;
  // A program waiting for a file wakes a worker at once; otherwise a quarter of the window has to
  // be free.
  return waiting_ || busy_files_ <= kFileWindow * 3 / 4;
}

// Needs the queue lock. The flag is set even when nobody sleeps, so a worker about to do so looks
// again; a woken worker wakes the next if there is more.
void FolderWalkAhead::Wake() {
  work_available_ = true;
  if (idle_workers_ > 0) work_.notify_one();
}

// Wakes a worker only when all are asleep, since one that is awake sees the flag before it sleeps.
void FolderWalkAhead::Nudge() {
  work_available_ = true;
  if (idle_workers_ == static_cast<int>(workers_.size())) work_.notify_one();
}

// ---- the workers ------------------------------------------------------------------

void FolderWalkAhead::StartThreads() {
  if (!workers_.empty()) return;
  stopping_ = false;
  const unsigned count =
      worker_count_ != 0
          ? std::min(worker_count_, kMostWorkers)
          : std::clamp(std::thread::hardware_concurrency(), 2u, kMostWorkers + 1) - 1;
  for (unsigned k = 0; k < count; ++k) workers_.emplace_back([this] { Work(); });
}

void FolderWalkAhead::Work() {
  pthread_setname_np(pthread_self(), "zub-walkahead");
  for (;;) {
    // Files go before listings: the next directory is read only when there was no file work.
    if (DoFileWork() || ReadNextListing()) continue;
    std::unique_lock<std::mutex> queue(queue_mutex_);
    if (stopping_) return;
    // Work came while this one looked: it looks again before it sleeps.
    if (std::exchange(work_available_, false)) continue;
    ++idle_workers_;
    work_.wait(queue, [&] { return stopping_ || work_available_; });
    work_available_ = false;
    --idle_workers_;
  }
}

// Read without the lock, so it is a hint; DoFileWork() decides again under the lock.
bool FolderWalkAhead::FileWorkLikely() const {
  return closing_waits_ || (FilesWanted() && planned_files_ > 0);
}

bool FolderWalkAhead::DoFileWork() {
  struct Claim {
    std::uint64_t serial;
    std::shared_ptr<const FolderListing> listing;
    std::uint32_t item;
    std::unique_ptr<FileHead> head;
    bool opened = false;
  };
  // Most looks find nothing, as while a pass only lists: they take no lock.
  if (!FileWorkLikely()) return false;
  std::vector<Claim> claims;
  std::vector<std::unique_ptr<FileHead>> closing;
  {
    std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
    LockPatiently(queue);
    closing.swap(to_close_);
    closing_waits_ = false;
    std::size_t files = 0;
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (!FilesWanted() || planned_files_ == 0 || claims.size() == kFileBatch) break;
      if (events_[i].is_listing) continue;
      if (++files > kFileWindow) break;
      if (events_[i].state != FileState::kPlanned) continue;
      SplitFirstFile(events_, i);
      Event& event = events_[i];
      event.state = FileState::kWorking;
      --planned_files_;
      ++busy_files_;
      claims.push_back(Claim{event.serial, event.listing, event.item, SpareHead()});
    }
    // More for the others, who sleep.
    if (!claims.empty() && FileWorkWorthWaking()) Wake();
  }
  if (claims.empty() && closing.empty()) return false;
  // Hands the files opened so far over (queue lock held).
  std::size_t handed = 0;
  auto hand_over = [&](std::size_t opened) {
    for (; handed < opened; ++handed) {
      Claim& claim = claims[handed];
      Event* event = EventWithSerial(claim.serial);
      if (event == nullptr) {
        CloseLater(std::move(claim.head));  // dropped meanwhile
        continue;
      }
      event->state = claim.opened ? FileState::kReady : FileState::kFailed;
      if (claim.opened) {
        event->head = std::move(claim.head);
      } else {
        spare_heads_.push_back(std::move(claim.head));
      }
    }
    if (waiting_) file_settled_.notify_all();
  };
  // The drive's folder is looked at once for the batch: a folder moved
  // away fails every file of it, as the program's own open would.
  const bool root_there = claims.empty() || context_.folder->StillThere();
  for (std::size_t k = 0; k < claims.size(); ++k) {
    Claim& claim = claims[k];
    const std::string path = claim.listing->Target(claim.listing->items[claim.item]);
    claim.opened = root_there && OpenFileHead(*context_.folder, path, *claim.head, true);
    // The program waits for one of them: each goes over as it is open.
    if (waiting_ && k + 1 < claims.size()) {
      std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
      LockPatiently(queue);
      hand_over(k + 1);
    }
  }
  for (auto& head : closing) head->Close();
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  hand_over(claims.size());
  for (auto& head : closing) spare_heads_.push_back(std::move(head));
  return true;
}

std::unique_ptr<FileHead> FolderWalkAhead::SpareHead() {
  if (spare_heads_.empty()) return std::make_unique<FileHead>();
  std::unique_ptr<FileHead> head = std::move(spare_heads_.back());
  spare_heads_.pop_back();
  return head;
}

bool FolderWalkAhead::ReadNextListing() {
  // Looked at without the lock, so that an idle look costs little; the loop below checks again
  // under it.
  if (unread_count_ == 0) return false;
  std::vector<std::unique_ptr<Node>> dead;  // freed after the lock is released
  std::unique_lock<std::mutex> walk(walk_mutex_, std::defer_lock);
  LockPatiently(walk);
  dead.swap(graveyard_);
  bool read = false;
  // One listing after the other under one taking of the lock, while no
  // file waits to be opened.
  while (!unread_.empty() && ListingsAhead() < kListingWindow && !(read && FileWorkLikely())) {
    Node* node = unread_.front();
    unread_.pop_front();
    unread_count_ = unread_.size();
    node->reading = true;
    ++reading_;
    read = true;
    const std::uint64_t id = node->id;
    const std::uint64_t generation = walk_generation_;
    const std::string key = node->key;
    NodeReading reading = ReadReleased(walk, *node);
    // DropAll() has already set reading_ to 0, so taking one off here would make the count wrong.
    if (generation != walk_generation_) continue;  // reading_ was reset with the walk
    --reading_;
    auto still = nodes_.find(key);
    if (still == nodes_.end() || still->second->id != id) continue;
    NodeRead(*still->second, std::move(reading));
    Advance();
  }
  walk.unlock();
  return read;
}

void FolderWalkAhead::WakeForListings() {
  // Checked without the queue lock to spare it in the common case; a worker woken for nothing
  // finds that out in ReadNextListing() and sleeps again.
  if (idle_workers_ == 0 || unread_count_ == 0 || ListingsAhead() >= kListingWindow) return;
  std::unique_lock<std::mutex> queue(queue_mutex_, std::defer_lock);
  LockPatiently(queue);
  Wake();
}

}  // namespace zub::host
