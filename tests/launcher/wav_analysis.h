// Reading a WAV file back and measuring it: the checks of the speaker's
// output work on the samples alone, by zero-crossing counting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zub::test {

struct WavFile {
  bool valid = false;  // RIFF/WAVE with a PCM fmt chunk and a data chunk
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;  // of the first channel
};

WavFile ReadWav(const std::string& path);

// Sign changes between positive and negative samples in [begin, end).
struct Crossings {
  std::size_t count = 0;
  std::size_t first = 0;  // sample index of the first and the last change
  std::size_t last = 0;
};
Crossings CountCrossings(const std::vector<std::int16_t>& samples, std::size_t begin,
                         std::size_t end);

// The frequency of a square or sine wave in [begin, end) from the distance
// of its first and last zero crossings; 0 with fewer than three crossings.
double MeasureHz(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end,
                 std::uint32_t sample_rate);

}  // namespace zub::test
