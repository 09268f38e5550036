/*
 * Serves reads from memory where it can and passes writes straight to the drive. Read copies from
 * the window and, when that misses, has ShowWindowAt find another: first a run the drive holds,
 * then a cached block. Write calls Forget before it changes the file, so later reads fetch the new
 * bytes. Start has to come before any use of the file, and again after Close, which lets the file
 * go.
 */
#include "platform/host/cached_file.h"

#include <algorithm>
#include <cstring>

namespace zub::host {

void CachedFile::Start(std::unique_ptr<DriveFile> file) {
  file_ = std::move(file);
  position_ = 0;
  next_victim_ = 0;
  DropWindows();
  for (Block& block : blocks_) block.valid = false;
}

DriveResult CachedFile::Close(bool commit) {
  DriveResult closed = file_->Close(commit);
  file_.reset();
  return closed;
}

DriveResult CachedFile::ShowBlockAt(std::uint32_t offset) {
  for (Block& block : blocks_) {
    // Unsigned: an offset below start wraps to a huge value, so one compare checks both ends.
    if (block.valid && offset - block.start < kReadBlockBytes) {
      Show(View{block.bytes, block.start, block.length});
      return DriveResult::kOk;
    }
  }
  Block& block = blocks_[next_victim_];
  // The blocks are replaced in turn, whichever was used last.
  next_victim_ = (next_victim_ + 1) % std::size(blocks_);
  DropWindows();  // the victim may be one
  block.start = offset - offset % kReadBlockBytes;
  DriveResult result = file_->ReadAt(block.start, block.bytes, kReadBlockBytes, block.length);
  block.valid = result == DriveResult::kOk;
  if (block.valid) Show(View{block.bytes, block.start, block.length});
  return result;
}

DriveResult CachedFile::ShowWindowAt(std::uint32_t offset) {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  if (const std::uint8_t* resident = file_->Resident(offset, start, length)) {
    Show(View{resident, start, length});
    return DriveResult::kOk;
  }
  return ShowBlockAt(offset);
}

DriveResult CachedFile::Read(std::uint8_t* dst, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  while (done < count) {
    if (!WindowHolds(position_)) {
      DriveResult result = ShowWindowAt(position_);
      if (result != DriveResult::kOk) return result;
    }
    if (!window_.Holds(position_)) break;  // the end of the file
    std::uint32_t inside = position_ - window_.start;
    // At position 1000 with a window of 512 bytes from 512, this takes at most 24 bytes; the loop
    // gets the rest from the next window.
    std::uint32_t take = std::min<std::uint32_t>(window_.length - inside, count - done);
    std::memcpy(dst + done, window_.bytes + inside, take);
    done = static_cast<std::uint16_t>(done + take);
    position_ += take;
  }
  return DriveResult::kOk;
}

DriveResult CachedFile::Write(const std::uint8_t* src, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Forget(count);
  DriveResult result =
      count == 0 ? file_->Resize(position_) : file_->WriteAt(position_, src, count);
  if (result == DriveResult::kDiskFull && count != 0) {
    // What fit, as the file's new size tells.
    std::uint32_t size = file_->Size();
    // With position 1000 and 500 bytes asked, a size of 1200 means 200 were taken.
    count = size > position_
                ? static_cast<std::uint16_t>(std::min<std::uint32_t>(count, size - position_))
                : 0;
    result = DriveResult::kOk;
  }
  if (result != DriveResult::kOk) return result;
  position_ += count;
  done = count;
  return DriveResult::kOk;
}

void CachedFile::Forget(std::uint32_t count) {
  DropWindows();
  for (Block& block : blocks_) {
    // Summed in 64 bits, as near 4 GiB a 32-bit end would wrap to a small number and hide the
    // overlap.
    bool overlaps = block.start < std::uint64_t{position_} + count &&
                    position_ < std::uint64_t{block.start} + kReadBlockBytes;
    // A short block marks where the file ended, which the write may move.
    if (count == 0 || overlaps || block.length < kReadBlockBytes) block.valid = false;
  }
}

}  // namespace zub::host
