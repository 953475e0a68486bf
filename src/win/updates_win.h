// The model list and the update check on the shared HTTP client, and the start-up update notice.
#pragma once
#include <string>

#include "core/updates.h"

// Blocking, about 10 s at most. Does not log.
ModelListOutcome list_models(const std::string& api_key, const std::string& api_url);
// "version.json" of the product web site; blocking, about 4 s at most. Does not log.
UpdateCheckOutcome check_update();
// The same against another manifest address (test tools).
UpdateCheckOutcome check_update_from(const std::string& manifest_url);

// Thread body started once by the start-up notice thread: a newer version shows the "normal"
// notification "Mise à jour disponible" whatever show_notifications says; errors are silent.
void run_update_notice();
