// Key codes from the terminal: the bytes of the terminal (in raw mode, see
// TerminalGuard) through the KeyDecoder, one code a Poll.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/host_machine.h"
#include "platform/host/key_decoder.h"

namespace zub::host {

// The bytes of a file descriptor, read in blocks; a wait is a poll(2) on it.
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  bool NextByte(int timeout_ms, std::uint8_t& byte) override;
  // True once the descriptor has ended (the terminal went away).
  bool Ended() const { return ended_; }

 private:
  bool Fill(int timeout_ms);

  int fd_;
  bool ended_ = false;
  std::uint8_t buffer_[256] = {};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

class TerminalKeys final : public KeySource {
 public:
  // before_poll runs at the start of every Poll (the display follows a
  // resize of the terminal there while the program waits for a key).
  TerminalKeys(int fd, std::function<void()> before_poll);

  bool Poll(int timeout_ms, std::uint8_t& code) override;
  bool Exhausted() const override { return pending_ == 0 && bytes_.Ended(); }

 private:
  FdByteSource bytes_;
  KeyDecoder decoder_;
  std::function<void()> before_poll_;
  KeyCodes key_;             // the key being handed out
  std::uint8_t pending_ = 0;  // its codes not yet handed out
};

}  // namespace zub::host
