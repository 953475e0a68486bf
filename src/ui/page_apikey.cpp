// The API-key tab: the service and its key.
#include "ui/apikey_rows.h"
#include "ui/page.h"
#include "ui/text_styles.h"

void draw_apikey_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  section_heading(p.muted_text, "SERVICE PUBLIC NORVANE VELIS");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    api_key_intro(row, icons, p);
  }
  ui::vgap(8);
  api_key_steps(p);
  ui::vgap(10);
  {
    ui::Row row;
    api_key_links_row(row, icons, p, *app.sys);
  }
  ui::end_frame();

  section_heading(p.muted_text, "CONFIGURATION DE LA CLÉ");
  ui::begin_frame(card_frame(p));
  ui::line(ui::label({"Clé API Velis :", ui::TITLE_SIZE, true, p.text}));
  ui::vgap(6);
  {
    ui::Row row;
    api_key_row(row, app.config.api_key, app.dirty, app.show_api_key, p, *app.sys);
  }
  row_divider(p.divider);
  api_test_button(app, icons, p);
  ui::end_frame();
}
