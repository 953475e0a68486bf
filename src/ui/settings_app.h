// The settings window's one state record, grouped by feature, its tabs, and its start. Everything
// here is platform-neutral: the outside world (files, registry tool, pipe, clipboard, threads,
// the native window) is reached only through SettingsSystem (ui/settings_system.h), which the
// Win32 host fills with the real thing and the native tests fill with recorders.
// Runs on the window's UI thread only; the jobs (ui/job.h) answer through their channels.
// The operations live with their features: save.h, workers.h, frame.h, mic_test.h, the rows.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/history.h"
#include "core/updates.h"
#include "ui/icons.h"
#include "ui/job.h"
#include "ui/settings_system.h"
#include "ui/theme.h"  // every row takes the palette beside the app

// ---- Tabs ---------------------------------------------------------------------------------

enum class SettingsTab : uint8_t { General = 0, Hotkey = 1, ApiKey = 2, History = 3, About = 4 };

// Exact, case-sensitive: "key"/"apikey", "hotkey"/"shortcut", "history"/"historique", "about";
// anything else or nothing gives General.
SettingsTab tab_from_argument(const std::optional<std::string>& argument);

// ---- The state of each feature --------------------------------------------------------------

// The in-window capture of a combination, and the listener thread's channel and arming flag.
struct HotkeyCapture {
  bool active = false;  // the window listens
  Receiver<std::string> rx = make_channel<std::string>().second;  // the listener's, once started
  std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
};

struct ApiTestResult {
  bool ok = false;
  std::string text;  // success text or error text
};
// "Tester la connexion": the job while it runs, then the box's result.
struct ConnectionTest {
  Job<ApiTestResult> job;
  std::optional<ApiTestResult> result;
};

// The models offered in the combo, the line under it, and the manual entry's check box.
struct ModelList {
  Job<ModelListOutcome> job;  // a fetch ("Chargement..." while it runs)
  std::vector<std::string> ids;
  std::optional<std::string> status;
  bool manual = false;
};

// "Vérifier maintenant": the job while it runs, then the last outcome.
struct UpdateCheck {
  Job<UpdateCheckOutcome> job;
  std::optional<UpdateCheckOutcome> result;
};

// The input devices offered in the combo.
struct DeviceList {
  Job<std::vector<std::string>> job;
  std::vector<std::string> names;
};

struct MicTest {
  std::unique_ptr<InputStream> stream;  // captures while it exists
  LevelCell level;                      // written by the stream's callback, read by the window
};
// "Tester le microphone": the test while it runs, or the warning of a failed start.
struct MicrophoneTest {
  std::optional<MicTest> test;
  std::optional<std::string> message;
};

// The history tab: the entries as the file held them, and the filter field.
struct HistoryView {
  std::vector<HistoryEntry> entries;
  std::string filter;
};

// ---- The state record ---------------------------------------------------------------------

struct SettingsApp {
  const SettingsSystem* sys = nullptr;

  Config config;  // the working copy
  // While config.json has not been read (it could not be, at opening): the record the window
  // opened with (the defaults, autostart from the registry). Nothing the user did not see or
  // choose may replace what the file holds, so a save first reads the file and puts the user's
  // changes (the fields that differ from this record) on top of it.
  std::optional<Config> config_unread_base;
  bool dirty = false;
  std::optional<std::string> status;
  SettingsTab tab = SettingsTab::General;
  std::optional<std::string> applied_theme;
  std::optional<SettingsIcons> icons;
  bool show_api_key = false;

  HotkeyCapture hotkey_capture;
  ConnectionTest connection_test;
  ModelList model_list;
  UpdateCheck update_check;
  DeviceList device_list;
  MicrophoneTest microphone;
  HistoryView history_view;
};

// Everything before the first frame: theme visuals, working copy with the registry's autostart,
// the capture listener, the first device listing, the history, a first model list with a key.
// The fonts are the host's (they depend on the monitor's DPI).
SettingsApp create_settings_app(const SettingsSystem& sys, SettingsTab tab);
