// The PC speaker of the host machine: what was sounded and for how long.
// Time advances only in pauses, so a tone lasts exactly the paused time.
#pragma once

#include <cstdint>
#include <vector>

namespace zub::host {

// One stretch of paused time; hz 0 is silence.
struct ToneSpan {
  std::uint64_t start_ms = 0;
  std::uint32_t length_ms = 0;
  std::uint16_t hz = 0;
};

// Receives the speaker's output stretch by stretch (a WAV writer).
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void Render(std::uint16_t hz, std::uint32_t length_ms) = 0;
};

class SpeakerLog {
 public:
  void Start(std::uint16_t hz) { hz_ = hz; }
  void Stop() { hz_ = 0; }
  std::uint16_t current_hz() const { return hz_; }
  // A pause of length_ms starting at start_ms with the speaker as it is.
  void Advance(std::uint64_t start_ms, std::uint32_t length_ms);
  // The stretches with a tone on, in order.
  const std::vector<ToneSpan>& tones() const { return tones_; }
  void ClearTones() { tones_.clear(); }
  void SetSink(SoundSink* sink) { sink_ = sink; }

 private:
  std::uint16_t hz_ = 0;
  std::vector<ToneSpan> tones_;
  SoundSink* sink_ = nullptr;
};

}  // namespace zub::host
