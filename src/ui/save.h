// The settings window's one save, for the rows that report after it.
#pragma once
#include <string>

#include "ui/settings_app.h"

// save_config, telling whether it succeeded (the status then holds the success text).
bool save_config_ok(SettingsApp& app);
// save_config, then `success_text` as the status, but only when the save succeeded: a failed
// save's "Erreur : ..." stays in the status line.
void save_config_then_report(SettingsApp& app, std::string success_text);
