// The history tab's rows: the heading with "Effacer tout l'historique", the filter field, one
// entry's card (time stamp, "Copier", "Supprimer", the text) and the two empty-list boxes; and
// the filter rule. Everything runs on the UI thread, within the frame.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

inline constexpr const char* HISTORY_CLEARED_STATUS = "Historique effacé !";
inline constexpr const char* HISTORY_REMOVED_STATUS = "Entrée supprimée de l'historique.";
inline constexpr const char* HISTORY_COPIED_STATUS = "Texte de la dictée copié dans le presse-papier !";
inline constexpr const char* HISTORY_COPY_FAILED_STATUS = "Erreur : impossible de copier dans le presse-papier.";

// The filter as compared: trimmed, then Unicode lower case.
std::string history_filter_key(std::string_view filter);
// An empty key shows every entry; otherwise the lower-cased text, then the lower-cased time
// stamp, must contain it.
bool history_entry_shown(const HistoryEntry& entry, std::string_view key);

// "HISTORIQUE DES DICTÉES RÉCENTES" and, when the list is not empty, the clear-all button.
void history_heading_row(ui::Row& row, const ThemePalette& p, std::vector<HistoryEntry>& history,
                         std::optional<std::string>& status, const SettingsSystem& sys);
// "Filtrer :", the field, and "Effacer" while the filter is not empty.
void history_filter_row(ui::Row& row, const ThemePalette& p, std::string& filter);

// What one entry's card reads and writes.
struct HistoryEntryContext {
  const HistoryEntry& entry;
  size_t position;  // in the whole list, not among the shown entries
  const ThemePalette& palette;
  const SettingsIcons& icons;
  std::optional<size_t>& delete_request;
  std::optional<std::string>& status;
  const SettingsSystem& sys;
};
// Inside the entry's card: the header row, 6 px, the text wrapped to the card.
void history_entry_card(const HistoryEntryContext& ctx);
// The time stamp, then "Copier" and "Supprimer" at the right edge.
void history_entry_header(ui::Row& row, const HistoryEntryContext& ctx);

// The two boxes, each a whole card.
void history_empty_box(const ThemePalette& p);
void history_no_match_box(const ThemePalette& p);
