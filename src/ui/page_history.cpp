// The History tab: no section of the usual form; its heading row, the filter and the entries.
// The list, the filter and the deletion are done here, inline, where the tab's rows are drawn.
#include <optional>
#include <string>

#include "ui/history_rows.h"
#include "ui/page.h"

void draw_history_page(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  // The heading row, not in a card; "Effacer tout l'historique" may empty the list right here.
  history_heading_row(ctx);
  if (app.history_view.entries.empty()) {
    history_empty_box(ctx);
    return;
  }
  history_filter_row(ctx);
  ui::vgap(4);

  const std::string key = history_filter_key(app.history_view.filter);
  std::optional<size_t> delete_request;
  bool any_shown = false;
  for (size_t i = 0; i < app.history_view.entries.size(); ++i) {
    const HistoryEntry& entry = app.history_view.entries[i];
    if (!history_entry_shown(entry, key)) continue;
    any_shown = true;
    ui::IdScope id(static_cast<int>(i));  // the position in the whole list, never the text
    ui::begin_frame(card_frame(p));
    history_entry_card(ctx, i, delete_request);
    ui::end_frame();
  }
  if (!key.empty() && !any_shown && !delete_request) history_no_match_box(ctx);

  // Once the whole list is drawn: the file's own list, after the removal, replaces the window's.
  // The file is named by the entry the user saw, so an entry the tray instance added meanwhile
  // stays and no other entry goes.
  if (delete_request) remove_history_action(app.history_view.entries, *delete_request, app.status, *app.sys);
}
