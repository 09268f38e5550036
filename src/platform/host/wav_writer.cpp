/*
 * Turns stretches of tone or silence into 16-bit samples appended to a WAV file. The constructor
 * writes a header for zero data bytes to reserve its place. Finish rewrites it with the size
 * reached, and Close and the destructor go through Finish. Sample count and wave phase carry over
 * from one Render to the next.
 */
#include "platform/host/wav_writer.h"

#include <cmath>

#include "platform/byte_order.h"

namespace zub::host {

namespace {

constexpr std::int16_t kAmplitude = 8192;  // a quarter of full scale
constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

}  // namespace

WavWriter::WavWriter(const std::string& path) : file_(path, "wb") {
  if (file_.ok()) WriteHeader(0);
}

WavWriter::~WavWriter() { Close(); }

const std::string& WavWriter::Close() {
  Finish();
  return file_.Close();
}

double WavWriter::SpeakerHz(std::uint16_t hz) {
  // For 1000 Hz the divisor 1193.182 rounds to 1193, which sounds at about 1000.15 Hz. hz must not
  // be 0; Render checks that first.
  double divisor = std::round(static_cast<double>(kPitInputHz) / hz);
  return kPitInputHz / divisor;
}

void WavWriter::Render(std::uint16_t hz, std::uint32_t length_ms) {
  if (!file_.ok()) return;
  rendered_ms_ += length_ms;
  // Taken from the total time, so fractions are not lost: ten calls of 1 ms give 441 samples, not
  // 440.
  std::uint64_t target = rendered_ms_ * kSampleRate / 1000;
  // The header's sizes are 32-bit; once the limit is reached, further calls add no samples.
  if (target * 2 > kMaxDataBytes) target = kMaxDataBytes / 2;
  double step = hz == 0 ? 0.0 : SpeakerHz(hz) / kSampleRate;
  std::uint8_t block[2 * 1024];
  while (samples_ < target) {
    std::size_t count = 0;
    for (; count < sizeof block / 2 && samples_ < target; ++count, ++samples_) {
      std::int16_t value = 0;
      if (hz != 0) {
        value = phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
        phase_ += step;
        if (phase_ >= 1.0) phase_ -= 1.0;
      }
      PutWord(block + 2 * count, static_cast<std::uint16_t>(value));
    }
    file_.Write(block, 2 * count);
  }
}

void WavWriter::Finish() {
  if (!file_.ok()) return;
  WriteHeader(static_cast<std::uint32_t>(samples_ * 2));
  // WriteHeader leaves the position just after the header, where the next Render would overwrite
  // samples.
  file_.SeekTo(0, SEEK_END);
  file_.Flush();
}

void WavWriter::WriteHeader(std::uint32_t data_bytes) {
  std::uint8_t header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                       'f', 'm', 't', ' ', 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,
                                       'd', 'a', 't', 'a', 0, 0, 0, 0};
  // The RIFF size leaves out its own first 8 bytes: 2000 data bytes give 2036.
  PutDoubleWord(header + 4, kHeaderBytes - 8 + data_bytes);
  PutDoubleWord(header + 16, 16);  // fmt chunk size
  PutWord(header + 20, 1);  // PCM
  PutWord(header + 22, 1);  // mono
  PutDoubleWord(header + 24, kSampleRate);
  PutDoubleWord(header + 28, kSampleRate * 2);  // bytes a second
  PutWord(header + 32, 2);  // bytes a sample frame
  PutWord(header + 34, 16);  // bits a sample
  PutDoubleWord(header + 40, data_bytes);
  file_.SeekTo(0, SEEK_SET);
  file_.Write(header, sizeof header);
}

}  // namespace zub::host
