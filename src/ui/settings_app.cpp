// The settings window's start: the tab argument, the working copy with the registry's autostart,
// the capture listener, the first device listing, the history and a first model list.
#include <utility>

#include "core/unicode.h"
#include "ui/autostart.h"
#include "ui/save.h"
#include "ui/settings_app.h"
#include "ui/workers.h"

// Builds the state the window starts with. The settings are loaded before the steps that read
// them: the provisional device list, the applied theme and the first model fetch. Slow work is
// handed to workers, so the record is returned without waiting for their results.
SettingsTab tab_from_argument(const std::optional<std::string>& argument) {
  if (!argument) return SettingsTab::General;
  const std::string& a = *argument;
  if (a == "key" || a == "apikey") return SettingsTab::ApiKey;
  if (a == "hotkey" || a == "shortcut") return SettingsTab::Hotkey;
  if (a == "history" || a == "historique") return SettingsTab::History;
  if (a == "about") return SettingsTab::About;
  return SettingsTab::General;
}

SettingsApp create_settings_app(const SettingsSystem& sys, SettingsTab tab) {
  // One read: a held file is retried for a second, and twice would make the window wait twice.
  ConfigLoad loaded = sys.storage.load_config();
  SettingsApp app;
  app.sys = &sys;
  app.config = loaded.config ? std::move(*loaded.config) : default_config();
  apply_theme_visuals(app.config.theme);
  app.config.autostart = query_autostart(sys);
  if (!loaded.config) {
    app.config_unread_base = app.config;
    app.status = CONFIG_UNREAD_STATUS + loaded.error;
  }

  auto [capture_tx, capture_rx] = make_channel<std::string>();
  app.hotkey_capture.rx = std::move(capture_rx);
  app.hotkey_capture.armed->store(false);
  sys.services.start_capture_listener(std::move(capture_tx), app.hotkey_capture.armed);

  app.model_list.ids = {"whisper-large-v3"};
  if (!unicode::trim(app.config.audio_device).empty()) app.device_list.names = {app.config.audio_device};
  start_device_list(app);

  app.history_view.entries = sys.storage.load_history();
  app.applied_theme = app.config.theme;
  app.tab = tab;
  if (api_key_present(app.config.api_key)) refresh_models(app);
  return app;
}
