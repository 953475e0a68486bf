// The model list's and the device list's jobs, and the merge of a received model list.
#pragma once
#include <string>
#include <vector>

#include "ui/settings_app.h"

// Model list: starts a fetch (or says why none starts). Device list: starts a listing job.
void refresh_models(SettingsApp& app);
void start_device_list(SettingsApp& app);

// A received model list joins the offered one: each id, in the order received, is appended
// unless an equal text (exact, case-sensitive) is already there, earlier appends included. The
// ids already offered keep their order. Linear in both lists: a service may answer with 100,000
// ids, and this runs inside one frame.
void append_new_model_ids(std::vector<std::string>& models, std::vector<std::string> received);
