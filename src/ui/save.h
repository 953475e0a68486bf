// The settings window's one save, for the rows that report after it.
#pragma once
#include <string>

#include "ui/settings_app.h"

// The status of a window whose config.json could not be read, then the reason; and of a save
// that found it still unreadable (nothing was saved, the registry included).
inline constexpr const char* CONFIG_UNREAD_STATUS =
    "Erreur : config.json n'a pas pu être lu, les réglages affichés sont ceux par défaut et rien n'y "
    "sera enregistré avant sa lecture : ";
inline constexpr const char* CONFIG_STILL_UNREAD_STATUS =
    "Erreur : config.json n'a toujours pas pu être lu, rien n'a été enregistré : ";

// `stored` with the fields of `edited` that differ from `base` (the record the user started
// from), and with `autostart` of `edited` (the window shows the registry's state, not the file's).
Config apply_user_changes(const Config& stored, const Config& base, const Config& edited);

// The one save: autostart value, data folder, settings file, "reload"; status and dirty flag.
void save_config(SettingsApp& app);
// save_config, telling whether it succeeded (the status then holds the success text).
bool save_config_ok(SettingsApp& app);
// save_config, then `success_text` as the status, but only when the save succeeded: a failed
// save's "Erreur : ..." stays in the status line.
void save_config_then_report(SettingsApp& app, std::string success_text);
