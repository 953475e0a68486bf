// The About tab: the application and its updates.
#include "ui/about_rows.h"
#include "ui/page.h"

void draw_about_page(const DrawContext& ctx) {
  const SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  section_heading(p.muted_text, "INFORMATIONS SUR L'APPLICATION");
  ui::begin_frame(card_frame(p));
  about_header(ctx);
  row_divider(p.divider);
  for (const char* bullet : ABOUT_BULLETS) ui::line(ui::label({bullet, ui::BODY_SIZE, false, p.text}));
  ui::vgap(12);
  about_links_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "MISES À JOUR");
  ui::begin_frame(card_frame(p));
  update_check_row(ctx);
  if (app.update_check.result) {
    ui::vgap(8);
    // Outside text (server errors, the changelog) as literal, wrapped labels.
    for (ui::Text& line : update_outcome_lines(*app.update_check.result, p)) ui::line(ui::label(std::move(line), true));
  }
  ui::end_frame();
}
