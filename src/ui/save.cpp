// The one save of the settings window: the autostart Run value through reg.exe, the data folder,
// the settings file, then "reload" for the tray instance; the outcome goes to the status line.
#include "ui/save.h"

#include <vector>

#include "ui/autostart.h"

namespace {

// The Run value follows the toggle; whatever happens here is silent.
void apply_autostart(const SettingsSystem& sys, bool autostart) {
  if (!sys.storage.exe_path || !sys.storage.run_reg) return;
  const std::optional<std::string> exe = sys.storage.exe_path();
  if (!exe) return;
  (void)sys.storage.run_reg(autostart_write_args(autostart, *exe), false);
}

// A window opened on an unreadable config.json reads it now; what it holds, with the user's
// changes on top, becomes the working copy. False (and nothing saved) while it stays unreadable.
bool read_unread_config(SettingsApp& app) {
  if (!app.config_unread_base) return true;
  ConfigLoad loaded = app.sys->storage.load_config();
  if (!loaded.config) {
    app.status = CONFIG_STILL_UNREAD_STATUS + loaded.error;
    app.dirty = true;  // the change the user made is not stored
    return false;
  }
  app.config = apply_user_changes(*loaded.config, *app.config_unread_base, app.config);
  app.config_unread_base.reset();
  return true;
}

}  // namespace

Config apply_user_changes(const Config& stored, const Config& base, const Config& edited) {
  Config out = stored;
  auto take = [&](auto Config::*field) {
    if (edited.*field != base.*field) out.*field = edited.*field;
  };
  take(&Config::api_key);
  take(&Config::api_url);
  take(&Config::model);
  take(&Config::language);
  take(&Config::hotkey);
  take(&Config::sound_feedback);
  take(&Config::show_notifications);
  take(&Config::theme);
  take(&Config::format_punctuation);
  take(&Config::floating_indicator);
  take(&Config::hotkey_mode);
  take(&Config::audio_device);
  take(&Config::restore_clipboard);
  take(&Config::custom_prompt);
  take(&Config::max_recording_secs);
  out.autostart = edited.autostart;
  return out;
}

bool save_config_ok(SettingsApp& app) {
  const SettingsSystem& sys = *app.sys;
  if (!read_unread_config(app)) return false;
  apply_autostart(sys, app.config.autostart);
  if (std::optional<std::string> err = sys.storage.create_data_dir()) {
    app.status = "Erreur : " + *err;
    return false;
  }
  if (std::optional<std::string> err = sys.storage.write_config(app.config)) {
    app.status = "Erreur : " + *err;
    return false;
  }
  (void)sys.storage.send_pipe_command("reload");  // no tray instance is no error
  app.dirty = false;
  app.status = "Modifications enregistrées et activées !";
  return true;
}

void save_config(SettingsApp& app) { (void)save_config_ok(app); }

void save_config_then_report(SettingsApp& app, std::string success_text) {
  if (save_config_ok(app)) app.status = std::move(success_text);
}
