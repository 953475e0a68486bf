// The settings window's one state record, its tabs, palette and icons, and the operations that
// change it. Everything here is platform-neutral: the outside world (files, registry tool, pipe,
// clipboard, threads, the native window) is reached only through SettingsSystem, which the Win32
// host fills with the real thing and the native tests fill with recorders.
// Runs on the window's UI thread only; the jobs (ui/job.h) answer through their channels.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/history.h"
#include "core/icons.h"
#include "core/updates.h"
#include "ui/job.h"
#include "ui/settings_system.h"

// ---- Tabs ---------------------------------------------------------------------------------

enum class SettingsTab : uint8_t { General = 0, Hotkey = 1, ApiKey = 2, History = 3, About = 4 };

// Exact, case-sensitive: "key"/"apikey", "hotkey"/"shortcut", "history"/"historique", "about";
// anything else or nothing gives General.
SettingsTab tab_from_argument(const std::optional<std::string>& argument);

// ---- Theme --------------------------------------------------------------------------------

// Only the five bytes "light" count as light; anything else (empty, "Light", "blue") is dark.
bool theme_is_light(std::string_view theme);

// Numbered colour slots 0..29 as 0xRRGGBB (14, 27 and 28 name no colour and hold 0), all opaque.
struct ThemePalette {
  std::array<uint32_t, 30> slots{};
  bool dark = true;
  // Named colours besides the slots, for control edges that must stand out at least 3:1
  // (relative luminance) against what they are drawn on.
  uint32_t switch_edge = 0;             // 1-px edge of every check box, on the card fill (slot 3)
  uint32_t scrollbar_grab = 0;          // the scroll bar's grab, on its track and the page (slot 0)
  uint32_t scrollbar_grab_hovered = 0;  // the same under the pointer (held: the accent, slot 6)
  uint32_t operator[](size_t slot) const { return slots[slot]; }
};
ThemePalette theme_palette(std::string_view theme);

// The toolkit style of the theme, installed in the current ImGui context (lengths times the
// toolkit's DPI scale).
void apply_theme_visuals(std::string_view theme);

// ---- Icons --------------------------------------------------------------------------------

// The fourteen textures, in this order (names as registered).
struct SettingsIcons {
  TextureId tab_key = nullptr;       // "tab_key" 48x48
  TextureId tab_keyboard = nullptr;  // "tab_keyboard" 48x48
  TextureId tab_general = nullptr;   // "tab_general" 48x48
  TextureId tab_about = nullptr;     // "tab_about" 48x48
  TextureId ui_check = nullptr;      // 32x32 from here on
  TextureId ui_sound = nullptr;
  TextureId ui_bell = nullptr;
  TextureId ui_rocket = nullptr;
  TextureId ui_link = nullptr;
  TextureId ui_globe = nullptr;
  TextureId ui_mic = nullptr;
  TextureId ui_toggle = nullptr;
  TextureId ui_moon = nullptr;
  TextureId ui_sun = nullptr;
};
inline constexpr std::array<const char*, 14> SETTINGS_ICON_NAMES = {
    "tab_key", "tab_keyboard", "tab_general", "tab_about", "ui_check", "ui_sound", "ui_bell",
    "ui_rocket", "ui_link", "ui_globe", "ui_mic", "ui_toggle", "ui_moon", "ui_sun"};

// RgbaImage (core/icons.h): width, height, RGBA row by row.
// The embedded PNG as straight RGBA (the window icon); nothing when it does not decode.
std::optional<RgbaImage> decode_png_straight(std::string_view png_bytes);
// The same, premultiplied by alpha with rounding ((t + t / 256) / 256, t = c * a + 128): the
// textures' form.
std::optional<RgbaImage> decode_png_image(std::string_view png_bytes);

// ---- Messages of the workers ----------------------------------------------------------------

struct ApiTestResult {
  bool ok = false;
  std::string text;  // success text or error text
};

// ---- The microphone test ------------------------------------------------------------------

struct MicTest {
  std::unique_ptr<InputStream> stream;  // captures while it exists
  LevelCell level;                      // written by the stream's callback, read by the window
};

// ---- The state record ---------------------------------------------------------------------

// The background jobs, one record each (the job runs while its result is awaited).
struct ConnectionTest {
  Job<ApiTestResult> job;
};
struct ModelList {
  Job<ModelListOutcome> job;
};
struct DeviceList {
  Job<std::vector<std::string>> job;
};
struct UpdateCheck {
  Job<UpdateCheckOutcome> job;
};

struct SettingsApp {
  const SettingsSystem* sys = nullptr;

  ConnectionTest connection_test;
  ModelList model_list;
  DeviceList device_list;
  UpdateCheck update_check;

  std::optional<SettingsIcons> icons;
  std::optional<ApiTestResult> api_test_result;
  Receiver<std::string> hotkey_capture_rx = make_channel<std::string>().second;  // the listener's, once started
  std::optional<MicTest> mic_test;
  Config config;
  std::vector<std::string> models;
  std::vector<std::string> devices;
  std::vector<HistoryEntry> history;
  std::string history_filter;
  std::optional<std::string> applied_theme;
  std::optional<std::string> models_status;
  std::optional<std::string> mic_test_message;
  std::optional<std::string> status;
  std::optional<UpdateCheckOutcome> update_result;
  // While config.json has not been read (it could not be, at opening): the record the window
  // opened with (the defaults, autostart from the registry). Nothing the user did not see or
  // choose may replace what the file holds, so a save first reads the file and puts the user's
  // changes (the fields that differ from this record) on top of it.
  std::optional<Config> config_unread_base;
  std::shared_ptr<std::atomic<bool>> capture_armed = std::make_shared<std::atomic<bool>>(false);
  bool dirty = false;
  bool manual_model = false;
  bool capturing_hotkey = false;
  bool show_api_key = false;
  SettingsTab tab = SettingsTab::General;
};

// Everything before the first frame: theme visuals, working copy with the registry's autostart,
// the capture listener, the first device listing, the history, a first model list with a key.
// The fonts are the host's (they depend on the monitor's DPI).
SettingsApp create_settings_app(const SettingsSystem& sys, SettingsTab tab);

// One frame, between the toolkit's NewFrame and Render.
void settings_update(SettingsApp& app);

// The one save: autostart value, data folder, settings file, "reload"; status and dirty flag.
void save_config(SettingsApp& app);

// Model list: starts a fetch (or says why none starts). Device list: starts a listing job.
void refresh_models(SettingsApp& app);
void start_device_list(SettingsApp& app);
