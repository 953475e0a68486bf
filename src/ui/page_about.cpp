// The About tab: the application and its updates.
#include "ui/about_rows.h"
#include "ui/page.h"

void draw_about_page(SettingsApp& app, const SettingsIcons& icons, const ThemePalette& p) {
  section_heading(p[12], "INFORMATIONS SUR L'APPLICATION");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    about_header(row, icons, p);
    row.end();
  }
  row_divider(p[5]);
  for (const char* bullet : ABOUT_BULLETS) ui::line(ui::label({bullet, ui::BODY_SIZE, false, p[11]}));
  ui::vgap(12);
  {
    ui::Row row;
    about_links_row(row, icons, p, *app.sys);
    row.end();
  }
  ui::end_frame();

  section_heading(p[12], "MISES À JOUR");
  ui::begin_frame(card_frame(p));
  {
    ui::Row row;
    update_check_row(row, p, app, icons);
    row.end();
  }
  if (app.update_check.result) {
    ui::vgap(8);
    // Outside text (server errors, the changelog) as literal, wrapped labels.
    for (ui::Text& line : update_outcome_lines(*app.update_check.result, p)) ui::line(ui::label(std::move(line), true));
  }
  ui::end_frame();
}
