#include "platform/host/wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "launcher/wav_analysis.h"
#include "platform/host/host_machine.h"

namespace zub::host {
namespace {

using test::MeasureHz;
using test::ReadWav;
using test::WavFile;

struct Stretch {
  std::uint16_t hz;  // 0: tone off
  std::uint16_t ms;
};

// The message sequence, a pause with the tone off, and a menu click.
std::vector<Stretch> MessageThenClick() {
  std::vector<Stretch> stretches;
  for (std::uint16_t i = 4; i <= 97; ++i) {
    stretches.push_back({static_cast<std::uint16_t>(i * 78), 12});
    stretches.push_back({static_cast<std::uint16_t>(i * 6), 10});
  }
  stretches.push_back({0, 30});
  stretches.push_back({180, 50});
  return stretches;
}

// Plays the stretches on a machine with a virtual clock, the speaker going
// into a WAV file.
void Play(const std::vector<Stretch>& stretches, const std::string& path) {
  MachineConfig config;
  config.virtual_clock = true;
  HostMachine machine(config, nullptr, nullptr);
  WavWriter wav(path);
  ASSERT_TRUE(wav.ok());
  machine.sound().SetSink(&wav);
  for (const Stretch& s : stretches) {
    if (s.hz == 0) {
      machine.StopTone();
    } else {
      machine.StartTone(s.hz);
    }
    machine.Pause(s.ms);
  }
  machine.StopTone();
}

std::size_t SampleAt(std::uint64_t ms) { return static_cast<std::size_t>(ms * 44100 / 1000); }

TEST(WavWriter, MessageSequenceAndClickHaveTheirFrequenciesAndLengths) {
  std::string path = test::FreshTestDir() + "/message.wav";
  std::vector<Stretch> stretches = MessageThenClick();
  Play(stretches, path);
  WavFile wav = ReadWav(path);
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.sample_rate, 44100u);

  std::uint64_t total_ms = 0;
  for (const Stretch& s : stretches) total_ms += s.ms;
  ASSERT_EQ(total_ms, 94u * 22 + 30 + 50);
  ASSERT_EQ(wav.samples.size(), SampleAt(total_ms));

  std::uint64_t start_ms = 0;
  for (const Stretch& s : stretches) {
    std::size_t begin = SampleAt(start_ms);
    std::size_t end = SampleAt(start_ms + s.ms);
    start_ms += s.ms;
    std::string where = std::to_string(s.hz) + " Hz at " + std::to_string(start_ms - s.ms) + " ms";
    std::size_t silent = 0;
    for (std::size_t i = begin; i < end; ++i) silent += wav.samples[i] == 0 ? 1 : 0;
    if (s.hz == 0) {
      EXPECT_EQ(silent, end - begin) << where;
      continue;
    }
    EXPECT_EQ(silent, 0u) << where;
    double cycles = s.hz * s.ms / 1000.0;
    if (cycles >= 2.0) {
      EXPECT_NEAR(MeasureHz(wav.samples, begin, end, 44100), s.hz, s.hz * 0.015) << where;
    } else {
      // Too short to measure: at most the half cycles that fit, give or take
      // the one the phase brings in.
      EXPECT_LE(test::CountCrossings(wav.samples, begin, end).count, 2 * cycles + 1) << where;
    }
  }
}

TEST(WavWriter, ToneSoundsAtTheTimersDividedFrequency) {
  // 1193182 / 9000 = 132.6: the timer divides by 133 and sounds 8971.3 Hz.
  std::string path = test::FreshTestDir() + "/tone.wav";
  Play({{9000, 1000}}, path);
  WavFile wav = ReadWav(path);
  ASSERT_TRUE(wav.valid);
  ASSERT_EQ(wav.samples.size(), 44100u);
  EXPECT_NEAR(MeasureHz(wav.samples, 0, wav.samples.size(), 44100), 1193182.0 / 133, 2.0);
}

TEST(WavWriter, ShortPausesAddUpToOneLongOne) {
  // 1 ms is 44.1 samples: the fractions must add up, and the wave must run
  // on across the pauses without a jump.
  std::string dir = test::FreshTestDir();
  Play({{441, 1000}}, dir + "/long.wav");
  Play(std::vector<Stretch>(1000, Stretch{441, 1}), dir + "/short.wav");
  WavFile long_wav = ReadWav(dir + "/long.wav");
  WavFile short_wav = ReadWav(dir + "/short.wav");
  ASSERT_TRUE(long_wav.valid && short_wav.valid);
  EXPECT_EQ(long_wav.samples.size(), 44100u);
  EXPECT_EQ(short_wav.samples, long_wav.samples);
}

TEST(WavWriter, FileIsCompleteAfterFinishAndRenderingGoesOn) {
  std::string path = test::FreshTestDir() + "/finish.wav";
  WavWriter wav(path);
  ASSERT_TRUE(wav.ok());
  wav.Render(180, 50);
  wav.Finish();
  EXPECT_EQ(ReadWav(path).samples.size(), 2205u);
  wav.Render(0, 10);
  wav.Finish();
  EXPECT_EQ(ReadWav(path).samples.size(), 2646u);
}

TEST(WavWriter, UnwritablePathIsReported) {
  WavWriter wav(test::FreshTestDir() + "/missing/dir/x.wav");
  EXPECT_FALSE(wav.ok());
  wav.Render(180, 50);  // harmless
}

// "Length (seconds):  0.050000" or "Rough   frequency:  180" from sox's
// stat, after the effects given (sox's rough frequency is that of the
// fundamental only once the harmonics of the square wave are filtered off).
double SoxStat(const std::string& path, const std::string& effects, const std::string& label) {
  std::string command = "sox '" + path + "' -n " + effects + " stat 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  std::size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(text.find(':', at) + 1));
}

TEST(WavWriter, SoxAgreesOnLengthAndFrequency) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  std::string dir = test::FreshTestDir();
  Play({{180, 50}}, dir + "/click.wav");
  const double one_sample = 1.0 / 44100;
  EXPECT_NEAR(SoxStat(dir + "/click.wav", "", "Length (seconds)"), 0.050, one_sample);
  EXPECT_NEAR(SoxStat(dir + "/click.wav", "lowpass 300 lowpass 300", "Rough   frequency"), 180, 9);
  Play(MessageThenClick(), dir + "/message.wav");
  EXPECT_NEAR(SoxStat(dir + "/message.wav", "", "Length (seconds)"), 2.148, one_sample);
}

}  // namespace
}  // namespace zub::host
