// The About tab: the application and its updates.
#include "ui/page.h"

void draw_about_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  (void)icons;

  section_heading(p[12], "INFORMATIONS SUR L'APPLICATION");
  ui::begin_frame(card_frame(p));
  // about_header; divider; the four feature bullets (default size, slot 11); ui::vgap(12);
  // about_links_row
  ui::end_frame();

  section_heading(p[12], "MISES À JOUR");
  ui::begin_frame(card_frame(p));
  // update_check_row
  if (app.update_result) {
    ui::vgap(8);
    // the outcome lines of the last update check
  }
  ui::end_frame();
}
