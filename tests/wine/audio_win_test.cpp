// WASAPI capture against the harness's PulseAudio devices ("mic" is the default source, "Null
// Input" a silent one): device names and choice, the mix format, and a short real recording.
#include "win/audio_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

TEST(WasapiCapture, ListsInputDevicesAndChoosesByExactName) {
  std::vector<std::string> names = list_input_device_names();
  ASSERT_FALSE(names.empty());
  EXPECT_NE(std::find(names.begin(), names.end(), "Null Input"), names.end());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1) << names[i];

  DeviceChoice named = find_input_device(wasapi_backend(), "Null Input");
  ASSERT_TRUE(named.device) << named.error;
  EXPECT_EQ(named.device->name(), "Null Input");

  DeviceChoice fallback = find_input_device(wasapi_backend(), "Null Input ");
  ASSERT_TRUE(fallback.device) << fallback.error;
  DeviceChoice def = find_input_device(wasapi_backend(), "");
  ASSERT_TRUE(def.device) << def.error;
  EXPECT_EQ(fallback.device->name(), def.device->name());

  std::string error;
  std::optional<InputConfig> cfg = def.device->default_input_config(error);
  ASSERT_TRUE(cfg) << error;
  EXPECT_EQ(cfg->format, SampleFormat::F32);  // the shared-mode mix format
  EXPECT_EQ(cfg->sample_rate, 48000u);
  EXPECT_EQ(cfg->channels, 2);
}

TEST(WasapiCapture, RecordsUntilStopAndDiscardsAtCancel) {
  auto [tx, rx] = make_channel<AppEvent>();
  EventSender events{tx, 0};
  CaptureState capture;
  Config cfg;
  EXPECT_FALSE(stop_recording_capture(capture).stream);  // nothing started

  ASSERT_EQ(start_recording_capture(cfg, capture, events), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  StreamedRecording audio = stop_recording_capture(capture);
  ASSERT_TRUE(audio.stream);
  EXPECT_EQ(audio.sample_rate, 48000u);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_GT(audio.duration_secs, 0.55f);
  // 10 ms packets: what came in matches the time the stream ran, give or take a few packets.
  const double expected = audio.duration_secs * 48000.0 * 2.0;
  EXPECT_NEAR(static_cast<double>(recorded_samples(*audio.stream)), expected, 48000.0 * 2.0 * 0.08);
  EXPECT_EQ(recorded_samples(*audio.stream) % 2, 0u);
  EXPECT_FALSE(capture.capture_active->load());

  ASSERT_EQ(start_recording_capture(cfg, capture, events), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(capture.sample_counter->load(), 0u);
  cancel_recording_capture(capture);
  EXPECT_FALSE(capture.capture_active->load());
  EXPECT_FALSE(capture.stream);
  EXPECT_FALSE(stop_recording_capture(capture).stream);
  EXPECT_FALSE(rx.try_recv());  // no maximum-length Stop
}

}  // namespace
