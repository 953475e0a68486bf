// The settings window's outside world, in four records: storage (files and tools), desktop
// (clipboard, launcher), services (blocking calls, audio, threads) and the native window, each
// operation one std::function. The Win32 host fills it with
// the real thing (settings_system_win.cpp and the window), the native tests with recorders.
#pragma once
#include <atomic>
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

using TextureId = void*;  // ImTextureID

// What the file holds after a removal from the history. `list`: the entries afterwards, or
// nothing when the file could not be read; `error`: why the change did not reach the file.
struct HistoryChange {
  std::optional<std::vector<HistoryEntry>> list;
  std::optional<std::string> error;
};

// Files and tools: the settings file, the registry tool, the data folder, the tray's pipe, the
// history file and the log file (save_config, query_autostart, create_settings_app, the rows).
struct SettingsStorage {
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
  // Removes the entry shown at `position` of `shown`.
  std::function<HistoryChange(const std::vector<HistoryEntry>& shown, size_t position)> remove_history_entry;
  // Deletes the file: nothing when it is gone (or was not there), else why it is still there.
  std::function<std::optional<std::string>()> clear_history;

  // Log file of the about tab.
  std::function<std::string()> log_file_path;
  std::function<bool(const std::string& path)> file_exists;
  std::function<void(std::string_view level, std::string_view message)> write_log;
};

// Clipboard and the URL/file launcher (failures of the launcher are ignored by callers).
struct SettingsDesktop {
  std::function<bool(const std::string& text)> set_clipboard_text;
  std::function<std::optional<std::string>()> get_clipboard_text;
  std::function<void(const std::string& url_or_path)> open_with_default_app;
};

// Blocking services (called by jobs, on their threads only), the audio library, and threads.
struct SettingsServices {
  std::function<ModelListOutcome(const std::string& key, const std::string& api_url)> list_models;
  std::function<UpdateCheckOutcome()> check_update;
  std::function<std::vector<std::string>()> list_input_devices;
  AudioBackend* audio = nullptr;  // the microphone test's devices and streams

  // Starts `body` on a new thread of its own that nobody joins; a thread that cannot start is a
  // fatal error. Tests may queue the bodies and run them when they choose.
  std::function<void(std::function<void()> body)> spawn;
  // The capture listener thread (hooks), started once by create_settings_app.
  std::function<void(Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed)> start_capture_listener;
};

// The native window.
struct SettingsWindowOps {
  // A repaint now (0) or after `ms`; the close command (after this frame); a wake from another
  // thread (a job after its send), so its result shows at once.
  std::function<void(int ms)> request_repaint;
  std::function<void()> close_window;
  std::function<void()> wake;
  // Textures: register an RGBA image (premultiplied) under a name, linear, clamp, no mipmaps.
  std::function<TextureId(const std::string& name, const RgbaImage& image)> load_texture;
  // Ends the process with a message (embedded data that does not decode, a thread that cannot start).
  std::function<void(const std::string& message)> fatal;
};

struct SettingsSystem {
  SettingsStorage storage;
  SettingsDesktop desktop;
  SettingsServices services;
  SettingsWindowOps window;
};
