// The model-list fetch and the input-device listing: started from the UI thread, run on threads
// of their own that nobody joins, answering through one channel each.
#include "ui/workers.h"

#include "core/unicode.h"

void run_model_list_fetch(const SettingsSystem& sys, const Sender<ModelListOutcome>& tx, const std::string& key,
                          const std::string& api_url) {
  tx.send(sys.list_models(key, api_url));
  if (sys.wake) sys.wake();
}

void run_device_list(const SettingsSystem& sys, const Sender<std::vector<std::string>>& tx) {
  tx.send(sys.list_input_devices());
  if (sys.wake) sys.wake();
}

void refresh_models(SettingsApp& app) {
  const std::string key(unicode::trim(app.config.api_key));  // "API=" is list_models' business
  if (key.empty()) {
    app.models_status = "Renseignez d'abord votre clé API pour charger la liste.";
    return;
  }
  app.models_loading = true;
  app.models_status = "Interrogation de l'API Velis (Norvane)...";
  auto [tx, rx] = make_channel<ModelListOutcome>();
  app.models_rx = std::move(rx);  // a fetch still running now answers into a closed channel
  const SettingsSystem* sys = app.sys;
  sys->spawn([sys, tx = std::move(tx), key, url = app.config.api_url] { run_model_list_fetch(*sys, tx, key, url); });
}

void start_device_list(SettingsApp& app) {
  auto [tx, rx] = make_channel<std::vector<std::string>>();
  app.devices_rx = std::move(rx);
  const SettingsSystem* sys = app.sys;
  sys->spawn([sys, tx = std::move(tx)] { run_device_list(*sys, tx); });
}
