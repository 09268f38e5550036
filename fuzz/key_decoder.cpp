// The terminal key decoder over arbitrary bytes from the terminal: every
// byte is used up, and each key gives at most two codes, an extended key
// 0 and a scan code.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_machine.h"
#include "platform/host/key_decoder.h"

namespace {

class Bytes final : public zub::host::ByteSource {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool NextByte(int, std::uint8_t& byte) override {
    if (at_ == size_) return false;
    byte = data_[at_++];
    return true;
  }
  bool UsedUp() const { return at_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zub;
  Bytes bytes(data, size);
  host::KeyDecoder decoder(bytes);
  host::KeyCodes key;
  while (decoder.Next(0, key)) {
    if (key.count > 2 || (key.count == 2 && key.code[0] != 0)) fuzz::Fail("a key of odd codes");
  }
  if (!bytes.UsedUp()) fuzz::Fail("bytes left undecoded");
  return 0;
}
