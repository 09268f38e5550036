/*
 * Parses a 16-bit PCM WAV file into the samples of its first channel and derives a frequency from
 * a range of such samples. ReadWav checks the container and walks its chunks, giving a result with
 * valid unset when the data does not fit. MeasureHz builds on CountCrossings, whose first and last
 * positions span a whole number of half waves.
 */
#include "launcher/wav_analysis.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace zub::test {

namespace {

// Little-endian read of up to four bytes: 34h 12h gives 1234h. The caller must have checked that
// they lie inside b.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

WavFile ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavFile wav;
  // The RIFF size field leaves out its own 8-byte header, so a 1044-byte file must say 1036.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0 || Le(b, 4, 4) != b.size() - 8) {
    return wav;
  }
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::uint32_t size = Le(b, at + 4, 4);
    std::size_t body = at + 8;
    if (body + size > b.size()) return wav;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && Le(b, body, 2) == 1) {
      wav.channels = static_cast<std::uint16_t>(Le(b, body + 2, 2));
      wav.sample_rate = Le(b, body + 4, 4);
      wav.bits = static_cast<std::uint16_t>(Le(b, body + 14, 2));
      have_format = wav.channels > 0 && wav.bits == 16;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && have_format) {
      std::size_t frame = 2u * wav.channels;
      // One sample per frame is kept: in stereo a frame is 4 bytes and the second channel is
      // stepped over. An incomplete last frame is dropped.
      for (std::size_t i = body; i + frame <= body + size; i += frame) {
        wav.samples.push_back(static_cast<std::int16_t>(Le(b, i, 2)));
      }
      wav.valid = true;
    }
    // Chunks are padded to an even length that their size leaves out: a size of 5 advances 6
    // bytes.
    at = body + size + (size & 1);
  }
  return wav;
}

Crossings CountCrossings(const std::vector<std::int16_t>& samples, std::size_t begin,
                         std::size_t end) {
  Crossings c;
  int sign = 0;
  for (std::size_t i = begin; i < end && i < samples.size(); ++i) {
    int s = samples[i] > 0 ? 1 : samples[i] < 0 ? -1 : 0;
    // Zeros keep the previous sign, so 5, 0, -5 is one crossing, placed at the -5, and 5, 0, 5 is
    // none.
    if (s == 0) continue;
    if (sign != 0 && s != sign) {
      if (c.count == 0) c.first = i;
      c.last = i;
      ++c.count;
    }
    sign = s;
  }
  return c;
}

double MeasureHz(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end,
                 std::uint32_t sample_rate) {
  Crossings c = CountCrossings(samples, begin, end);
  if (c.count < 3) return 0.0;
  // Crossings at 100, 150 and 200 at 1000 samples a second bound 2 half periods in 0.1 s, which is
  // 10 Hz.
  double half_periods = static_cast<double>(c.count - 1);
  double seconds = static_cast<double>(c.last - c.first) / sample_rate;
  return half_periods / 2.0 / seconds;
}

}  // namespace zub::test
