// Bodies of the settings window's worker threads. Each sends its one message, then wakes the
// window so that the next frame shows it; a closed receiving end drops the message silently.
#pragma once
#include <string>
#include <vector>

#include "ui/settings_app.h"

void run_model_list_fetch(const SettingsSystem& sys, const Sender<ModelListOutcome>& tx, const std::string& key,
                          const std::string& api_url);
void run_device_list(const SettingsSystem& sys, const Sender<std::vector<std::string>>& tx);

// A received model list joins the offered one: each id, in the order received, is appended
// unless an equal text (exact, case-sensitive) is already there, earlier appends included. The
// ids already offered keep their order. Linear in both lists: a service may answer with 100,000
// ids, and this runs inside one frame.
void append_new_model_ids(std::vector<std::string>& models, std::vector<std::string> received);
