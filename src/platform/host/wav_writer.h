// The PC speaker rendered into a WAV file (mono, 16-bit PCM, 44100 Hz): the
// square wave the speaker makes for every stretch of paused time, silence
// while the tone is off.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_sound.h"
#include "platform/host/output_file.h"

namespace zub::host {

class WavWriter final : public SoundSink {
 public:
  static constexpr std::uint32_t kSampleRate = 44100;
  static constexpr std::uint32_t kPitInputHz = 1193182;  // the timer chip's clock

  // Creates (or empties) the file; ok() tells whether it can be written.
  explicit WavWriter(const std::string& path);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool ok() const { return file_.ok(); }
  void Render(std::uint16_t hz, std::uint32_t length_ms) override;
  // Brings the header's sizes up to date: the file is a complete WAV file
  // after every call. Rendering may go on afterwards.
  void Finish();
  // Finishes and closes the file: the failure of any write so far, or empty.
  const std::string& Close();
  const std::string& path() const { return file_.path(); }

  // The frequency the speaker really sounds for a requested one: the timer
  // divides its clock by a whole number.
  static double SpeakerHz(std::uint16_t hz);

 private:
  void WriteHeader(std::uint32_t data_bytes);

  OutputFile file_;
  std::uint64_t rendered_ms_ = 0;  // paused time so far
  std::uint64_t samples_ = 0;      // samples written so far
  double phase_ = 0.0;             // of the square wave, in cycles (0..1)
};

}  // namespace zub::host
