/*
 * Reads the terminal's bytes in blocks, lets the decoder turn them into keys and hands out a key's
 * codes one a Poll, asking for a new key only when the last one is used up.
 */
#include "platform/host/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zub::host {

bool FdByteSource::Fill(int timeout_ms) {
  if (ended_) return false;
  pollfd watched{fd_, POLLIN, 0};
  int ready = poll(&watched, 1, timeout_ms);
  if (ready <= 0) return false;  // timeout, or a signal (a resize) came first
  ssize_t count = read(fd_, buffer_, sizeof buffer_);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  // poll reported something, so a count of 0 means the end, not merely that no key was typed.
  if (count <= 0) {
    ended_ = true;
    return false;
  }
  next_ = 0;
  filled_ = static_cast<std::size_t>(count);
  return true;
}

bool FdByteSource::NextByte(int timeout_ms, std::uint8_t& byte) {
  if (next_ == filled_ && !Fill(timeout_ms)) return false;
  byte = buffer_[next_++];
  return true;
}

TerminalKeys::TerminalKeys(int fd, std::function<void()> before_poll)
    : bytes_(fd), decoder_(bytes_), before_poll_(std::move(before_poll)) {}

bool TerminalKeys::Poll(int timeout_ms, std::uint8_t& code) {
  if (before_poll_) before_poll_();
  if (pending_ == 0) {
    if (!decoder_.Next(timeout_ms, key_)) return false;
    pending_ = key_.count;
    if (pending_ == 0) return false;
  }
  // With two codes, pending_ 2 gives code[0] and pending_ 1 gives code[1].
  code = key_.code[key_.count - pending_];
  --pending_;
  return true;
}

}  // namespace zub::host
