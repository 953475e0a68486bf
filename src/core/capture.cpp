// Capture logic shared by every audio library: callbacks on the library's capture thread, the
// collector on its own thread, start and teardowns on the main thread.
#include "core/capture.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/unicode.h"

// ---- device choice ---------------------------------------------------------------------------

DeviceChoice find_input_device(AudioBackend& backend, const std::string& audio_device) {
  if (!unicode::trim(audio_device).empty()) {
    if (auto devices = backend.input_devices()) {
      for (auto& dev : *devices) {
        std::string err;
        // A device whose format cannot be read is passed over even if its name matches, because
        // start_capture could not open it; a later device of the same name can still be chosen.
        if (!dev->default_input_config(err)) continue;
        auto name = dev->name();
        if (name && *name == audio_device) return {std::move(dev), {}};
      }
    }
  }
  auto def = backend.default_input_device();
  if (!def) return {nullptr, NO_INPUT_DEVICE_TEXT};
  return {std::move(def), {}};
}

std::vector<std::string> list_input_devices(AudioBackend& backend) {
  std::vector<std::string> names;
  auto devices = backend.input_devices();
  if (!devices) return names;
  for (auto& dev : *devices) {
    std::string err;
    if (!dev->default_input_config(err)) continue;
    auto name = dev->name();
    if (!name) continue;
    // find_input_device takes the first usable device of a name, so a second entry with that name
    // could never be selected.
    if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
  }
  return names;
}

// ---- conversions and level -------------------------------------------------------------------

int16_t sample_from_f32(float v) {
  // NaN has to go first: clamp would pass it through, and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1.0f, 1.0f);
  // 0.5 gives 16383.5 and so 16383; -1.0 gives -32767, so -32768 never comes out of a float
  // sample.
  return static_cast<int16_t>(v * 32767.0f);
}

int16_t sample_from_u16(uint16_t v) { return static_cast<int16_t>(static_cast<int32_t>(v) - 32768); }

namespace {
// One loop for every sample type, so that the recording and the meter agree sample for sample.
template <class T, class Convert>
float level_of(const T* samples, size_t count, Convert convert) {
  // An empty chunk would otherwise divide zero by zero below.
  if (count == 0) return 0.0f;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    double s = static_cast<double>(convert(samples[i])) / 32768.0;
    sum += s * s;
  }
  double rms = std::sqrt(sum / static_cast<double>(count));
  // The gain fills the meter well before full scale: samples all at 3277 have an RMS of about 0.1
  // and show 0.45, while an RMS of about 0.222 already reaches 1.
  float level = static_cast<float>(rms * LEVEL_GAIN);
  return std::clamp(level, 0.0f, 1.0f);
}
}  // namespace

float chunk_level(const int16_t* samples, size_t count) {
  return level_of(samples, count, [](int16_t v) { return v; });
}
float chunk_level_f32(const float* samples, size_t count) { return level_of(samples, count, sample_from_f32); }
float chunk_level_u16(const uint16_t* samples, size_t count) { return level_of(samples, count, sample_from_u16); }

uint32_t clamp_recording_secs(uint32_t secs) {
  return std::clamp(secs, MIN_RECORDING_LIMIT_SECS, MAX_RECORDING_LIMIT_SECS);
}

uint64_t max_samples_for(uint32_t max_recording_secs, uint32_t sample_rate, uint16_t channels) {
  // Counts interleaved samples, not frames: 60 s at 48000 Hz in stereo gives 5,760,000. Widening
  // each factor first keeps the product from wrapping at 32 bits.
  return uint64_t{clamp_recording_secs(max_recording_secs)} * uint64_t{sample_rate} * uint64_t{channels};
}

// ---- callbacks -------------------------------------------------------------------------------

namespace {
// Runs on the capture thread and touches only the atomics and the channel sender, so it never
// waits for the collector to process a chunk.
template <class T, class Convert>
void deliver(CaptureContext& ctx, const T* samples, size_t count, Convert convert) {
  if (!ctx.capture_active->load()) return;
  SampleChunk chunk(count);
  for (size_t i = 0; i < count; ++i) chunk[i] = convert(samples[i]);
  ctx.level->store(chunk_level(chunk.data(), count));
  // fetch_add returns the count before this chunk. With a limit of 1000 and chunks of 480, the
  // first three see 0, 480 and 960 and are sent; the fourth sees 1440 and triggers the limit.
  // Counting and metering go on after that.
  const uint64_t before = ctx.sample_counter->fetch_add(count);
  if (before < ctx.max_samples) {
    ctx.tx.send(std::move(chunk));  // the collector cuts the chunk that crosses the limit
  } else if (!ctx.max_reached->exchange(true)) {
    if (ctx.on_max_duration) ctx.on_max_duration();
  }
}
}  // namespace

void on_capture_f32(CaptureContext& ctx, const float* samples, size_t count) {
  deliver(ctx, samples, count, sample_from_f32);
}
void on_capture_i16(CaptureContext& ctx, const int16_t* samples, size_t count) {
  deliver(ctx, samples, count, [](int16_t v) { return v; });
}
void on_capture_u16(CaptureContext& ctx, const uint16_t* samples, size_t count) {
  deliver(ctx, samples, count, sample_from_u16);
}

void on_capture_error(const std::string& error) { write_log("ERROR", STREAM_ERROR_LOG_PREFIX + error); }

std::string stream_build_error_text(const std::string& error) { return STREAM_BUILD_ERROR_PREFIX + error; }

std::function<void()> make_on_max_duration(EventSender events, uint32_t max_recording_secs, NotifyFn notify) {
  // The returned function runs on the capture thread, inside the stream's own callback, so it does
  // not tear the stream down itself: it posts Stop and leaves that to the main thread. It owns its
  // captures because it outlives this call.
  return [events = std::move(events), max_recording_secs, notify = std::move(notify)]() {
    write_log("WARN", "Durée maximale d'enregistrement atteinte (" + std::to_string(max_recording_secs) +
                          "s) : arrêt automatique.");
    if (notify)
      notify("Durée maximale atteinte", "Arrêt automatique de l'enregistrement et lancement de la transcription.",
             NotificationLevel::Normal);
    post_event(events, AppEvent::of(AppEventKind::Stop));
  };
}

RecordingStream run_sample_collector(Receiver<SampleChunk> rx, uint64_t max_samples, uint32_t sample_rate,
                                     uint16_t channels) {
  RecordingStream recording = start_recording_stream(sample_rate, channels);
  // recv hands out whatever is still queued before it reports the closed channel, so chunks sent
  // just before the stream was destroyed are kept.
  while (auto chunk = rx.recv()) {
    const uint64_t taken = recorded_samples(recording);
    // Keeps draining instead of leaving the loop, so the thread ends only when the channel closes.
    if (taken >= max_samples) continue;
    // With a limit of 1000 and 960 samples taken, only 40 of a 480-sample chunk are added.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(max_samples - taken, chunk->size()));
    add_to_recording(recording, chunk->data(), take);
  }
  return recording;
}

// ---- start and teardowns ---------------------------------------------------------------------

namespace {
// The sender must be gone before this is called, or the collector never leaves recv and the join
// blocks forever. Its result is discarded.
void join_and_drop(CaptureCollector& c) {
  if (c.thread.joinable()) c.thread.join();
}

// Waits for the collector's result, so the stream, which holds the sender, must be destroyed
// first. The slot is emptied before the wait and stays empty even if the collector threw.
std::optional<RecordingStream> join_collector(std::optional<CaptureCollector>& slot) {
  if (!slot) return std::nullopt;
  CaptureCollector c = std::move(*slot);
  slot.reset();
  // The result is there once the collector's body has returned; only the thread's own end is
  // left, which under Wine can take milliseconds the stop need not wait for.
  std::optional<RecordingStream> out;
  try {
    out = c.result.get();
  } catch (...) {
    // the collector ended abnormally: no samples
  }
  c.thread.detach();
  return out;
}
}  // namespace

CaptureState::~CaptureState() {
  // The order matters: the flag makes late callbacks drop their chunks, destroying the stream
  // closes the channel, and only then can the collector finish.
  capture_active->store(false);
  stream.reset();
  join_collector(collector);
}

std::optional<std::string> start_capture(AudioBackend& backend, const Config& settings, CaptureState& capture,
                                         std::function<void()> on_max_duration) {
  if (capture.capture_active->load()) return std::nullopt;  // the running capture goes on

  DeviceChoice choice = find_input_device(backend, settings.audio_device);
  if (!choice.device) return choice.error;

  std::string error;
  std::optional<InputConfig> config = choice.device->default_input_config(error);
  if (!config) return CONFIG_ERROR_PREFIX + error;
  capture.sample_rate = config->sample_rate;
  capture.channels = config->channels;

  // A flag left set by the previous recording would keep on_max_duration from being called in this
  // one.
  capture.max_reached->store(false);
  capture.level->store(0.0f);
  auto [tx, rx] = make_channel<SampleChunk>();
  capture.max_samples = max_samples_for(settings.max_recording_secs, config->sample_rate, config->channels);

  const uint64_t max_samples = capture.max_samples;
  const uint32_t rate = config->sample_rate;
  const uint16_t channels = config->channels;
  // The packaged task carries the recording, or an exception from the collector, into the future
  // that join_collector reads. The lambda is mutable because it moves the receiver out.
  std::packaged_task<RecordingStream()> task([rx = std::move(rx), max_samples, rate, channels]() mutable {
    return run_sample_collector(std::move(rx), max_samples, rate, channels);
  });
  CaptureCollector collector;
  // The future has to be taken before the task is moved into the thread.
  collector.result = task.get_future();
  collector.thread = start_thread(SMALL_STACK_BYTES, std::move(task));  // std::system_error: fatal for the caller

  // A new cell instead of a reset one: a context still holding the old counter cannot add to this
  // recording's count.
  capture.sample_counter = std::make_shared<std::atomic<uint64_t>>(0);
  // Shared so that copies of the std::function callback refer to one context and thus one sender.
  auto ctx = std::make_shared<CaptureContext>();
  ctx->tx = std::move(tx);
  ctx->capture_active = capture.capture_active;
  ctx->level = capture.level;
  ctx->sample_counter = capture.sample_counter;
  ctx->max_reached = capture.max_reached;
  ctx->max_samples = max_samples;
  ctx->on_max_duration = std::move(on_max_duration);

  CaptureDataCallback data;
  switch (config->format) {
    case SampleFormat::F32:
      data = [ctx](const void* p, size_t n) { on_capture_f32(*ctx, static_cast<const float*>(p), n); };
      break;
    case SampleFormat::I16:
      data = [ctx](const void* p, size_t n) { on_capture_i16(*ctx, static_cast<const int16_t*>(p), n); };
      break;
    case SampleFormat::U16:
      data = [ctx](const void* p, size_t n) { on_capture_u16(*ctx, static_cast<const uint16_t*>(p), n); };
      break;
    case SampleFormat::Other:
      // No callback was made for this format, so this is the context's last reference and the join
      // can return.
      ctx.reset();  // closes the channel
      join_and_drop(collector);
      return std::string(UNSUPPORTED_FORMAT_TEXT);
  }
  // If this local reference stayed, destroying the stream would not close the channel, and the
  // join after a failed play would never return.
  ctx.reset();  // from here the stream's callback owns the context, and with it the sender

  std::unique_ptr<InputStream> stream =
      choice.device->build_input_stream(*config, std::move(data), on_capture_error, error);
  if (!stream) {
    // The callback is gone, so the collector ends by itself; nobody waits for it.
    collector.thread.detach();
    return stream_build_error_text(error);
  }

  // Set before play, because chunks may arrive before play returns and deliver drops them while
  // the flag is clear.
  capture.capture_active->store(true);
  if (auto play_error = stream->play()) {
    capture.capture_active->store(false);
    // The stream goes before the join, since its callback holds the sender the collector is
    // waiting on.
    stream.reset();
    join_and_drop(collector);
    return STREAM_PLAY_ERROR_PREFIX + *play_error;
  }

  // The new stream is stored only once it plays. Anything left in the slots is ended first, again
  // stream before collector.
  capture.stream.reset();
  join_collector(capture.collector);
  capture.stream = std::move(stream);
  capture.collector = std::move(collector);
  capture.started_at = std::chrono::steady_clock::now();
  return std::nullopt;
}

StreamedRecording teardown_capture_at_stop(CaptureState& capture) {
  StreamedRecording out;
  out.sample_rate = capture.sample_rate;
  out.channels = capture.channels;
  // The exchange makes a repeated stop, or a stop after a cancel, return without touching the
  // stream; the rate and channel count are filled in either way.
  if (!capture.capture_active->exchange(false)) return out;  // nothing ran: no samples
  capture.level->store(0.0f);
  if (capture.started_at) {
    // The duration is elapsed time since play succeeded, on a clock that changes to the system
    // time do not affect; it is not derived from the sample count.
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - *capture.started_at;
    out.duration_secs = static_cast<float>(d.count());
  }
  capture.started_at.reset();
  capture.stream.reset();  // stops the device and closes the channel
  out.stream = join_collector(capture.collector);
  return out;
}

void teardown_capture_at_cancel(CaptureState& capture) {
  if (!capture.capture_active->exchange(false)) return;
  capture.level->store(0.0f);
  capture.stream.reset();
  // The result is ignored, but the wait still ensures that the collector has finished its work
  // before another capture can start.
  join_collector(capture.collector);
  capture.started_at.reset();
}
