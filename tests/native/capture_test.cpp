// Capture: sample conversions, the level rule, the counter and the cut at max_samples, the
// maximum-length callback, device choice, and the start and teardowns over a fake audio library.
#include "core/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "core/log.h"

namespace {

// The expected values follow from clamping to ±1, multiplying by 32767 and dropping the fraction:
// 0.5 gives 16383.5, so 16383, and -3.1e-5 gives about -1.02, so -1. Negative full scale is
// therefore -32767, never -32768, and NaN of either sign must become silence.
TEST(CaptureConversion, FloatClampedScaledAndTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int16_t out;
  };
  for (Case c : {Case{1.5f, 32767}, Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{-1.5f, -32767}, Case{0.99999f, 32766},
                 Case{-0.5f, -16383}, Case{0.5f, 16383}, Case{0.0f, 0}, Case{-0.0f, 0}, Case{1e-5f, 0},
                 Case{-3.1e-5f, -1}, Case{inf, 32767}, Case{-inf, -32767}, Case{nan, 0}, Case{-nan, 0}}) {
    EXPECT_EQ(sample_from_f32(c.in), c.out) << c.in;
  }
}

// Flipping the top bit equals subtracting 32768, so the unsigned midpoint 32768 becomes silence
// and 32767 lands just below it at -1.
TEST(CaptureConversion, UnsignedTopBitFlipped) {
  EXPECT_EQ(sample_from_u16(0), -32768);
  EXPECT_EQ(sample_from_u16(32768), 0);
  EXPECT_EQ(sample_from_u16(65535), 32767);
  EXPECT_EQ(sample_from_u16(32767), -1);
}

TEST(CaptureLevel, RmsTimesGainClamped) {
  std::vector<int16_t> square(480);
  // Alternates full scale every 24 samples, which gives an RMS of about 1.0; times the gain of 4.5
  // that is far above the range, so the level must stop at exactly 1.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 ? 32767 : -32768;
  EXPECT_EQ(chunk_level(square.data(), square.size()), 1.0f);
  std::vector<int16_t> silence(480, 0);
  EXPECT_EQ(chunk_level(silence.data(), silence.size()), 0.0f);
  EXPECT_EQ(chunk_level(nullptr, 0), 0.0f);
  std::vector<int16_t> quiet(100, 1000);
  // A constant signal has its own magnitude as RMS: 1000 / 32768 * 4.5 is about 0.137, well below
  // the clamp, so the gain itself is what gets checked.
  EXPECT_FLOAT_EQ(chunk_level(quiet.data(), quiet.size()), static_cast<float>(1000.0 / 32768.0 * 4.5));
  std::vector<int16_t> mixed = {3000, -3000, 0, 0};  // RMS = 3000/32768/sqrt(2)
  EXPECT_FLOAT_EQ(chunk_level(mixed.data(), mixed.size()), static_cast<float>(3000.0 / 32768.0 / std::sqrt(2.0) * 4.5));
}

// The settings window meters the library's samples without converting them into a buffer first;
// its level must be the recording's for the same chunk, NaN and out-of-range floats included.
TEST(CaptureLevel, RawFormatsMatchTheConvertedChunk) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> f = {0.3f, -0.7f, nan, 2.0f, -5.0f, 1e-6f, -0.0f, 0.15f};
  std::vector<int16_t> fc;
  for (float v : f) fc.push_back(sample_from_f32(v));
  // Compared with EXPECT_EQ rather than a float tolerance: metering raw samples has to give the
  // identical float, not just a close one.
  EXPECT_EQ(chunk_level_f32(f.data(), f.size()), chunk_level(fc.data(), fc.size()));
  std::vector<uint16_t> u = {0, 65535, 32768, 32767, 40000, 1234};
  std::vector<int16_t> uc;
  for (uint16_t v : u) uc.push_back(sample_from_u16(v));
  EXPECT_EQ(chunk_level_u16(u.data(), u.size()), chunk_level(uc.data(), uc.size()));
  EXPECT_EQ(chunk_level_f32(nullptr, 0), 0.0f);
  EXPECT_EQ(chunk_level_u16(nullptr, 0), 0.0f);
}

// The setting is held between 10 and 1200 seconds before it is multiplied by rate and channels, so
// 5 s at 44100 Hz mono counts as 10 s, or 441000 samples.
TEST(CaptureLimit, SecondsClampedAndSamplesCounted) {
  EXPECT_EQ(clamp_recording_secs(5), 10u);
  EXPECT_EQ(clamp_recording_secs(0), 10u);
  EXPECT_EQ(clamp_recording_secs(300), 300u);
  EXPECT_EQ(clamp_recording_secs(5000), 1200u);
  EXPECT_EQ(max_samples_for(300, 48000, 2), 28800000u);
  EXPECT_EQ(max_samples_for(5, 44100, 1), 441000u);
  // 1200 * 384000 * 8 is 3,686,400,000, more than a signed 32-bit integer holds, hence the 64-bit
  // literal in the expected value.
  EXPECT_EQ(max_samples_for(std::numeric_limits<uint32_t>::max(), 384000, 8), 1200ull * 384000 * 8);
}

// A context with a real channel and collector, as the start builds it.
struct Pipeline {
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
  CaptureContext ctx;
  std::optional<Receiver<SampleChunk>> rx;
  int max_calls = 0;

  explicit Pipeline(uint64_t max_samples) {
    auto [tx, r] = make_channel<SampleChunk>();
    ctx.tx = std::move(tx);
    rx.emplace(std::move(r));
    ctx.capture_active = active;
    // Starts at 0.5 instead of 0 so that a test can tell a level that was left alone from one that
    // was set to zero.
    ctx.level = std::make_shared<std::atomic<float>>(0.5f);
    ctx.sample_counter = std::make_shared<std::atomic<uint64_t>>(0);
    ctx.max_reached = std::make_shared<std::atomic<bool>>(false);
    ctx.max_samples = max_samples;
    // The callback keeps a pointer to this object, so a Pipeline has to stay where it was built
    // and must not be copied or moved.
    ctx.on_max_duration = [this] { ++max_calls; };
  }
  // The samples the collector took, read back from the WAV of a 16 kHz mono recording (which
  // keeps them as they are); they must not be silent.
  std::vector<int16_t> collect() {
    // Must come before the collector, which runs on this same thread and needs the channel to end.
    // It also makes collect() a single-use call: the sender is dropped here and the receiver is
    // moved away on the next line.
    ctx.tx = Sender<SampleChunk>();  // the stream is gone: the channel closes
    RecordingStream r = run_sample_collector(std::move(*rx), ctx.max_samples, 16000, 1);
    // Read now, because the stream is moved into finish_recording right after.
    taken = recorded_samples(r);
    RecordingOutcome out = finish_recording(StreamedRecording{std::move(r), 16000, 1, 1.0f});
    EXPECT_EQ(out.kind, RecordingOutcome::Kind::Wav);
    // Two bytes per sample: 20 bytes after the header are 10 samples. The size test comes first
    // because the subtraction is unsigned and would wrap for a WAV shorter than its header.
    std::vector<int16_t> samples(out.wav.size() > WAV_HEADER_BYTES ? (out.wav.size() - WAV_HEADER_BYTES) / 2 : 0);
    // Copied rather than read through a cast pointer, since the bytes after the header carry no
    // alignment promise for int16_t. This relies on a little-endian host, as WAV samples are
    // little-endian.
    if (!samples.empty()) std::memcpy(samples.data(), out.wav.data() + WAV_HEADER_BYTES, samples.size() * 2);
    return samples;
  }
  uint64_t taken = 0;
};

// The callback and the collector share the limit. The callback looks at the counter before adding
// its chunk, so the chunk that starts at 8 passes whole and 12 samples enter the channel; the
// collector then cuts them to 10.
TEST(CaptureCallbacks, CounterAndCutAtMaxSamples) {
  Pipeline p(10);
  std::vector<int16_t> chunk = {1000, 2000, 3000, 4000};
  for (int i = 0; i < 3; ++i) on_capture_i16(p.ctx, chunk.data(), chunk.size());  // 0, 4, 8: all sent
  EXPECT_EQ(p.max_calls, 0);
  EXPECT_FALSE(p.ctx.max_reached->load());
  on_capture_i16(p.ctx, chunk.data(), chunk.size());  // counter at 12: dropped, limit reported
  EXPECT_EQ(p.max_calls, 1);
  EXPECT_TRUE(p.ctx.max_reached->load());
  for (int i = 0; i < 3; ++i) on_capture_i16(p.ctx, chunk.data(), chunk.size());
  EXPECT_EQ(p.max_calls, 1);  // once per recording
  // Seven calls of 4 samples: dropped chunks are counted as well, so the counter can run past both
  // the limit and what was recorded.
  EXPECT_EQ(p.ctx.sample_counter->load(), 28u);
  // The third chunk contributes only its first two samples, 1000 and 2000.
  EXPECT_EQ(p.collect(), (std::vector<int16_t>{1000, 2000, 3000, 4000, 1000, 2000, 3000, 4000, 1000, 2000}));
  EXPECT_EQ(p.taken, 10u);
}

// With a limit of 8, the second chunk starts at 4 and ends exactly on the limit, which is still a
// complete recording. Only a third chunk, arriving with the counter already at 8, has something to
// lose and triggers the report.
TEST(CaptureCallbacks, ChunkExactlyReachingTheLimitDoesNotReportIt) {
  Pipeline p(8);
  std::vector<int16_t> chunk = {500, 600, 700, 800};
  on_capture_i16(p.ctx, chunk.data(), 4);
  on_capture_i16(p.ctx, chunk.data(), 4);
  EXPECT_EQ(p.max_calls, 0);
  on_capture_i16(p.ctx, chunk.data(), 4);
  EXPECT_EQ(p.max_calls, 1);
  EXPECT_EQ(p.collect().size(), 8u);
  EXPECT_EQ(p.taken, 8u);
}

TEST(CaptureCallbacks, InactiveDropsEverythingAndEmptyChunkZeroesLevel) {
  Pipeline p(100);
  std::vector<float> f = {0.5f, -0.25f};
  p.active->store(false);
  on_capture_f32(p.ctx, f.data(), f.size());
  EXPECT_EQ(p.ctx.sample_counter->load(), 0u);
  // Still the value Pipeline starts with: an inactive callback returns without touching the level
  // or the counter.
  EXPECT_EQ(p.ctx.level->load(), 0.5f);  // untouched
  p.active->store(true);
  // A null pointer with length 0 is a valid chunk for an active capture; it sets the level to
  // silence and adds nothing to the counter.
  on_capture_f32(p.ctx, nullptr, 0);
  EXPECT_EQ(p.ctx.level->load(), 0.0f);
  EXPECT_EQ(p.ctx.sample_counter->load(), 0u);
  on_capture_f32(p.ctx, f.data(), f.size());
  EXPECT_GT(p.ctx.level->load(), 0.0f);
  std::vector<uint16_t> u = {0, 32768, 65535};
  on_capture_u16(p.ctx, u.data(), u.size());
  // Both formats end up in one channel in call order: 0.5 and -0.25 become 16383 and -8191 (from
  // -8191.75), then the three unsigned samples follow. The chunk sent while inactive is absent.
  EXPECT_EQ(p.collect(), (std::vector<int16_t>{16383, -8191, -32768, 0, 32767}));
}

// ---- maximum-length callback ------------------------------------------------------------------

struct LogRecorder {
  // Held while a line is appended, so that logging from another thread cannot corrupt the list.
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> lines;
  LogBackend previous;
  LogRecorder() {
    // Replaces the log backend for the whole process and keeps the former one. The lambda refers
    // to this object, so the recorder must not move while it is installed.
    previous = set_log_backend([this](std::string_view level, std::string_view msg) {
      std::lock_guard<std::mutex> g(m);
      lines.emplace_back(std::string(level), std::string(msg));
    });
  }
  // Puts the former backend back before the members go away; otherwise the next log call would
  // write into a destroyed recorder.
  ~LogRecorder() { set_log_backend(previous); }
};

TEST(CaptureMaxDuration, WarnsNotifiesAndPostsStop) {
  LogRecorder log;
  auto [tx, rx] = make_channel<AppEvent>();
  std::vector<std::string> notes;
  // The limit is passed as 5 and appears as "5s" in the warning below: this function prints the
  // seconds it is given and does not raise them to the minimum of 10.
  auto f = make_on_max_duration(EventSender{tx, 7}, 5, [&](const std::string& t, const std::string& b, NotificationLevel l) {
    notes.push_back(t + "|" + b + "|" + std::to_string(static_cast<int>(l)));
  });
  f();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "WARN");
  EXPECT_EQ(log.lines[0].second, "Durée maximale d'enregistrement atteinte (5s) : arrêt automatique.");
  ASSERT_EQ(notes.size(), 1u);
  // The final 1 is the numeric value of the notification level, appended by the lambda above.
  EXPECT_EQ(notes[0], "Durée maximale atteinte|Arrêt automatique de l'enregistrement et lancement de la transcription.|1");
  auto ev = rx.try_recv();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, AppEventKind::Stop);
  // The receiver is empty after one Stop, so a single call posts a single event.
  EXPECT_FALSE(rx.try_recv());
}

TEST(CaptureErrors, StreamErrorIsLoggedOnly) {
  LogRecorder log;
  on_capture_error("périphérique perdu");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, "ERROR");
  EXPECT_EQ(log.lines[0].second, "Erreur flux audio d'enregistrement : périphérique perdu");
  EXPECT_EQ(stream_build_error_text("x"), "Impossible de créer le flux d'enregistrement : x");
}

// ---- a fake audio library ----------------------------------------------------------------------

struct FakeWorld {
  // Taken both to call `data` and to replace it, so a stream cannot disappear in the middle of a
  // delivery.
  std::mutex m;
  // Null until play() succeeds and again once the stream is destroyed; deliver() then discards its
  // samples.
  CaptureDataCallback data;  // the running stream's callback
  int streams_alive = 0;
  int opened = 0;  // default_input_config calls
  std::string chosen;
};

struct FakeDeviceSpec {
  // Empty stands for a device whose name cannot be read. The other defaults describe a working
  // device, and has_config, build_fails and play_error each make a different step of the start
  // fail.
  std::optional<std::string> name;
  bool has_config = true;
  InputConfig config{48000, 2, SampleFormat::F32};
  bool build_fails = false;
  std::optional<std::string> play_error;
};

class FakeStream : public InputStream {
 public:
  FakeStream(FakeWorld& w, CaptureDataCallback data, std::optional<std::string> play_error)
      : w_(w), data_(std::move(data)), play_error_(std::move(play_error)) {
    // Counted from construction, not from play(), so a stream that was built but refused to play
    // still shows up if nobody destroys it.
    std::lock_guard<std::mutex> g(w_.m);
    ++w_.streams_alive;
  }
  ~FakeStream() override {
    // Waits for a delivery in progress, then drops both copies of the callback and with them
    // whatever they captured. After this no sample can reach the capture code.
    std::lock_guard<std::mutex> g(w_.m);
    w_.data = nullptr;
    data_ = nullptr;
    --w_.streams_alive;
  }
  std::optional<std::string> play() override {
    // A refused start publishes no callback, so nothing can be delivered to that stream.
    if (play_error_) return play_error_;
    std::lock_guard<std::mutex> g(w_.m);
    w_.data = data_;
    return std::nullopt;
  }

 private:
  FakeWorld& w_;
  CaptureDataCallback data_;
  std::optional<std::string> play_error_;
};

class FakeDevice : public InputDevice {
 public:
  // Holds a copy of the description, so changing the backend's entry later affects only devices
  // handed out afterwards; the world is shared by reference.
  FakeDevice(FakeWorld& w, FakeDeviceSpec s) : w_(w), s_(std::move(s)) {}
  std::optional<std::string> name() override { return s_.name; }
  std::optional<InputConfig> default_input_config(std::string& error) override {
    // Counts attempts, including those that fail below, so an unchanged count shows that no device
    // was even asked for its format.
    ++w_.opened;
    if (!s_.has_config) {
      error = "pas de format";
      return std::nullopt;
    }
    return s_.config;
  }
  std::unique_ptr<InputStream> build_input_stream(const InputConfig&, CaptureDataCallback data, CaptureErrorCallback,
                                                  std::string& error) override {
    w_.chosen = s_.name.value_or("?");
    // Failure is a null stream together with a text in `error`; no FakeStream is made, so the
    // count of live streams does not change.
    if (s_.build_fails) {
      error = "refusé";
      return nullptr;
    }
    return std::make_unique<FakeStream>(w_, std::move(data), s_.play_error);
  }

 private:
  FakeWorld& w_;
  FakeDeviceSpec s_;
};

class FakeBackend : public AudioBackend {
 public:
  // Devices and streams keep references to it, so a test declares the backend before its
  // CaptureState: destruction runs in reverse and the stream goes first.
  FakeWorld world;
  std::vector<FakeDeviceSpec> devices;
  std::optional<FakeDeviceSpec> default_device;
  bool list_fails = false;

  std::optional<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    // An empty optional means that listing failed, which is different from a successful list with
    // no devices.
    if (list_fails) return std::nullopt;
    std::vector<std::unique_ptr<InputDevice>> out;
    for (auto& d : devices) out.push_back(std::make_unique<FakeDevice>(world, d));
    return out;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!default_device) return nullptr;
    return std::make_unique<FakeDevice>(world, *default_device);
  }
  // Delivers one chunk as the library's capture thread would.
  void deliver(const std::vector<float>& samples) {
    // The lock stays held during the callback, as the stream's destructor needs it too. A callback
    // that destroyed its own stream would therefore deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> g(world.m);
    if (world.data) world.data(samples.data(), samples.size());
  }
};

FakeDeviceSpec fake_device(std::optional<std::string> name, bool has_config, InputConfig config) {
  FakeDeviceSpec s;
  s.name = std::move(name);
  s.has_config = has_config;
  s.config = config;
  return s;
}

// Two devices of one name, one without a readable name, one without a format.
void usual_devices(FakeBackend& b) {
  b.devices = {fake_device("Micro USB", true, {44100, 1, SampleFormat::I16}), fake_device(std::nullopt, true, {}),
               fake_device("Sans format", false, {}), fake_device("Casque", true, {16000, 1, SampleFormat::F32}),
               fake_device("Micro USB", true, {8000, 1, SampleFormat::I16})};
  // Kept out of the list above, so getting "Défaut" back proves that the choice fell through to
  // the default device.
  b.default_device = fake_device("Défaut", true, {48000, 2, SampleFormat::F32});
}

TEST(InputDeviceChoice, ExactNameElseDefault) {
  struct Case {
    const char* setting;
    const char* chosen;
  };
  // The match is exact: other case or a trailing space misses "Casque". A blank setting asks for
  // the default, and "Sans format" falls back to it although the name matches, because the device
  // has no usable format.
  for (Case c : {Case{"", "Défaut"}, Case{"   ", "Défaut"}, Case{"Casque", "Casque"}, Case{"Casque ", "Défaut"},
                 Case{"casque", "Défaut"}, Case{"Sans format", "Défaut"}, Case{"Micro USB", "Micro USB"},
                 Case{"Inconnu", "Défaut"}}) {
    FakeBackend b;
    usual_devices(b);
    DeviceChoice d = find_input_device(b, c.setting);
    ASSERT_TRUE(d.device) << c.setting;
    EXPECT_EQ(d.device->name().value_or("?"), c.chosen) << "setting \"" << c.setting << "\"";
  }
  FakeBackend b;
  usual_devices(b);
  b.list_fails = true;
  // A failed listing is not an error for the user: the named device cannot be looked up, so the
  // default is taken. Only when the default is missing as well does the choice carry an error
  // text.
  EXPECT_EQ(find_input_device(b, "Casque").device->name(), "Défaut");
  b.default_device.reset();
  DeviceChoice none = find_input_device(b, "");
  EXPECT_FALSE(none.device);
  EXPECT_EQ(none.error, "Aucun périphérique d'entrée audio (microphone) trouvé.");
  b.list_fails = false;
  EXPECT_EQ(find_input_device(b, "Casque").device->name(), "Casque");  // a named device needs no default
}

TEST(InputDeviceChoice, ListKeepsFirstOfEachReadableName) {
  FakeBackend b;
  usual_devices(b);
  // Of five devices two names remain, in list order: the second "Micro USB" is a duplicate, one
  // device has no name and "Sans format" offers no format.
  EXPECT_EQ(list_input_devices(b), (std::vector<std::string>{"Micro USB", "Casque"}));
  b.list_fails = true;
  EXPECT_TRUE(list_input_devices(b).empty());
}

// ---- start and teardowns -------------------------------------------------------------------

void expect_nothing_running(const CaptureState& c, FakeBackend& b) {
  EXPECT_FALSE(c.capture_active->load());
  EXPECT_FALSE(c.stream);
  EXPECT_FALSE(c.collector);
  EXPECT_FALSE(c.started_at);
  // Zero live streams shows that the stream object was really destroyed, which the empty pointer
  // in the state alone would not prove if something else still owned it.
  EXPECT_EQ(b.world.streams_alive, 0);
}

TEST(CaptureStart, FailuresGiveTheirTextAndLeaveNothing) {
  struct Case {
    const char* what;
    std::function<void(FakeBackend&)> setup;
    const char* error;
  };
  // One case for each step of the start, from choosing the device to playing. The last is the most
  // demanding for cleanup, because the stream already exists when play() refuses.
  const std::vector<Case> cases = {
      {"no device", [](FakeBackend& b) { b.default_device.reset(); },
       "Aucun périphérique d'entrée audio (microphone) trouvé."},
      {"no config", [](FakeBackend& b) { b.default_device->has_config = false; },
       "Erreur configuration audio micro : pas de format"},
      {"format", [](FakeBackend& b) { b.default_device->config.format = SampleFormat::Other; },
       "Format d'échantillonnage audio non supporté"},
      {"build", [](FakeBackend& b) { b.default_device->build_fails = true; },
       "Impossible de créer le flux d'enregistrement : refusé"},
      {"play", [](FakeBackend& b) { b.default_device->play_error = "occupé"; },
       "Impossible de démarrer le flux d'enregistrement : occupé"},
  };
  for (const Case& c : cases) {
    FakeBackend b;
    usual_devices(b);
    c.setup(b);
    CaptureState capture;
    auto err = start_capture(b, Config{}, capture, [] {});
    // A returned text means failure; an empty optional is success, which is why the successful
    // starts elsewhere use ASSERT_FALSE.
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(*err, c.error) << c.what;
    expect_nothing_running(capture, b);
    EXPECT_FALSE(teardown_capture_at_stop(capture).stream) << c.what;
  }
}

TEST(CaptureStart, RecordsUntilStopWithTheDeviceFormat) {
  FakeBackend b;
  usual_devices(b);
  CaptureState capture;
  Config cfg;
  cfg.max_recording_secs = 5;
  ASSERT_FALSE(start_capture(b, cfg, capture, [] {}));
  EXPECT_TRUE(capture.capture_active->load());
  EXPECT_EQ(capture.sample_rate, 48000u);
  EXPECT_EQ(capture.channels, 2);
  // The 5 seconds asked for are raised to 10, giving 10 * 48000 * 2 = 960000 samples with both
  // channels counted.
  EXPECT_EQ(capture.max_samples, 10u * 48000 * 2);
  EXPECT_TRUE(capture.started_at);

  // A second start while capturing opens nothing and keeps the running capture.
  const int opened = b.world.opened;
  ASSERT_FALSE(start_capture(b, cfg, capture, [] {}));
  EXPECT_EQ(b.world.opened, opened);
  EXPECT_EQ(b.world.streams_alive, 1);

  // Delivers 10 chunks of 960 samples, 9600 in all, from another thread as a real library would.
  // The join makes sure all of them are sent before the level is read and the capture stopped.
  std::thread capture_thread([&] {
    for (int i = 0; i < 10; ++i) b.deliver(std::vector<float>(960, 0.1f));
  });
  capture_thread.join();
  // 0.1 * 32767 is 3276.7, cut to 3276, for a level of about 0.45. It has to be read before the
  // teardown, which resets it to 0.
  EXPECT_FLOAT_EQ(capture.level->load(), static_cast<float>(3276.0 / 32768.0 * 4.5));
  // Guarantees at least 20 ms between start and stop, so the check for more than 0.015 s holds on
  // a fast machine too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  StreamedRecording audio = teardown_capture_at_stop(capture);
  ASSERT_TRUE(audio.stream);
  EXPECT_EQ(recorded_samples(*audio.stream), 9600u);
  EXPECT_EQ(audio.sample_rate, 48000u);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_GT(audio.duration_secs, 0.015f);
  EXPECT_EQ(capture.level->load(), 0.0f);
  expect_nothing_running(capture, b);
  // The collector did the recording end's work: the WAV of the same samples taken at once.
  audio.duration_secs = 1.0f;
  RecordingOutcome out = finish_recording(std::move(audio));
  ASSERT_EQ(out.kind, RecordingOutcome::Kind::Wav);
  // The same 9600 samples handed over as one finished buffer must give a byte-identical WAV, so
  // collecting piece by piece changes nothing in the result.
  EXPECT_EQ(out.wav, finish_recording(RecordedAudio{std::vector<int16_t>(9600, 3276), 48000, 2, 1.0f}).wav);

  // Stopping again finds nothing running: no samples, the last format kept.
  StreamedRecording again = teardown_capture_at_stop(capture);
  EXPECT_FALSE(again.stream);
  EXPECT_EQ(again.sample_rate, 48000u);
}

TEST(CaptureStart, StopRightAfterStartGivesAnEmptyBufferThatIsTooShort) {
  FakeBackend b;
  usual_devices(b);
  CaptureState capture;
  ASSERT_FALSE(start_capture(b, Config{}, capture, [] {}));
  StreamedRecording audio = teardown_capture_at_stop(capture);
  // A capture that ran returns a stream even with no samples in it; a stop with nothing running
  // returns none. The caller can thus tell "too short" from "was not recording".
  ASSERT_TRUE(audio.stream);
  EXPECT_EQ(recorded_samples(*audio.stream), 0u);
  EXPECT_EQ(finish_recording(std::move(audio)).kind, RecordingOutcome::Kind::TooShort);
}

TEST(CaptureStart, MaximumLengthReportedOnceAndBufferCut) {
  FakeBackend b;
  usual_devices(b);
  b.default_device->config = {1000, 1, SampleFormat::F32};  // 10 s limit = 10000 samples
  CaptureState capture;
  std::atomic<int> calls{0};
  Config cfg;
  cfg.max_recording_secs = 1;
  ASSERT_FALSE(start_capture(b, cfg, capture, [&] { ++calls; }));
  // The limit is 10000 and each chunk has 999 samples. The 11th starts at 9990, is still sent and
  // gets cut to its first 10; the 12th starts at 10989, is dropped and reports the limit. The 18
  // after it stay silent.
  for (int i = 0; i < 30; ++i) b.deliver(std::vector<float>(999, -0.5f));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(capture.max_reached->load());
  StreamedRecording audio = teardown_capture_at_stop(capture);
  ASSERT_TRUE(audio.stream);
  EXPECT_EQ(recorded_samples(*audio.stream), 10000u);

  // The next recording starts with a fresh counter and flag.
  ASSERT_FALSE(start_capture(b, cfg, capture, [&] { ++calls; }));
  EXPECT_FALSE(capture.max_reached->load());
  EXPECT_EQ(capture.sample_counter->load(), 0u);
  b.deliver(std::vector<float>(100, 0.1f));
  EXPECT_EQ(capture.sample_counter->load(), 100u);
  teardown_capture_at_cancel(capture);
  // Still the one report from the first recording: 100 samples are far from the limit, and
  // cancelling does not report either.
  EXPECT_EQ(calls.load(), 1);
}

TEST(CaptureCancel, DiscardsAndLeavesNothing) {
  FakeBackend b;
  usual_devices(b);
  CaptureState capture;
  teardown_capture_at_cancel(capture);  // nothing running: nothing happens
  ASSERT_FALSE(start_capture(b, Config{}, capture, [] {}));
  b.deliver(std::vector<float>(480, 0.9f));
  EXPECT_GT(capture.level->load(), 0.0f);
  teardown_capture_at_cancel(capture);
  EXPECT_EQ(capture.level->load(), 0.0f);
  expect_nothing_running(capture, b);
  b.deliver(std::vector<float>(480, 0.9f));  // the stream is gone: nothing arrives
  // A stop after a cancel finds no stream, so the cancelled samples cannot be transcribed later.
  EXPECT_FALSE(teardown_capture_at_stop(capture).stream);
}

}  // namespace
