#include "sound/chime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "eventually.hpp"
#include "fake_sound_output.hpp"
#include "sound/chime_player.hpp"
#include "stderr_capture.hpp"

namespace tovalo::sound {
namespace {

// The amplitude of `hz` in the samples from `from` to `to` seconds, full scale 1 (a Hann window,
// so the neighbouring tones hardly leak in).
double amplitude(const platform::Sound& sound, double hz, double from, double to) {
  const size_t begin = static_cast<size_t>(from * sound.rate);
  const size_t end = static_cast<size_t>(to * sound.rate);
  double re = 0, im = 0, weight = 0;
  for (size_t n = begin; n < end; ++n) {
    const double w =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n - begin) / (end - begin));
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(n) / sound.rate;
    re += w * sound.samples[n] / 32767.0 * std::cos(phase);
    im += w * sound.samples[n] / 32767.0 * std::sin(phase);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

TEST(Chime, TheEnvelopeOfEachTone) {
  struct Case {
    double s, gain;
  } cases[] = {{0, 0.0001},   {0.01, 0.0001 * std::sqrt(1800.0)},
               {0.02, 0.18},  {0.46, 0.18 * std::sqrt(0.0001 / 0.18)},
               {0.9, 0.0001}, {0.95, 0.0001},
               {1, 0},        {-0.01, 0}};
  for (auto [s, gain] : cases) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(chime_gain(s), gain, gain * 1e-6 + 1e-12);
  }
}

TEST(Chime, ThreeRisingTonesEighteenHundredthsApartAndQuietAtTheEnd) {
  const auto sound = chime_sound();
  EXPECT_EQ(sound.rate, 48000u);
  EXPECT_EQ(sound.samples.size(), 65280u)
      << "1.36 s: the last tone starts at 0.36 s and stops at 1.36 s";
  EXPECT_EQ(sound.name, "Timer chime");

  // Each tone in turn joins the ones before it, at its peak shortly after it starts.
  const double tones[] = {880, 1108.73, 1318.51};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const double start = 0.18 * i;
    // 20 ms just before the start and just after the rise.
    if (i > 0) {
      EXPECT_LT(amplitude(sound, tones[i], start - 0.022, start - 0.002), 0.005);
    }
    EXPECT_NEAR(amplitude(sound, tones[i], start + 0.02, start + 0.04),
                0.18 * std::pow(0.0001 / 0.18, 0.01 / 0.88), 0.015);
    // Nearly gone at 0.9 s.
    EXPECT_LT(amplitude(sound, tones[i], start + 0.88, start + 0.9), 0.003);
  }
  // All three at once, never beyond full scale.
  int peak = 0;
  for (int16_t v : sound.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 0.18 * 32767);
  EXPECT_LT(peak, 0.54 * 32767);
  // Nearly quiet before each tone stops.
  EXPECT_LT(std::abs(sound.samples.back()), 8);
}

TEST(ChimePlayer, RingsWhileOnePlaysBecomeOneMoreChimeAndNoRingWaits) {
  auto output = std::make_shared<platform::FakeSoundOutput>();
  output->hold(true);
  {
    ChimePlayer player(output);
    player.ring();
    ASSERT_TRUE(testing::eventually([&] { return output->started() == 1; }));
    for (int i = 0; i < 20; ++i) player.ring();  // all return while the first still plays
    output->hold(false);
    ASSERT_TRUE(testing::eventually([&] { return output->played().size() == 2; }));
    // Give a wrongly queued third chime the time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output->started(), 2);
    EXPECT_EQ(output->played()[0].samples, chime_sound().samples);
  }
}

TEST(ChimePlayer, AFailureIsOneLineUntilAChimePlayedAgain) {
  auto output = std::make_shared<platform::FakeSoundOutput>();
  output->fail_with("no sound server: Connection refused");
  testing::StderrCapture stderr_text;
  ChimePlayer player(output);
  const std::string line =
      "tovalo: can't play the timer's chime: no sound server: Connection refused\n";
  auto count = [&] {
    std::string text = stderr_text.text();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  for (int i = 1; i <= 3; ++i) {
    player.ring();
    ASSERT_TRUE(testing::eventually([&] { return output->started() == i; }));
  }
  ASSERT_TRUE(testing::eventually([&] { return count() == 1; }));
  output->fail_with("");
  player.ring();
  ASSERT_TRUE(testing::eventually([&] { return output->played().size() == 1; }));
  output->fail_with("no sound server: Connection refused");
  player.ring();
  EXPECT_TRUE(testing::eventually([&] { return count() == 2; })) << stderr_text.text();
}

}  // namespace
}  // namespace tovalo::sound
