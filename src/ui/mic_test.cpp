// Microphone test of the settings window: start, stop and the meter callbacks.
#include "ui/mic_test.h"

#include <algorithm>

#include "core/capture.h"

// Each chunk overwrites the level, so the window reads the latest chunk and not a peak. Relaxed
// order is enough because no other data is published along with this number.
void on_meter_f32(std::atomic<float>& level, const float* samples, size_t count) {
  level.store(chunk_level_f32(samples, count), std::memory_order_relaxed);
}
void on_meter_i16(std::atomic<float>& level, const int16_t* samples, size_t count) {
  level.store(chunk_level(samples, count), std::memory_order_relaxed);
}
void on_meter_u16(std::atomic<float>& level, const uint16_t* samples, size_t count) {
  level.store(chunk_level_u16(samples, count), std::memory_order_relaxed);
}

namespace {
// `test` stays empty, which is how toggle_mic_test tells a failure from an opened test.
MicTestOpening failed(std::string text) {
  MicTestOpening out;
  out.error = std::move(text);
  return out;
}

// The stream's data callback for a format; each holds its own reference to the cell, so the cell
// outlives a callback still running while the window drops the test.
std::optional<CaptureDataCallback> meter_for(SampleFormat format, const LevelCell& cell) {
  // The samples arrive as untyped memory, so the cast must match the format of the same config the
  // stream is built with.
  switch (format) {
    case SampleFormat::F32:
      return CaptureDataCallback(
          [cell](const void* p, size_t n) { on_meter_f32(*cell, static_cast<const float*>(p), n); });
    case SampleFormat::I16:
      return CaptureDataCallback(
          [cell](const void* p, size_t n) { on_meter_i16(*cell, static_cast<const int16_t*>(p), n); });
    case SampleFormat::U16:
      return CaptureDataCallback(
          [cell](const void* p, size_t n) { on_meter_u16(*cell, static_cast<const uint16_t*>(p), n); });
    case SampleFormat::Other:
      break;
  }
  return std::nullopt;
}

// A stream error (the microphone unplugged) is dropped: the test stays on with the last level.
void on_tone_error(const std::string&) {}
}  // namespace

// Works through device, config, meter, stream and start, and returns at the first failure with
// that step's text. Whatever was opened before it is released by its owner on return.
MicTestOpening open_mic_test(AudioBackend* backend, const std::string& audio_device) {
  if (!backend) return failed(NO_INPUT_DEVICE_TEXT);
  DeviceChoice choice = find_input_device(*backend, audio_device);
  if (!choice.device) return failed(choice.error);

  std::string error;
  std::optional<InputConfig> config = choice.device->default_input_config(error);
  if (!config) return failed(MIC_CONFIG_ERROR_PREFIX + error);

  // Shared by the callback, which writes it, and the test, which reads it; it reads 0 until the
  // first chunk arrives.
  LevelCell cell = std::make_shared<std::atomic<float>>(0.0f);
  std::optional<CaptureDataCallback> data = meter_for(config->format, cell);
  if (!data) return failed(MIC_UNSUPPORTED_FORMAT_TEXT);

  std::unique_ptr<InputStream> stream =
      choice.device->build_input_stream(*config, std::move(*data), on_tone_error, error);
  if (!stream) return failed(MIC_OPEN_ERROR_PREFIX + error);
  // play() returns an error text on failure and nothing on success, so a true value here means
  // failure.
  if (auto play_error = stream->play()) return failed(MIC_START_ERROR_PREFIX + *play_error);

  MicTestOpening out;
  out.test.emplace();
  out.test->stream = std::move(stream);
  out.test->level = std::move(cell);
  return out;
}

void toggle_mic_test(SettingsApp& app) {
  if (app.microphone.test) {
    app.microphone.test.reset();
    app.microphone.message.reset();
    return;
  }
  // Without a system the backend is null, which open_mic_test reports as no input device.
  MicTestOpening opening = open_mic_test(app.sys ? app.sys->services.audio : nullptr, app.config.audio_device);
  if (!opening.test) {
    app.microphone.message = std::move(opening.error);
    return;
  }
  app.microphone.test.reset();
  app.microphone.test = std::move(opening.test);
  app.microphone.message.reset();
}

// Unlike the toggle, this leaves any message in place; with no test running it does nothing.
void stop_mic_test(SettingsApp& app) { app.microphone.test.reset(); }

// Returns 0 when no test runs; a stored level of 1.3 would be returned as 1.0.
float mic_test_level(const SettingsApp& app) {
  if (!app.microphone.test || !app.microphone.test->level) return 0.0f;
  return std::clamp(app.microphone.test->level->load(std::memory_order_relaxed), 0.0f, 1.0f);
}
