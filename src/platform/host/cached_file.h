// An open file of a drive as a DOS handle uses it: the drive's file, the
// position, and a few cached blocks so that reads of a byte at a time stay
// in memory.
//
// The bytes used last (a block, or a run the drive holds in memory) are the
// window, through which a read of one byte takes no more than a compare;
// the window before it is kept as well, since a scan goes back and forth
// between a file's head and one other place. A write drops the windows and
// the blocks it makes stale.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/host/dos_drive.h"
#include "platform/host/limits.h"

namespace zub::host {

class CachedFile {
 public:
  // Starts on a freshly opened file at position 0 with nothing cached (a
  // cache used before keeps only the room of its blocks).
  void Start(std::unique_ptr<DriveFile> file);
  // Ends the use of the file (DriveFile::Close) and lets it go.
  DriveResult Close(bool commit);

  std::uint32_t position() const { return position_; }
  // Positions are 32-bit and wrap; past the end a read gives nothing.
  void MoveTo(std::uint32_t position) { position_ = position; }
  // Out of line, as the drive call would give every seek a stack frame.
  [[gnu::noinline]] void MoveFromEnd(std::uint32_t distance) {
    position_ = file_->Size() + distance;
  }

  // The byte at the position when the window (or the one before it) holds
  // it; false when the drive must be asked.
  bool ReadFromWindow(std::uint8_t& byte) {
    if (!WindowHolds(position_)) return false;
    byte = window_.bytes[position_ - window_.start];
    ++position_;
    return true;
  }
  // Reads up to count bytes at the position and moves past them; done is
  // below count only at the end of the file. Out of line, so that the read
  // from the window stays a leaf.
  [[gnu::noinline]] DriveResult Read(std::uint8_t* dst, std::uint16_t count,
                                     std::uint16_t& done);
  // Writes count bytes at the position (0 bytes: the file ends there) and
  // moves past what was written. A full disk takes what fits: done tells
  // how much, and the answer is kOk, as DOS reports it.
  DriveResult Write(const std::uint8_t* src, std::uint16_t count, std::uint16_t& done);

 private:
  // length bytes of the file from start, in memory (length 0: none).
  struct View {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool Holds(std::uint32_t offset) const { return offset - start < length; }
  };
  struct Block {
    std::uint32_t start = 0;
    std::uint32_t length = 0;  // bytes held; below kReadBlockBytes at the end of the file
    bool valid = false;
    std::uint8_t bytes[kReadBlockBytes];
  };

  // Whether the window holds offset, once the window before it is back if
  // that one holds it.
  bool WindowHolds(std::uint32_t offset) {
    if (window_.Holds(offset)) return true;
    if (!previous_.Holds(offset)) return false;
    std::swap(window_, previous_);
    return true;
  }
  void Show(const View& view) {
    previous_ = window_;
    window_ = view;
  }
  void DropWindows() {
    window_ = View{};
    previous_ = View{};
  }
  // Makes the window hold offset: the bytes the drive holds in memory
  // there, else a cached block (which at the end of the file may hold less).
  DriveResult ShowWindowAt(std::uint32_t offset);
  // Shows the block holding offset, read from the drive unless cached.
  DriveResult ShowBlockAt(std::uint32_t offset);
  // Drops the blocks a write of count bytes at the position makes stale:
  // those it overlaps and those at the end of the file; a write of 0 bytes
  // sets the size and drops all.
  void Forget(std::uint32_t count);

  std::unique_ptr<DriveFile> file_;
  std::uint32_t position_ = 0;
  View window_;
  View previous_;
  Block blocks_[4];
  unsigned next_victim_ = 0;
};

}  // namespace zub::host
