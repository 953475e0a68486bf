// Bodies of the settings window's worker threads. Each sends its one message, then wakes the
// window so that the next frame shows it; a closed receiving end drops the message silently.
#pragma once
#include <string>
#include <vector>

#include "ui/settings_app.h"

void run_model_list_fetch(const SettingsSystem& sys, const Sender<ModelListOutcome>& tx, const std::string& key,
                          const std::string& api_url);
void run_device_list(const SettingsSystem& sys, const Sender<std::vector<std::string>>& tx);
