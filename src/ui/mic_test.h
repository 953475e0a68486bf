// The settings window's microphone test: its own input stream on the device that the recording
// would use, metered by the recording's level rule into a cell the window reads every frame.
// Start and stop run on the UI thread; the on_meter_* callbacks on the audio library's capture
// thread, which they share with the window only through the cell (one relaxed store a chunk).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/settings_app.h"

inline constexpr const char* MIC_CONFIG_ERROR_PREFIX = "Erreur config micro : ";
inline constexpr const char* MIC_UNSUPPORTED_FORMAT_TEXT = "Format audio non supporté pour le test micro";
inline constexpr const char* MIC_OPEN_ERROR_PREFIX = "Impossible d'ouvrir le micro : ";
inline constexpr const char* MIC_START_ERROR_PREFIX = "Impossible de démarrer le test micro : ";

// One chunk of interleaved samples: the level of chunk_level (0 for an empty chunk) stored into
// the cell. No lock, no allocation, no call into the window.
void on_meter_f32(std::atomic<float>& level, const float* samples, size_t count);
void on_meter_i16(std::atomic<float>& level, const int16_t* samples, size_t count);
void on_meter_u16(std::atomic<float>& level, const uint16_t* samples, size_t count);

struct MicTestOpening {
  std::optional<MicTest> test;  // playing; absent when `error` is set
  std::string error;            // the French text the row shows after "⚠ "
};
// The device of find_input_device for `audio_device`, its own format, a stream playing into a new
// cell at 0.0; the first failure gives its text and leaves nothing open.
MicTestOpening open_mic_test(AudioBackend* backend, const std::string& audio_device);

// The test button: a running test stops (message cleared), a stopped one starts; a failed start
// replaces the message, a successful one clears it.
void toggle_mic_test(SettingsApp& app);
// Every other stop (device change, another tab, "Fermer"): the stream ends, the message stays.
void stop_mic_test(SettingsApp& app);

// The cell's value for this frame (one relaxed load), clamped to 0..1; 0 when no test runs.
float mic_test_level(const SettingsApp& app);
