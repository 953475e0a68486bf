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
#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

inline constexpr const char* HISTORY_CLEARED_STATUS = "Historique effacé !";
inline constexpr const char* HISTORY_REMOVED_STATUS = "Entrée supprimée de l'historique.";
inline constexpr const char* HISTORY_COPIED_STATUS = "Texte de la dictée copié dans le presse-papier !";
inline constexpr const char* HISTORY_COPY_FAILED_STATUS = "Erreur : impossible de copier dans le presse-papier.";
// Followed by the system's reason: the file was left as it was.
inline constexpr const char* HISTORY_CLEAR_FAILED_STATUS = "Erreur : l'historique n'a pas été effacé : ";
inline constexpr const char* HISTORY_REMOVE_FAILED_STATUS = "Erreur : l'entrée n'a pas été supprimée de l'historique : ";

// "Effacer tout l'historique": the list empties once the file is gone; otherwise it stays as the
// file still holds it and the status tells why.
void clear_history_action(std::vector<HistoryEntry>& history, std::optional<std::string>& status,
                          const SettingsSystem& sys);
// "Supprimer" of the entry at `position` of `history`: the list becomes what the file holds
// afterwards (the same list when the file could not be read); a change that did not reach the
// file gives its error status.
void remove_history_action(std::vector<HistoryEntry>& history, size_t position, std::optional<std::string>& status,
                           const SettingsSystem& sys);

// The filter as compared: trimmed, then Unicode lower case.
std::string history_filter_key(std::string_view filter);
// An empty key shows every entry; otherwise the lower-cased text, then the lower-cased time
// stamp, must contain it.
bool history_entry_shown(const HistoryEntry& entry, std::string_view key);

// "HISTORIQUE DES DICTÉES RÉCENTES" and, when the list is not empty, the clear-all button.
void history_heading_row(const DrawContext& ctx);
// "Filtrer :", the field, and "Effacer" while the filter is not empty.
void history_filter_row(const DrawContext& ctx);

// Inside the card of the entry at `position` of the whole list (not among the shown entries):
// the header row, 6 px, the text wrapped to the card. "Supprimer" sets `delete_request`.
void history_entry_card(const DrawContext& ctx, size_t position, std::optional<size_t>& delete_request);
// The time stamp, then "Copier" and "Supprimer" at the right edge.
void history_entry_header(const DrawContext& ctx, size_t position, std::optional<size_t>& delete_request);

// The two boxes, each a whole card.
void history_empty_box(const DrawContext& ctx);
void history_no_match_box(const DrawContext& ctx);
