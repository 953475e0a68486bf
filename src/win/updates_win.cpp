/*
 * Runs the model list and the update check of core/updates.h over the shared HTTP sender, and
 * turns a newer version into a notification.
 */
#include "win/updates_win.h"

#include "core/endpoints.h"
#include "win/http_win.h"
#include "win/notification_win.h"

ModelListOutcome list_models(const std::string& api_key, const std::string& api_url) {
  return list_models_with(api_key, api_url, http_sender());
}

UpdateCheckOutcome check_update() { return check_update_from(UPDATE_MANIFEST_URL); }

UpdateCheckOutcome check_update_from(const std::string& manifest_url) {
  return check_update_with(manifest_url, http_sender());
}

void run_update_notice() {
  UpdateCheckOutcome r;
  try {
    r = check_update();
  } catch (...) {
    // An exception must not leave a thread body, so a check that throws ends it quietly.
    return;
  }
  if (r.ok && r.info.is_newer)
    notify(UPDATE_NOTICE_TITLE, update_notice_body(r.info.version), NotificationLevel::Normal);
}
