// The page dispatch and the layout helpers of every page.
#include "ui/page.h"

#include <string>

#include "ui/text_styles.h"

void draw_page(const DrawContext& ctx) {
  ui::set_spacing(PAGE_SPACING);
  switch (ctx.app.tab) {
    case SettingsTab::General: draw_general_page(ctx); break;
    case SettingsTab::Hotkey: draw_hotkey_page(ctx); break;
    case SettingsTab::ApiKey: draw_apikey_page(ctx); break;
    case SettingsTab::History: draw_history_page(ctx); break;
    case SettingsTab::About: draw_about_page(ctx); break;
  }
}

void section_heading(uint32_t color, std::string_view text) {
  ui::vgap(4);
  ui::line(ui::label({std::string(text), ui::CAPTION_SIZE, true, color}));
  ui::vgap(2);
}

void section_heading(ui::Row& row, uint32_t color, std::string_view text) {
  row.add(ui::gap(4));
  row.add(ui::label({std::string(text), ui::CAPTION_SIZE, true, color}));
  row.add(ui::gap(2));
}

void row_divider(uint32_t color) {
  ui::vgap(6);
  // The colour is captured by value, so the painter stays valid even if it runs after this
  // function has returned.
  ui::line(ui::custom(0, 1, [color](const ImRect& r) {
    ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(ui::color(color)));
  }));
  ui::vgap(6);
}

ui::FrameStyle card_frame(const ThemePalette& p) {
  ui::FrameStyle s;
  s.fill = p.card;
  s.border = p.border;
  s.border_width = 1.0f;
  s.radius = 10.0f;
  s.margin_left = 18.0f;
  s.margin_right = 18.0f;
  s.margin_top = 14.0f;
  s.margin_bottom = 14.0f;
  return s;
}
