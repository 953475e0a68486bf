// Microphone capture between the start and the end of a dictation: device choice, the chunk
// conversions and the level meter run by the audio library's capture thread, the sample
// counter with its maximum length, the collector thread, and the start and both teardowns run
// by the event loop on the main thread. The audio library sits behind AudioBackend
// (win/audio_win.h implements it on WASAPI; the tests use a fake).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_event.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/notification.h"
#include "core/recording.h"
#include "core/recording_stream.h"
#include "core/thread_start.h"

inline constexpr const char* NO_INPUT_DEVICE_TEXT = "Aucun périphérique d'entrée audio (microphone) trouvé.";
inline constexpr const char* CONFIG_ERROR_PREFIX = "Erreur configuration audio micro : ";
inline constexpr const char* UNSUPPORTED_FORMAT_TEXT = "Format d'échantillonnage audio non supporté";
inline constexpr const char* STREAM_BUILD_ERROR_PREFIX = "Impossible de créer le flux d'enregistrement : ";
inline constexpr const char* STREAM_PLAY_ERROR_PREFIX = "Impossible de démarrer le flux d'enregistrement : ";
inline constexpr const char* STREAM_ERROR_LOG_PREFIX = "Erreur flux audio d'enregistrement : ";

constexpr uint32_t MIN_RECORDING_LIMIT_SECS = 10;
constexpr uint32_t MAX_RECORDING_LIMIT_SECS = 1200;
constexpr double LEVEL_GAIN = 4.5;

using LevelCell = std::shared_ptr<std::atomic<float>>;
using SampleChunk = std::vector<int16_t>;

// ---- The audio library, as the capture uses it ------------------------------------------

enum class SampleFormat { F32, I16, U16, Other };

struct InputConfig {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  SampleFormat format = SampleFormat::Other;
};

// `samples` points at `count` interleaved samples of the stream's format (float, int16_t or
// uint16_t); called on the library's capture thread.
using CaptureDataCallback = std::function<void(const void* samples, size_t count)>;
using CaptureErrorCallback = std::function<void(const std::string& error)>;

// Delivers chunks once played; destroying it stops delivery and destroys both callbacks (and
// whatever they hold) before it returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Nothing on success, else the library's error text.
  virtual std::optional<std::string> play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual std::optional<std::string> name() = 0;  // none when it cannot be read
  // The device's own format; nothing with `error` set when it cannot be read.
  virtual std::optional<InputConfig> default_input_config(std::string& error) = 0;
  // Nothing with `error` set when the stream cannot be built.
  virtual std::unique_ptr<InputStream> build_input_stream(const InputConfig& config, CaptureDataCallback data,
                                                          CaptureErrorCallback on_error, std::string& error) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Input devices in the library's order; nothing when the list cannot be obtained.
  virtual std::optional<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;  // none when there is none
};

// ---- Device choice ----------------------------------------------------------------------

struct DeviceChoice {
  std::unique_ptr<InputDevice> device;  // null when `error` is set
  std::string error;
};
// A blank setting, or one no device bears exactly (untrimmed, byte for byte) among those with a
// default input configuration, gives the system default; none at all gives NO_INPUT_DEVICE_TEXT.
DeviceChoice find_input_device(AudioBackend& backend, const std::string& audio_device);
// Names of the input devices with a default input configuration, in order, first of each name
// kept; empty when the list cannot be obtained.
std::vector<std::string> list_input_devices(AudioBackend& backend);

// ---- Chunk conversions and the level rule (shared with the settings window's meter) -----

// Clamped to -1..1, times 32767, truncated toward zero; NaN counts as 0.0.
int16_t sample_from_f32(float v);
// The top bit flipped: 0 -> -32768, 32768 -> 0.
int16_t sample_from_u16(uint16_t v);
// RMS of (s / 32768) in double precision, times 4.5, clamped to 0..1; 0 for an empty chunk.
float chunk_level(const int16_t* samples, size_t count);
// The same level read straight from the library's samples, each converted as above on the fly:
// equal to chunk_level of the converted chunk, with no buffer (the settings window's meter).
float chunk_level_f32(const float* samples, size_t count);
float chunk_level_u16(const uint16_t* samples, size_t count);

uint32_t clamp_recording_secs(uint32_t max_recording_secs);  // 10..1200
uint64_t max_samples_for(uint32_t max_recording_secs, uint32_t sample_rate, uint16_t channels);

// ---- The capture callbacks' context -----------------------------------------------------

struct CaptureContext {
  Sender<SampleChunk> tx;
  std::shared_ptr<std::atomic<bool>> capture_active;
  LevelCell level;
  std::shared_ptr<std::atomic<uint64_t>> sample_counter;
  std::shared_ptr<std::atomic<bool>> max_reached;
  uint64_t max_samples = 0;
  std::function<void()> on_max_duration;
};

// One chunk of `count` interleaved samples: dropped while capture_active is clear; otherwise
// converted, metered into `level`, counted, and sent while the counter was below max_samples
// (the chunk that crosses is sent whole); the first chunk past the limit calls on_max_duration.
void on_capture_f32(CaptureContext& ctx, const float* samples, size_t count);
void on_capture_i16(CaptureContext& ctx, const int16_t* samples, size_t count);
void on_capture_u16(CaptureContext& ctx, const uint16_t* samples, size_t count);
// ERROR "Erreur flux audio d'enregistrement : {}"; the recording goes on.
void on_capture_error(const std::string& error);
// "Impossible de créer le flux d'enregistrement : {}"
std::string stream_build_error_text(const std::string& error);

using NotifyFn = std::function<void(const std::string& title, const std::string& body, NotificationLevel)>;
// WARN "Durée maximale d'enregistrement atteinte ({}s) : arrêt automatique." with the configured
// (unclamped) value, the "Durée maximale atteinte" notification, then Stop posted to the loop.
std::function<void()> make_on_max_duration(EventSender events, uint32_t max_recording_secs, NotifyFn notify);

// The collector thread's body: takes chunks up to max_samples into the recording end
// (recording_stream.h) until the channel closes.
RecordingStream run_sample_collector(Receiver<SampleChunk> rx, uint64_t max_samples, uint32_t sample_rate,
                                     uint16_t channels);

// ---- The capture part of the event loop's state -----------------------------------------

struct CaptureCollector {
  Thread thread;
  std::future<RecordingStream> result;
};

struct CaptureState {
  std::shared_ptr<std::atomic<bool>> is_recording = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> capture_active = std::make_shared<std::atomic<bool>>(false);
  LevelCell level = std::make_shared<std::atomic<float>>(0.0f);
  std::shared_ptr<std::atomic<bool>> max_reached = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint64_t>> sample_counter = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t max_samples = 0;
  uint32_t sample_rate = TARGET_SAMPLE_RATE;
  uint16_t channels = 1;
  std::unique_ptr<InputStream> stream;
  std::optional<CaptureCollector> collector;
  std::optional<std::chrono::steady_clock::time_point> started_at;

  CaptureState() = default;
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;
  ~CaptureState();  // drops the stream, then waits for the collector
};

// The capture side of the record start. Nothing on success (also when a capture already runs),
// else the French error text; every failure leaves no stream, no collector and capture_active
// clear. A thread that cannot start throws std::system_error (fatal for the caller).
std::optional<std::string> start_capture(AudioBackend& backend, const Config& settings, CaptureState& capture,
                                         std::function<void()> on_max_duration);
// At stop: the recording (none without an active capture or when the collector failed), the
// device's rate and channel count, and the duration, for finish_recording.
StreamedRecording teardown_capture_at_stop(CaptureState& capture);
// At cancel: the same teardown, the samples discarded.
void teardown_capture_at_cancel(CaptureState& capture);
