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

class FakeAudioBackend : public AudioBackend {
 public:
  FakeAudioWorld world;
  std::vector<FakeAudioDevice> devices;
  std::optional<FakeAudioDevice> default_device;
  bool enumeration_fails = false;

  std::optional<std::vector<std::unique_ptr<InputDevice>>> input_devices() override;
  std::unique_ptr<InputDevice> default_input_device() override;

  // Feeds one chunk to the live stream; false when none lives.
  template <class T>
  bool feed(const std::vector<T>& samples) {
    if (!world.live) return false;
    (*world.live)(samples.data(), samples.size());
    return true;
  }
};
