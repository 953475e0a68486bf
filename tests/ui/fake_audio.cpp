/*
 * Turns the backend's device specs into devices that answer from their spec, and their streams
 * into counters and a callback pointer in one shared FakeAudioWorld. A device passes the capture
 * callback to the stream it builds, play() publishes it as `live` so that a test's chunks reach
 * it, and the stream's destruction withdraws it. Devices and streams hold the world by reference,
 * so the backend must outlive them.
 */
#include "fake_audio.h"

namespace {

class FakeStream : public InputStream {
 public:
  FakeStream(FakeAudioWorld& w, CaptureDataCallback data, std::optional<std::string> play_error)
      : w_(w), data_(std::move(data)), play_error_(std::move(play_error)) {
    ++w_.streams_alive;
    ++w_.streams_built;
  }
  ~FakeStream() override {
    // Runs before `live` and the count change, so the callback gets its chunk while the stream
    // still counts as alive.
    if (w_.chunk_at_teardown) {
      const float last[4] = {0.5f, -0.5f, 0.5f, -0.5f};
      data_(last, 4);
    }
    // A stream that a newer one has replaced must leave the newer callback published.
    if (w_.live == &data_) w_.live = nullptr;
    --w_.streams_alive;
  }
  std::optional<std::string> play() override {
    if (play_error_) return play_error_;
    w_.live = &data_;
    return std::nullopt;
  }

 private:
  FakeAudioWorld& w_;
  CaptureDataCallback data_;
  std::optional<std::string> play_error_;
};

class FakeDevice : public InputDevice {
 public:
  FakeDevice(FakeAudioWorld& w, FakeAudioDevice spec) : w_(w), spec_(std::move(spec)) {}
  std::optional<std::string> name() override { return spec_.name; }
  std::optional<InputConfig> default_input_config(std::string& error) override {
    if (!spec_.config) error = spec_.config_error;
    return spec_.config;
  }
  std::unique_ptr<InputStream> build_input_stream(const InputConfig& config, CaptureDataCallback data,
                                                  CaptureErrorCallback, std::string& error) override {
    if (spec_.build_error) {
      error = *spec_.build_error;
      return nullptr;
    }
    w_.last_device = spec_.name.value_or("");
    w_.last_config = config;
    return std::make_unique<FakeStream>(w_, std::move(data), spec_.play_error);
  }

 private:
  FakeAudioWorld& w_;
  FakeAudioDevice spec_;
};

}  // namespace

std::optional<std::vector<std::unique_ptr<InputDevice>>> FakeAudioBackend::input_devices() {
  if (enumeration_fails) return std::nullopt;
  std::vector<std::unique_ptr<InputDevice>> out;
  for (const auto& d : devices) out.push_back(std::make_unique<FakeDevice>(world, d));
  return out;
}

std::unique_ptr<InputDevice> FakeAudioBackend::default_input_device() {
  if (!default_device) return nullptr;
  return std::make_unique<FakeDevice>(world, *default_device);
}
