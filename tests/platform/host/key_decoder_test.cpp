// Terminal bytes to PC key codes: escape sequences, lone Esc, Alt keys,
// control bytes and UTF-8 characters; and the terminal key source that
// hands the codes out one a poll.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/host/terminal_keys.h"

namespace zub::host {
namespace {

// Bytes in bursts: the bytes of one burst arrive together, and between two
// bursts the terminal sends nothing for longer than any wait.
class BurstSource final : public ByteSource {
 public:
  explicit BurstSource(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}
  // Plays the bytes back without real waiting, so the wait argument is ignored. A gap is reported
  // by one false after the last byte of a burst, and the call after that starts the next burst:
  // {"\x1b", "x"} gives 0x1b, false, 'x', false.
  bool NextByte(int, std::uint8_t& byte) override {
    if (burst_ >= bursts_.size()) return false;
    if (next_ == bursts_[burst_].size()) {  // the gap after a burst
      ++burst_;
      next_ = 0;
      return false;
    }
    byte = static_cast<std::uint8_t>(bursts_[burst_][next_++]);
    return true;
  }
  // Turns true only once the gap after the last burst has been reported, not when its last byte is
  // taken. The decoder therefore gets to see the silence that makes a trailing Esc a key by
  // itself.
  bool Done() const { return burst_ >= bursts_.size(); }

 private:
  std::vector<std::string> bursts_;
  std::size_t burst_ = 0;
  std::size_t next_ = 0;
};

// Flattens the codes of all keys into one list, so an arrow adds two entries, 0 and its scan code.
// A false from Next means only that no key came of it, as with a dropped sequence, so the source
// alone decides when to stop.
std::vector<int> Decode(std::vector<std::string> bursts) {
  BurstSource source(std::move(bursts));
  KeyDecoder decoder(source);
  std::vector<int> codes;
  while (!source.Done()) {
    KeyCodes key;
    if (!decoder.Next(0, key)) continue;
    for (int i = 0; i < key.count; ++i) codes.push_back(key.code[i]);
  }
  return codes;
}

struct DecodeCase {
  const char* what;
  std::vector<std::string> bursts;
  std::vector<int> codes;
};

TEST(KeyDecoderTest, DecodesTerminalBytesToPcCodes) {
  // How the bytes are split matters: "\x1bx" in one burst is Alt with x, while an unfinished
  // "\x1b[1" before a gap is dropped and the q after it still counts. The NUL case gives its
  // length because a plain literal would end at the NUL.
  const DecodeCase cases[] = {
      {"CSI up", {"\x1b[A"}, {0, 72}},
      {"CSI down", {"\x1b[B"}, {0, 80}},
      {"CSI right", {"\x1b[C"}, {0, 77}},
      {"CSI left", {"\x1b[D"}, {0, 75}},
      {"SS3 arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {0, 72, 0, 80, 0, 77, 0, 75}},
      {"page up and down", {"\x1b[5~\x1b[6~"}, {0, 73, 0, 81}},
      {"home and end, three forms", {"\x1b[H\x1bOH\x1b[1~\x1b[F\x1bOF\x1b[4~"},
       {0, 71, 0, 71, 0, 71, 0, 79, 0, 79, 0, 79}},
      {"insert and delete", {"\x1b[2~\x1b[3~"}, {0, 82, 0, 83}},
      {"F1 F4 F5 F10", {"\x1bOP\x1bOS\x1b[15~\x1b[21~"}, {0, 59, 0, 62, 0, 63, 0, 68}},
      {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, {0, 59, 0, 63}},
      {"modifiers dropped", {"\x1b[1;5A\x1b[5;2~"}, {0, 72, 0, 73}},
      {"lone Esc", {"\x1b"}, {27}},
      {"Esc, then later a key", {"\x1b", "x"}, {27, 'x'}},
      {"Esc with a key (Alt)", {"\x1bx"}, {27, 'x'}},
      {"Esc before a sequence", {"\x1b\x1b[B"}, {27, 0, 80}},
      {"Enter as CR", {"\r"}, {13}},
      {"Enter as LF", {"\n"}, {13}},
      {"Ctrl-C", {"\x03"}, {3}},
      {"Backspace as DEL", {"\x7f"}, {8}},
      {"printable bytes", {"aZ 9Y"}, {'a', 'Z', ' ', '9', 'Y'}},
      {"unknown sequence dropped", {"\x1b[99zq"}, {'q'}},
      {"sequence cut off by a gap", {"\x1b[1", "q"}, {'q'}},
      {"NUL dropped", {std::string("\0q", 2)}, {'q'}},
      {"UTF-8 to code page 437", {"\xc3\xa4\xe2\x96\x91\xe2\x95\x90"}, {0x84, 0xB0, 0xCD}},
      {"UTF-8 outside code page 437", {"\xe2\x82\xacq"}, {'q'}},
      {"broken UTF-8", {"\xc3q\x80"}, {'q'}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Decode(c.bursts), c.codes) << c.what;
  }
}

class PipeKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    // A test that closes the write end itself sets it to -1, so that it is not closed twice.
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(PipeKeysTest, HandsOutOneCodeAPollAndEndsWithTheInput) {
  int before_poll_calls = 0;
  TerminalKeys keys(fds_[0], [&] { ++before_poll_calls; });
  std::uint8_t code = 0xEE;
  EXPECT_FALSE(keys.Poll(0, code));
  Send("\x1b[Bq\x1b[?1;2c");  // down, q, a terminal's answer meaning no key
  std::vector<int> codes;
  while (keys.Poll(0, code)) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int>{0, 80, 'q'}));
  // One call a poll: the first on the empty pipe, three that gave 0, 80 and 'q', and the one that
  // found no key in the terminal's answer and ended the loop.
  EXPECT_EQ(before_poll_calls, 5);
  // An empty pipe whose write end is open is only silent. Closing that end below makes reads
  // report the end of the input.
  EXPECT_FALSE(keys.Exhausted());
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_FALSE(keys.Poll(0, code));
  EXPECT_TRUE(keys.Exhausted());
}

}  // namespace
}  // namespace zub::host
