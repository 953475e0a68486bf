// The microphone test's logic: the level callbacks (the recording's rule), and the start and
// stop state machine over a fake audio library. The drawn row is covered in general_rows_microphone_test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_audio.h"
#include "ui/mic_test.h"

namespace {

// A sine of amplitude a has an RMS of a / sqrt(2).
std::vector<float> sine(float rms, size_t n = 480) {
  std::vector<float> v(n);
  // At 48000 samples a second, 480 samples hold exactly ten periods of 1000 Hz, so the RMS matches
  // the requested value up to rounding.
  for (size_t i = 0; i < n; ++i) v[i] = rms * std::sqrt(2.0f) * std::sin(6.2831853f * 1000.0f * i / 48000.0f);
  return v;
}

// The expected level is the RMS on a scale where 32768 is 1, times 4.5 and capped at 1. Samples of
// 1000 give 1000 / 32768 * 4.5, about 0.137. Float samples are first cut to whole 16-bit steps:
// 0.1 becomes 3276, not 3276.7, which is why that number stands in the NaN case.
TEST(MicMeter, LevelTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // The callbacks return nothing; they store their result in the atomic cell passed to them, so
    // a case is a function that writes into it.
    std::function<void(std::atomic<float>&)> feed;
    float expected;
    // A tolerance of 0 asks for the exact value, used where the result is silence or the cap.
    float tolerance;
  };
  const std::vector<Case> cases = {
      {"empty f32 chunk", [](auto& c) { on_meter_f32(c, nullptr, 0); }, 0.0f, 0.0f},
      {"empty i16 chunk", [](auto& c) { on_meter_i16(c, nullptr, 0); }, 0.0f, 0.0f},
      {"empty u16 chunk", [](auto& c) { on_meter_u16(c, nullptr, 0); }, 0.0f, 0.0f},
      {"i16 quiet", [](auto& c) { std::vector<int16_t> s(100, 1000); on_meter_i16(c, s.data(), s.size()); },
       static_cast<float>(1000.0 / 32768.0 * 4.5), 1e-6f},
      {"i16 full scale clamps to 1", [](auto& c) { std::vector<int16_t> s = {-32768, 32767}; on_meter_i16(c, s.data(), 2); },
       1.0f, 0.0f},
      {"u16 mid-scale is silence", [](auto& c) { std::vector<uint16_t> s(64, 32768); on_meter_u16(c, s.data(), s.size()); },
       0.0f, 0.0f},
      {"u16 offset 1000", [](auto& c) { std::vector<uint16_t> s(64, 33768); on_meter_u16(c, s.data(), s.size()); },
       static_cast<float>(1000.0 / 32768.0 * 4.5), 1e-6f},
      {"u16 zero is full negative scale", [](auto& c) { std::vector<uint16_t> s(8, 0); on_meter_u16(c, s.data(), 8); },
       1.0f, 0.0f},
      {"f32 beyond full scale clamps", [](auto& c) { std::vector<float> s(16, 7.5f); on_meter_f32(c, s.data(), 16); },
       1.0f, 0.0f},
      {"f32 far beyond the range is clamped before scaling",
       [](auto& c) {
         std::vector<float> s(100, 0.0f);  // two samples at +-32767 among silence
         // Clamped to 32767, the two samples give an RMS near 0.141 and a level near 0.636. Scaled
         // without the clamp, they would push the level to 1.
         s[0] = 1e9f;
         s[1] = -1e9f;
         on_meter_f32(c, s.data(), s.size());
       },
       static_cast<float>(std::sqrt(2.0 * (32767.0 / 32768.0) * (32767.0 / 32768.0) / 100.0) * 4.5), 1e-6f},
      {"f32 NaN counts as silence", [nan](auto& c) { std::vector<float> s(32, nan); on_meter_f32(c, s.data(), 32); },
       0.0f, 0.0f},
      {"f32 NaN among a voice counts as 0.0",
       [nan](auto& c) { std::vector<float> s = {0.1f, nan, -0.1f, nan}; on_meter_f32(c, s.data(), 4); },
       static_cast<float>(std::sqrt(2.0 * std::pow(3276.0 / 32768.0, 2) / 4.0) * 4.5), 1e-6f},
      {"f32 RMS 0.15 gives about 0.68 (amber)",
       [](auto& c) { auto s = sine(0.15f); on_meter_f32(c, s.data(), s.size()); }, 0.675f, 0.005f},
  };
  for (const Case& c : cases) {
    std::atomic<float> cell{0.42f};  // an earlier chunk's level: every case overwrites it
    c.feed(cell);
    EXPECT_NEAR(cell.load(), c.expected, c.tolerance) << c.name;
  }
}

// A fixture app wired to a fake library with one named device and a system default.
struct MicFixture : ::testing::Test {
  // The order of these members matters: they are destroyed in reverse, so the app goes first and
  // ends a test still running while the library and the services it points to exist. Some tests
  // finish with a stream open.
  FakeAudioBackend audio;
  SettingsSystem sys;
  SettingsApp app;
  MicFixture() {
    FakeAudioDevice usb;
    usb.name = "Micro USB";
    // Rate, channel count and format all differ from the default device's, so a test can tell
    // which of the two was opened.
    usb.config = InputConfig{44100, 1, SampleFormat::I16};
    audio.devices.push_back(usb);
    FakeAudioDevice def;
    def.name = "Réseau de microphones";
    // The default device is listed like the other one and also set as the system default below;
    // the two places are separate, and a case that wants no device has to empty both.
    audio.devices.push_back(def);
    audio.default_device = def;
    // Plain pointers to the fixture's own members: a test can swap the library, or remove it, by
    // changing this one field.
    sys.services.audio = &audio;
    app.sys = &sys;
  }
};

TEST_F(MicFixture, EachFailedStartShowsItsTextAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioBackend&)> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no device at all",
       [](FakeAudioBackend& b) {
         b.devices.clear();
         b.default_device.reset();
       },
       "Aucun périphérique d'entrée audio (microphone) trouvé."},
      {"no default configuration", [](FakeAudioBackend& b) { b.default_device->config.reset(); },
       "Erreur config micro : périphérique non configurable"},
      {"24-bit or 8-bit format", [](FakeAudioBackend& b) { b.default_device->config->format = SampleFormat::Other; },
       "Format audio non supporté pour le test micro"},
      {"stream not built", [](FakeAudioBackend& b) { b.default_device->build_error = "E_ACCESSDENIED"; },
       "Impossible d'ouvrir le micro : E_ACCESSDENIED"},
      {"stream not started", [](FakeAudioBackend& b) { b.default_device->play_error = "AUDCLNT_E_DEVICE_IN_USE"; },
       "Impossible de démarrer le test micro : AUDCLNT_E_DEVICE_IN_USE"},
  };
  for (const Case& c : cases) {
    // Each case starts from a library that has a default device and would work, then breaks one
    // thing in it, so the message can be traced to that step of the start.
    FakeAudioBackend b;
    b.default_device = FakeAudioDevice{};
    c.setup(b);
    sys.services.audio = &b;
    // An old message is planted to show that a failure replaces it and does not keep or extend it.
    app.microphone.message = "un ancien message";
    toggle_mic_test(app);
    EXPECT_FALSE(app.microphone.test) << c.name;
    EXPECT_EQ(app.microphone.message, c.message) << c.name;
    EXPECT_EQ(b.world.streams_alive, 0) << c.name;  // a stream that failed to play is dropped
  }
}

TEST_F(MicFixture, SuccessClearsTheMessageAndTheBarFollowsTheChunks) {
  app.microphone.message = "Format audio non supporté pour le test micro";
  toggle_mic_test(app);
  ASSERT_TRUE(app.microphone.test);
  EXPECT_FALSE(app.microphone.message);
  EXPECT_EQ(audio.world.last_device, "Réseau de microphones");
  // 48000 Hz and two channels come from the default device; the USB one would have given 44100 and
  // 1.
  EXPECT_EQ(audio.world.last_config.sample_rate, 48000u);  // the device's own format
  EXPECT_EQ(audio.world.last_config.channels, 2);
  EXPECT_EQ(mic_test_level(app), 0.0f);  // a new cell at every start
  ASSERT_TRUE(audio.feed(sine(0.15f)));
  // 0.15 * 4.5 = 0.675; the tolerance leaves room for the cut to 16-bit steps.
  EXPECT_NEAR(mic_test_level(app), 0.675f, 0.005f);
  // An empty chunk counts as silence and brings the bar down; it does not hold the previous level.
  ASSERT_TRUE(audio.feed(std::vector<float>{}));
  EXPECT_EQ(mic_test_level(app), 0.0f);
}

TEST_F(MicFixture, DeviceChoiceFollowsTheRecordingRule) {
  struct Case {
    std::string setting;
    std::string device;
  };
  // A name has to match exactly. An empty or blank setting, and a device that is no longer there,
  // fall back to the default, and so does " Micro USB", because its leading space is not trimmed.
  for (const Case& c : {Case{"Micro USB", "Micro USB"}, Case{"", "Réseau de microphones"},
                        Case{"   ", "Réseau de microphones"}, Case{"Casque débranché", "Réseau de microphones"},
                        Case{" Micro USB", "Réseau de microphones"}}) {
    app.config.audio_device = c.setting;
    toggle_mic_test(app);
    ASSERT_TRUE(app.microphone.test) << c.setting;
    EXPECT_EQ(audio.world.last_device, c.device) << c.setting;
    // The second toggle ends the test. Without it the next round's toggle would stop this one
    // instead of starting its own.
    toggle_mic_test(app);
  }
  // The USB device speaks int16: its chunks reach the i16 meter.
  app.config.audio_device = "Micro USB";
  toggle_mic_test(app);
  ASSERT_TRUE(audio.feed(std::vector<int16_t>(100, 1000)));
  EXPECT_NEAR(mic_test_level(app), 1000.0 / 32768.0 * 4.5, 1e-6);
}

TEST_F(MicFixture, StopsEndTheStream) {
  toggle_mic_test(app);
  ASSERT_EQ(audio.world.streams_alive, 1);
  toggle_mic_test(app);  // the button
  // A stop by the user is no failure, so no message may appear with it.
  EXPECT_FALSE(app.microphone.test);
  EXPECT_EQ(audio.world.streams_alive, 0);
  EXPECT_FALSE(app.microphone.message);

  toggle_mic_test(app);
  stop_mic_test(app);  // device change, another tab, "Fermer"
  EXPECT_FALSE(app.microphone.test);
  EXPECT_EQ(audio.world.streams_alive, 0);

  {
    SettingsApp other;
    other.sys = &sys;
    // Nothing stops this test explicitly: the destruction of the app at the closing brace has to
    // end the stream.
    toggle_mic_test(other);
    EXPECT_EQ(audio.world.streams_alive, 1);
  }  // the end of the window
  EXPECT_EQ(audio.world.streams_alive, 0);
  // The level can be asked for with no test running, and is then 0.
  EXPECT_EQ(mic_test_level(app), 0.0f);
}

// A chunk still being metered while the window drops the test writes into a live cell: the
// callback holds its own reference (ASan would see a freed cell here).
TEST_F(MicFixture, CellOutlivesTheWindowsHoldWhileTheCallbackRuns) {
  toggle_mic_test(app);
  // A weak pointer watches the cell without keeping it alive; a shared one would hide the release
  // that is checked below.
  std::weak_ptr<std::atomic<float>> cell = app.microphone.test->level;
  // Makes the fake library deliver one more chunk while the stream is being taken down.
  audio.world.chunk_at_teardown = true;
  app.microphone.test.reset();
  // Once the stream has gone, the callback's reference has gone with it, so nothing holds the cell
  // any longer.
  EXPECT_TRUE(cell.expired());
  EXPECT_EQ(audio.world.streams_alive, 0);
}

TEST_F(MicFixture, NoLibraryMeansNoMicrophone) {
  // A null library has to be noticed before any call on it, and gives the same message as a
  // machine without devices.
  sys.services.audio = nullptr;
  toggle_mic_test(app);
  EXPECT_FALSE(app.microphone.test);
  EXPECT_EQ(app.microphone.message, "Aucun périphérique d'entrée audio (microphone) trouvé.");
}

}  // namespace
