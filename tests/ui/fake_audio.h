// A fake audio library for the microphone test: devices with a name, a format or a config error,
// streams that fail to build or to play, and a hand on the live stream's data callback so that a
// test can feed chunks as the capture thread would.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture.h"

struct FakeAudioDevice {
  std::optional<std::string> name = "Micro USB";
  std::optional<InputConfig> config = InputConfig{48000, 2, SampleFormat::F32};
  std::string config_error = "périphérique non configurable";
  std::optional<std::string> build_error;  // the stream cannot be built
  std::optional<std::string> play_error;   // the stream cannot start
};

struct FakeAudioWorld {
  int streams_alive = 0;
  int streams_built = 0;
  std::string last_device;       // name of the device whose stream was built last
  InputConfig last_config;
  CaptureDataCallback* live = nullptr;  // the newest living stream's data callback
  bool chunk_at_teardown = false;       // the callback runs once more while the stream dies
};

namespace fake_audio_detail {

class FakeStream : public InputStream {
 public:
  FakeStream(FakeAudioWorld& w, CaptureDataCallback data, std::optional<std::string> play_error)
      : w_(w), data_(std::move(data)), play_error_(std::move(play_error)) {
    ++w_.streams_alive;
    ++w_.streams_built;
  }
  ~FakeStream() override {
    if (w_.chunk_at_teardown) {
      const float last[4] = {0.5f, -0.5f, 0.5f, -0.5f};
      data_(last, 4);
    }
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
  FakeDevice(FakeAudioWorld& w, FakeAudioDevice device) : w_(w), spec_(std::move(device)) {}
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

}  // namespace fake_audio_detail

class FakeAudioBackend : public AudioBackend {
 public:
  FakeAudioWorld world;
  std::vector<FakeAudioDevice> devices;
  std::optional<FakeAudioDevice> default_device;
  bool enumeration_fails = false;

  std::optional<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    if (enumeration_fails) return std::nullopt;
    std::vector<std::unique_ptr<InputDevice>> out;
    for (const auto& d : devices) out.push_back(std::make_unique<fake_audio_detail::FakeDevice>(world, d));
    return out;
  }
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!default_device) return nullptr;
    return std::make_unique<fake_audio_detail::FakeDevice>(world, *default_device);
  }

  // Feeds one chunk to the live stream; false when none lives.
  template <class T>
  bool feed(const std::vector<T>& samples) {
    if (!world.live) return false;
    (*world.live)(samples.data(), samples.size());
    return true;
  }
};
