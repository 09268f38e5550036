// Keyboard, speaker and timer: the polled input and the sound of the program.
#pragma once

#include <cstdint>

namespace zub {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is available; never blocks.
  virtual bool KeyWaiting() = 0;
  // One character code; an extended key gives 0 and then its scan code.
  virtual std::uint8_t ReadKey() = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A frequency of 18 Hz or less leaves the speaker unchanged.
  virtual void StartTone(std::uint16_t hz) = 0;
  virtual void StopTone() = 0;
  virtual void Pause(std::uint16_t ms) = 0;
};

}  // namespace zub
