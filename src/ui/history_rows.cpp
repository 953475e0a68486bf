// The history tab's rows and its filter rule.
#include "ui/history_rows.h"

#include "core/unicode.h"
#include "ui/page.h"
#include "ui/styles.h"
#include "ui/text_styles.h"

// A filter of spaces only gives an empty key, which shows every entry; "  Réunion " gives
// "réunion".
std::string history_filter_key(std::string_view filter) { return unicode::to_lower(unicode::trim(filter)); }

// Only the entry's side is lowered here, so `key` must come from history_filter_key: a key with a
// capital would match nothing.
bool history_entry_shown(const HistoryEntry& entry, std::string_view key) {
  if (key.empty()) return true;
  return unicode::to_lower(entry.text).find(key) != std::string::npos ||
         unicode::to_lower(entry.timestamp).find(key) != std::string::npos;
}

// Storage goes first and the list in memory is cleared only on success, so a failure leaves both
// the entries and the screen as they were.
void clear_history_action(std::vector<HistoryEntry>& history, std::optional<std::string>& status,
                          const SettingsSystem& sys) {
  if (std::optional<std::string> error = sys.storage.clear_history()) {
    status = HISTORY_CLEAR_FAILED_STATUS + *error;
    return;
  }
  history.clear();
  status = HISTORY_CLEARED_STATUS;
}

// The returned list and error are handled separately: a failed removal can still bring a fresh
// list. Assigning it invalidates references into `history`, so no row may still be holding an
// entry when this runs.
void remove_history_action(std::vector<HistoryEntry>& history, size_t position, std::optional<std::string>& status,
                           const SettingsSystem& sys) {
  HistoryChange change = sys.storage.remove_history_entry(history, position);
  if (change.list) history = std::move(*change.list);
  status = change.error ? HISTORY_REMOVE_FAILED_STATUS + *change.error : std::string(HISTORY_REMOVED_STATUS);
}

namespace {

// Every button of the tab: neutral fill, 1 px border, text not strong, size 11.5.
ui::ButtonStyle tab_button(const ThemePalette& p, const char* id, const char* text, uint32_t text_color) {
  ui::ButtonStyle b = ui::neutral_button(p, id, text, ui::CAPTION_SIZE);
  b.text.color = text_color;
  return b;
}

}  // namespace

void history_heading_row(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  section_heading(row, p.muted_text, "HISTORIQUE DES DICTÉES RÉCENTES");
  // With no entries there is nothing to clear, so the button is left out.
  if (!app.history_view.entries.empty())
    row.add_right(ui::button(tab_button(p, "history_clear", "Effacer tout l'historique", p.error),
                             [&app] { clear_history_action(app.history_view.entries, app.status, *app.sys); }));
  row.end();
}

void history_filter_row(const DrawContext& ctx) {
  // A reference to the stored filter, so typing and the reset button change the same string that
  // later frames read.
  std::string& filter = ctx.app.history_view.filter;
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::label({"Filtrer :", ui::CONTROL_SIZE, false, p.muted_text}));
  ui::FieldStyle field;
  field.id = "history_filter";
  field.width = -90;  // what the row has left after the label, minus 90 px
  field.hint = "Rechercher un mot dans vos dictées...";
  // The edit callback is empty because the filter is view state with nothing to save.
  row.add(ui::text_field(field, filter, [] {}));
  // Tests the raw text, not the trimmed key: a filter of spaces hides no entry but can still be
  // reset.
  if (!filter.empty())
    row.add(ui::button(tab_button(p, "history_filter_reset", "Effacer", p.text), [&filter] { filter.clear(); }));
  row.end();
}

// `position` indexes the list unchecked, so it must be below its size.
void history_entry_header(const DrawContext& ctx, size_t position, std::optional<size_t>& delete_request) {
  SettingsApp& app = ctx.app;
  const HistoryEntry& entry = app.history_view.entries[position];
  const ThemePalette& p = ctx.palette;
  ui::Row row;
  row.add(ui::label({"• " + entry.timestamp, ui::CAPTION_SIZE, true, p.muted_text}));
  // The click only records the position. Removing here would pull the entry from under the copy
  // handler and history_entry_card, which reads the text after this header. Right-hand items are
  // added from the edge inwards, so "Supprimer" ends up to the right of "Copier".
  row.add_right(ui::button(tab_button(p, "history_delete", "Supprimer", p.error),
                           [&delete_request, position] { delete_request = position; }));
  row.add_right(ui::gap(6));
  ui::ButtonStyle copy = tab_button(p, "history_copy", "Copier", p.text);
  copy.icon = ctx.icons.ui_check;
  copy.icon_width = 12;
  row.add_right(ui::button(copy, [&app, &entry] {
    // An empty text (a file edited by hand) never reaches the clipboard.
    const bool ok = !entry.text.empty() && app.sys->desktop.set_clipboard_text(entry.text);
    app.status = ok ? HISTORY_COPIED_STATUS : HISTORY_COPY_FAILED_STATUS;
  }));
  row.end();
}

// Reads the entry again by position after the header is drawn, which relies on the header leaving
// the list unchanged.
void history_entry_card(const DrawContext& ctx, size_t position, std::optional<size_t>& delete_request) {
  history_entry_header(ctx, position, delete_request);
  ui::vgap(6);
  ui::line(ui::label({ctx.app.history_view.entries[position].text, ui::SUBTITLE_SIZE, false, ctx.palette.text}, true));
}

// The number in the text comes from HISTORY_MAX_ENTRIES, so it follows the storage limit when that
// changes.
void history_empty_box(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  ui::begin_frame(card_frame(p));
  ui::line(
      ui::column({ui::gap(20), ui::label({"Aucune dictée enregistrée", ui::CARD_TITLE_SIZE, true, p.text}), ui::gap(4),
                  ui::label({"Vos " + std::to_string(HISTORY_MAX_ENTRIES) +
                                 " dernières dictées vocales apparaîtront ici automatiquement avec un bouton "
                                 "pour les recopier.",
                             ui::CONTROL_SIZE, false, p.muted_text},
                            true),
                  ui::gap(20)},
                 true));
  ui::end_frame();
}

// Worded for a list that has entries but none matching the filter, where history_empty_box would
// wrongly say that nothing is recorded.
void history_no_match_box(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  ui::begin_frame(card_frame(p));
  ui::line(ui::column(
      {ui::gap(12), ui::label({"Aucune dictée ne correspond à votre recherche.", ui::BODY_SIZE, false, p.muted_text}),
       ui::gap(12)},
      true));
  ui::end_frame();
}
