// The settings window's one state record, its tabs, palette and icons, and the operations that
// change it. Everything here is platform-neutral: the outside world (files, registry tool, pipe,
// clipboard, threads, the native window) is reached only through SettingsSystem, which the Win32
// host fills with the real thing and the native tests fill with recorders.
// Runs on the window's UI thread only; workers talk back through the channels.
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

// ---- Tabs ---------------------------------------------------------------------------------

enum class SettingsTab : uint8_t { General = 0, Hotkey = 1, ApiKey = 2, History = 3, About = 4 };

// Exact, case-sensitive: "key"/"apikey", "hotkey"/"shortcut", "history"/"historique", "about";
// anything else or nothing gives General.
SettingsTab tab_from_argument(const std::optional<std::string>& argument);

// ---- Theme --------------------------------------------------------------------------------

// Only the five bytes "light" count as light; anything else (empty, "Light", "blue") is dark.
bool theme_is_light(std::string_view theme);

// Every colour the window draws with, named by what it is used for, as 0xRRGGBB, all opaque.
// Built from the theme's table in theme.cpp.
struct ThemePalette {
  bool dark = true;
  uint32_t page = 0;                // the central panel (the page) behind the cards
  uint32_t header_fill = 0;         // the header bar
  uint32_t status_bar_fill = 0;     // the status bar
  uint32_t card = 0;                // cards, history entries and the history's empty-list boxes
  uint32_t border = 0;              // 1-px borders: both bars, cards, the tab strip, neutral buttons
  uint32_t divider = 0;             // the lines between the rows of a card
  uint32_t accent = 0;              // selected tab and choices, accent buttons, the key caps' border
  uint32_t accent_border = 0;       // border of accent buttons and of the capture button
  uint32_t success = 0;             // success texts, the save button, a low microphone level
  uint32_t success_border = 0;      // border of the save button
  uint32_t error = 0;               // error texts, the running mic test, the capture banner, a high level
  uint32_t text = 0;                // normal text: titles, labels, neutral buttons' text
  uint32_t muted_text = 0;          // descriptions, section headings, hints, time stamps
  uint32_t neutral_fill = 0;        // fill of neutral buttons and unselected choices
  uint32_t inset_fill = 0;          // the tab strip and the microphone level bar's background
  uint32_t tab_text = 0;            // text of the unselected tab buttons
  uint32_t badge_fill = 0;          // the service badge of the header
  uint32_t badge_border = 0;        // its border
  uint32_t badge_text = 0;          // its text
  uint32_t key_cap_fill = 0;        // the key caps of the active hotkey
  uint32_t success_box_fill = 0;    // the connection test's result box, success
  uint32_t success_box_border = 0;  // its border
  uint32_t success_box_text = 0;    // its text
  uint32_t error_box_fill = 0;      // the connection test's result box, error
  uint32_t error_box_border = 0;    // its border
  uint32_t error_box_text = 0;      // its text
  uint32_t unsaved_text = 0;        // the status bar's unsaved-edits line
  // Control edges that must stand out at least 3:1 (relative luminance) against what they are
  // drawn on.
  uint32_t switch_edge = 0;             // 1-px edge of every check box, on the card fill
  uint32_t scrollbar_grab = 0;          // the scroll bar's grab, on its track and the page
  uint32_t scrollbar_grab_hovered = 0;  // the same under the pointer (held: the accent)
};
// The microphone level bar between the success and the error levels, in both themes.
inline constexpr uint32_t LEVEL_AMBER = 0xe6a51e;
ThemePalette theme_palette(std::string_view theme);

// The toolkit style of the theme, installed in the current ImGui context (lengths times the
// toolkit's DPI scale).
void apply_theme_visuals(std::string_view theme);

// ---- Icons --------------------------------------------------------------------------------

using TextureId = void*;  // ImTextureID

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

// ---- The outside world --------------------------------------------------------------------

struct SettingsSystem {
  // Settings, registry tool, pipe (save_config, query_autostart, create_settings_app).
  // The record, or nothing (with the reason) when config.json exists but could not be read
  // after the retry; a missing or invalid file gives the defaults.
  std::function<ConfigLoad()> load_config;
  // The running executable's full path as text (invalid UTF-16 replaced by U+FFFD); nothing when
  // it cannot be determined.
  std::function<std::optional<std::string>()> exe_path;
  // Runs the system's reg.exe with these arguments (each quoted by the platform's rules), waits;
  // the exit code, or nothing when it could not be started.
  std::function<std::optional<int>(const std::vector<std::string>& args, bool capture_output)> run_reg;
  // Creates the data folder with its parents: nothing on success, else "<message> (os error N)".
  std::function<std::optional<std::string>()> create_data_dir;
  // write_config_file into the data folder: nothing on success, else "<message> (os error N)".
  std::function<std::optional<std::string>(const Config&)> write_config;
  std::function<bool(std::string_view command)> send_pipe_command;

  // History file (the per-user mutex and removal by content live behind these).
  std::function<std::vector<HistoryEntry>()> load_history;
  // Removes the entry shown at `position` of `shown`. `list`: what the file holds afterwards, or
  // nothing when it could not be read; `error`: why the change did not reach the file.
  struct HistoryChange {
    std::optional<std::vector<HistoryEntry>> list;
    std::optional<std::string> error;
  };
  std::function<HistoryChange(const std::vector<HistoryEntry>& shown, size_t position)> remove_history_entry;
  // Deletes the file: nothing when it is gone (or was not there), else why it is still there.
  std::function<std::optional<std::string>()> clear_history;

  // Clipboard and the URL/file launcher (failures of the launcher are ignored by callers).
  std::function<bool(const std::string& text)> set_clipboard_text;
  std::function<std::optional<std::string>()> get_clipboard_text;
  std::function<void(const std::string& url_or_path)> open_with_default_app;

  // Log file of the about tab.
  std::function<std::string()> log_file_path;
  std::function<bool(const std::string& path)> file_exists;
  std::function<void(std::string_view level, std::string_view message)> write_log;

  // Blocking services, called on worker threads only.
  std::function<ModelListOutcome(const std::string& key, const std::string& api_url)> list_models;
  std::function<UpdateCheckOutcome()> check_update;
  std::function<std::vector<std::string>()> list_input_devices;
  AudioBackend* audio = nullptr;  // the microphone test's devices and streams

  // Starts `body` on a new thread of its own that nobody joins; a thread that cannot start is a
  // fatal error. Tests may queue the bodies and run them when they choose.
  std::function<void(std::function<void()> body)> spawn;
  // The capture listener thread (hooks), started once by create_settings_app.
  std::function<void(Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed)> start_capture_listener;

  // The native window: a repaint now (0) or after `ms`; the close command (after this frame);
  // a wake from another thread (a worker after its send), so its result shows at once.
  std::function<void(int ms)> request_repaint;
  std::function<void()> close_window;
  std::function<void()> wake;
  // Textures: register an RGBA image (premultiplied) under a name, linear, clamp, no mipmaps.
  std::function<TextureId(const std::string& name, const RgbaImage& image)> load_texture;
  // Ends the process with a message (embedded data that does not decode, a thread that cannot start).
  std::function<void(const std::string& message)> fatal;
};

// ---- The state record ---------------------------------------------------------------------

struct SettingsApp {
  const SettingsSystem* sys = nullptr;

  std::optional<SettingsIcons> icons;
  std::optional<ApiTestResult> api_test_result;
  Receiver<std::string> hotkey_capture_rx = make_channel<std::string>().second;  // the listener's, once started
  std::optional<Receiver<ApiTestResult>> api_test_rx;
  std::optional<Receiver<ModelListOutcome>> models_rx;
  std::optional<Receiver<std::vector<std::string>>> devices_rx;
  std::optional<MicTest> mic_test;
  std::optional<Receiver<UpdateCheckOutcome>> update_rx;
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
  bool api_test_running = false;
  bool models_loading = false;
  bool manual_model = false;
  bool update_checking = false;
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

// Model list: starts a fetch (or says why none starts). Device list: starts a listing worker.
void refresh_models(SettingsApp& app);
void start_device_list(SettingsApp& app);
