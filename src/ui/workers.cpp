// The model-list fetch and the input-device listing (jobs, ui/job.h), and how a received model
// list joins the offered one.
#include "ui/workers.h"

#include <functional>
#include <utility>
#include <string_view>

#include "core/unicode.h"

void append_new_model_ids(std::vector<std::string>& models, std::vector<std::string> received) {
  // An open-addressing table of positions in `models` (0 = free), at most half full: one flat
  // allocation, where a node-based set costs one per id and its cache misses at 500,000 ids.
  size_t capacity = 16;
  while (capacity < 2 * (models.size() + received.size())) capacity *= 2;
  std::vector<size_t> slots(capacity, 0);
  const std::hash<std::string_view> hash;
  // Finds `id` in the table; when it is not there, records position `index` for it.
  auto seen_or_record = [&](std::string_view id, size_t index) {
    for (size_t at = hash(id) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
      if (slots[at] == 0) {
        slots[at] = index + 1;
        return false;
      }
      if (models[slots[at] - 1] == id) return true;
    }
  };
  const size_t offered = models.size();
  for (size_t i = 0; i < offered; ++i) (void)seen_or_record(models[i], i);  // offered repeats stay
  models.reserve(offered + received.size());
  for (std::string& id : received)
    if (!seen_or_record(id, models.size())) models.push_back(std::move(id));
}

void refresh_models(SettingsApp& app) {
  std::string key(unicode::trim(app.config.api_key));  // list_models takes its normal form
  if (!api_key_present(key)) {
    app.model_list.status = "Renseignez d'abord votre clé API pour charger la liste.";
    return;
  }
  app.model_list.status = "Interrogation de l'API Velis (Norvane)...";
  app.model_list.job.start(*app.sys, [list_models = app.sys->services.list_models, key = std::move(key),
                                      url = app.config.api_url] { return list_models(key, url); });
}

void start_device_list(SettingsApp& app) {
  app.device_list.job.start(*app.sys, [list = app.sys->services.list_input_devices] { return list(); });
}
