// The history tab's rows and its filter rule.
#include "ui/history_rows.h"

#include "core/unicode.h"
#include "ui/page.h"
#include "ui/styles.h"

std::string history_filter_key(std::string_view filter) { return unicode::to_lower(unicode::trim(filter)); }

bool history_entry_shown(const HistoryEntry& entry, std::string_view key) {
  if (key.empty()) return true;
  return unicode::to_lower(entry.text).find(key) != std::string::npos ||
         unicode::to_lower(entry.timestamp).find(key) != std::string::npos;
}

void clear_history_action(std::vector<HistoryEntry>& history, std::optional<std::string>& status,
                          const SettingsSystem& sys) {
  if (std::optional<std::string> error = sys.storage.clear_history()) {
    status = HISTORY_CLEAR_FAILED_STATUS + *error;
    return;
  }
  history.clear();
  status = HISTORY_CLEARED_STATUS;
}

void remove_history_action(std::vector<HistoryEntry>& history, size_t position, std::optional<std::string>& status,
                           const SettingsSystem& sys) {
  HistoryChange change = sys.storage.remove_history_entry(history, position);
  if (change.list) history = std::move(*change.list);
  status = change.error ? HISTORY_REMOVE_FAILED_STATUS + *change.error : std::string(HISTORY_REMOVED_STATUS);
}

namespace {

// Every button of the tab: neutral fill, 1 px border, text not strong, size 11.5.
ui::ButtonStyle tab_button(const ThemePalette& p, const char* id, const char* text, uint32_t text_slot) {
  ui::ButtonStyle b = ui::neutral_button(p, id, text, 11.5f);
  b.text.color = p[text_slot];
  return b;
}

}  // namespace

void history_heading_row(ui::Row& row, const ThemePalette& p, std::vector<HistoryEntry>& history,
                         std::optional<std::string>& status, const SettingsSystem& sys) {
  section_heading(row, p[12], "HISTORIQUE DES DICTÉES RÉCENTES");
  if (history.empty()) return;
  row.add_right(ui::button(tab_button(p, "history_clear", "Effacer tout l'historique", 10),
                           [&] { clear_history_action(history, status, sys); }));
}

void history_filter_row(ui::Row& row, const ThemePalette& p, std::string& filter) {
  row.add(ui::label({"Filtrer :", 12.0f, false, p[12]}));
  ui::FieldStyle field;
  field.id = "history_filter";
  field.width = -90;  // what the row has left after the label, minus 90 px
  field.hint = "Rechercher un mot dans vos dictées...";
  row.add(ui::text_field(field, filter, [] {}));
  if (!filter.empty())
    row.add(ui::button(tab_button(p, "history_filter_reset", "Effacer", 11), [&filter] { filter.clear(); }));
}

void history_entry_header(ui::Row& row, const HistoryEntryContext& ctx) {
  const ThemePalette& p = ctx.palette;
  row.add(ui::label({"• " + ctx.entry.timestamp, 11.5f, true, p[12]}));
  row.add_right(ui::button(tab_button(p, "history_delete", "Supprimer", 10),
                           [&ctx] { ctx.delete_request = ctx.position; }));
  row.add_right(ui::gap(6));
  ui::ButtonStyle copy = tab_button(p, "history_copy", "Copier", 11);
  copy.icon = ctx.icons.ui_check;
  copy.icon_width = 12;
  row.add_right(ui::button(copy, [&ctx] {
    // An empty text (a file edited by hand) never reaches the clipboard.
    const bool ok = !ctx.entry.text.empty() && ctx.sys.desktop.set_clipboard_text(ctx.entry.text);
    ctx.status = ok ? HISTORY_COPIED_STATUS : HISTORY_COPY_FAILED_STATUS;
  }));
}

void history_entry_card(const HistoryEntryContext& ctx) {
  {
    ui::Row row;
    history_entry_header(row, ctx);
    row.end();
  }
  ui::vgap(6);
  ui::line(ui::label({ctx.entry.text, 13.0f, false, ctx.palette[11]}, true));
}

void history_empty_box(const ThemePalette& p) {
  ui::begin_frame(card_frame(p));
  ui::line(ui::column({ui::gap(20), ui::label({"Aucune dictée enregistrée", 14.0f, true, p[11]}), ui::gap(4),
                       ui::label({"Vos " + std::to_string(HISTORY_MAX_ENTRIES) +
                                      " dernières dictées vocales apparaîtront ici automatiquement avec un bouton "
                                      "pour les recopier.",
                                  12.0f, false, p[12]},
                                 true),
                       ui::gap(20)},
                      true));
  ui::end_frame();
}

void history_no_match_box(const ThemePalette& p) {
  ui::begin_frame(card_frame(p));
  ui::line(ui::column({ui::gap(12), ui::label({"Aucune dictée ne correspond à votre recherche.", 12.5f, false, p[12]}),
                       ui::gap(12)},
                      true));
  ui::end_frame();
}
