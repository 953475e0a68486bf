// The settings record, its defaults and its file format ("config.json" in the data folder).
#pragma once
#include <cstdint>
#include <string>

#include "core/endpoints.h"

struct Config {
  std::string api_key;
  std::string api_url = DEFAULT_API_URL;
  std::string model = "whisper-large-v3";
  std::string language = "fr";
  std::string hotkey = "<ctrl>+<alt>+<space>";
  bool sound_feedback = true;
  bool show_notifications = true;
  bool autostart = false;
  std::string theme = "dark";
  bool format_punctuation = true;
  bool floating_indicator = true;
  std::string hotkey_mode = "toggle";
  std::string audio_device;
  bool restore_clipboard = true;
  std::string custom_prompt;
  uint32_t max_recording_secs = 300;
};

Config default_config();
