// The API-key tab: the service and its key.
#include "ui/apikey_rows.h"
#include "ui/page.h"
#include "ui/text_styles.h"

void draw_apikey_page(const DrawContext& ctx) {
  const ThemePalette& p = ctx.palette;
  section_heading(p.muted_text, "SERVICE PUBLIC NORVANE VELIS");
  ui::begin_frame(card_frame(p));
  api_key_intro(ctx);
  ui::vgap(8);
  api_key_steps(ctx);
  ui::vgap(10);
  api_key_links_row(ctx);
  ui::end_frame();

  section_heading(p.muted_text, "CONFIGURATION DE LA CLÉ");
  ui::begin_frame(card_frame(p));
  ui::line(ui::label({"Clé API Velis :", ui::TITLE_SIZE, true, p.text}));
  ui::vgap(6);
  api_key_row(ctx);
  row_divider(p.divider);
  api_test_button(ctx);
  ui::end_frame();
}
