// The settings record, its defaults and its file format ("config.json" in the data folder), the
// API key's normal form, the model-list address, and the platform-neutral steps of loading
// (the Win32 side, win/config_win.h, reads the files and protects the key).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

bool operator==(const Config& a, const Config& b);
inline bool operator!=(const Config& a, const Config& b) { return !(a == b); }

Config default_config();

constexpr const char* CONFIG_FILE_NAME = "config.json";
constexpr const char* LEGACY_KEY_FILE_NAME = "cle.txt";

// The file's bytes: sixteen keys in field order, two-space indent, no final line feed. `api_key`
// is written as it stands in `c` (the caller puts the protected form there).
std::string config_to_json(const Config& c);
// Strict reader: nothing for invalid UTF-8, a byte-order mark, a syntax error, a value that is not
// an object, a field of the wrong kind, a field name given twice, or trailing characters. Missing
// keys take their defaults; keys that are no field names are skipped. `api_key` is returned as
// stored (not unprotected).
std::optional<Config> parse_config_json(std::string_view text);

// Trim (Unicode white space), drop one leading "API=" or "api=", trim again. Empty: no key.
std::string normalize_api_key(std::string_view key);
// A key is present when its normal form is not empty, as the requests would send it: "API="
// alone is no key. Every "is there a key?" of both faces asks this.
bool api_key_present(std::string_view key);
// Legacy "cle.txt" content -> the key, or nothing when the text is not UTF-8 or leaves no key.
std::optional<std::string> legacy_key_from_text(std::string_view file_bytes);
// True when the key is empty after trimming Unicode white space.
bool api_key_is_blank(std::string_view key);

// The model-list URL derived from `api_url`.
std::string models_url(std::string_view api_url);

// The whole of load_config once the file reads are done: `config_bytes` is the settings file's
// content (nothing when it could not be read), `unprotect` turns the stored key into the key, and
// `legacy_bytes` reads "cle.txt" (called only when the key is blank).
Config resolve_config(const std::optional<std::string>& config_bytes,
                      const std::function<std::string(const std::string&)>& unprotect,
                      const std::function<std::optional<std::string>()>& legacy_bytes);

// What a load of the settings file met: the record, or nothing when "config.json" exists but
// could not be opened or read (held open by another program, an I/O error), with the reason.
// A missing or invalid file is a record: the defaults.
struct ConfigLoad {
  std::optional<Config> config;
  std::string error;
};

// The data folder rule, from LOCALAPPDATA (nothing: unset or not valid Unicode) and the
// LocalAppData known folder (nothing: the lookup failed). UTF-8 path text. LOCALAPPDATA counts only
// when it is an absolute path: an empty or relative value would put the data beside whatever the
// current folder is. Nothing when neither gives a folder: then nothing is read or written (never
// a shared folder such as C:\ProgramData, which other users may create first).
std::optional<std::string> data_dir_from(const std::optional<std::string>& localappdata,
                                         const std::optional<std::string>& known_local_appdata);
// "X:\..." or "X:/..." with an ASCII drive letter, or a UNC path ("\\server\share", "\\?\...").
// "C:", "C:dir", "\dir" (the current drive's root) and "dir" are relative.
bool is_absolute_path_text(std::string_view path);
// Path join as the data folder uses it: no separator added after "\" or "/"; an empty base gives
// `name` alone.
std::string join_path_text(std::string_view base, std::string_view name);
