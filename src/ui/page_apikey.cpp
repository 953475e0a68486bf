// The API-key tab: the service and its key.
#include "ui/page.h"

void draw_apikey_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  (void)app;
  (void)icons;

  section_heading(p[12], "SERVICE PUBLIC NORVANE VELIS");
  ui::begin_frame(card_frame(p));
  // api_key_intro, the steps, api_key_links_row
  ui::end_frame();

  section_heading(p[12], "CONFIGURATION DE LA CLÉ");
  ui::begin_frame(card_frame(p));
  // api_key_row, the connection test and its result
  ui::end_frame();
}
