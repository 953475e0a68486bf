// The History tab: no section of the usual form; its heading row, the filter and the entries.
#include "ui/page.h"

void draw_history_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  (void)app;
  (void)icons;
  (void)p;
  // history_heading_row, history_filter_row, then one card_frame per entry shown (or one of the
  // two empty-list boxes)
}
