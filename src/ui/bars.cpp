// The two bars of the settings window, drawn every frame from the state record.
#include "ui/bars.h"

#include <array>

#include "ui/hotkey_capture.h"
#include "ui/mic_test.h"
#include "ui/save.h"
#include "ui/styles.h"
#include "ui/text_styles.h"

namespace {

// Draws the top and bottom bars of the settings window afresh each frame and returns the edge
// where each meets the content between them. Buttons act through callbacks: tabs and theme change
// the app directly, while save and close only raise flags for the caller to act on. The top bar is
// laid out from the window's upper edge down; the bottom bar must be measured first, because its
// position depends on its height. The tab table holds pointers to members of SettingsIcons, since
// the textures themselves exist only at run time.
struct TabButton {
  const char* label;
  SettingsTab tab;
  TextureId SettingsIcons::*icon;
  const char* id;
};
// Tabs are added to the strip in this order. The ids are separate from the labels, so a label can
// be reworded without changing its button's id.
const std::array<TabButton, 5> TAB_BUTTONS = {{
    {"Général", SettingsTab::General, &SettingsIcons::tab_general, "tab_general"},
    {"Raccourci", SettingsTab::Hotkey, &SettingsIcons::tab_keyboard, "tab_hotkey"},
    {"Clé API", SettingsTab::ApiKey, &SettingsIcons::tab_key, "tab_apikey"},
    {"Historique", SettingsTab::History, &SettingsIcons::ui_check, "tab_history"},
    {"À propos", SettingsTab::About, &SettingsIcons::tab_about, "tab_about"},
}};

ui::FrameStyle panel_frame(uint32_t fill, uint32_t border, float mx, float my) {
  ui::FrameStyle s;
  s.fill = fill;
  s.border = border;
  s.margin_left = s.margin_right = mx;
  s.margin_top = s.margin_bottom = my;
  return s;
}

void draw_top_bar(const DrawContext& ctx) {
  SettingsApp& app = ctx.app;
  const ThemePalette& p = ctx.palette;
  const SettingsIcons& icons = ctx.icons;
  ui::Row row;
  row.add(ui::image(icons.ui_mic, 20));
  row.add(ui::gap(4));
  row.add(ui::label({"Parlora", ui::LARGE_TITLE_SIZE, true, p.text}));

  ui::FrameStyle badge;
  badge.fill = p.badge_fill;
  badge.border = p.badge_border;
  badge.radius = 6;
  badge.margin_left = badge.margin_right = 8;
  badge.margin_top = badge.margin_bottom = 4;
  row.add_right(ui::frame(badge, ui::label({"Velis Norvane", ui::BADGE_SIZE, true, p.badge_text})));
  row.add_right(ui::gap(8));

  ui::ButtonStyle theme =
      ui::with_icon(ui::neutral_button(p, "theme", p.dark ? "Mode clair" : "Mode sombre", ui::CAPTION_SIZE, true),
                    p.dark ? icons.ui_sun : icons.ui_moon, 14);
  const bool dark = p.dark;
  row.add_right(ui::button(theme, [&app, dark] {
    app.config.theme = dark ? "light" : "dark";
    save_config(app);
  }));
  row.add_right(ui::gap(10));

  std::vector<ui::Item> tabs;
  for (const TabButton& t : TAB_BUTTONS) {
    const bool selected = app.tab == t.tab;
    ui::ButtonStyle b;
    b.id = t.id;
    b.icon = icons.*t.icon;
    b.icon_width = 14;
    b.text = {t.label, ui::BODY_SIZE, true, selected ? ui::WHITE : p.tab_text};
    if (selected) b.fill = p.accent;
    b.radius = 6;
    const SettingsTab tab = t.tab;
    tabs.push_back(ui::button(b, [&app, tab] { on_tab_click(app, tab); }));
  }
  ui::FrameStyle strip;
  strip.fill = p.inset_fill;
  strip.border = p.border;
  strip.radius = 8;
  strip.margin_left = strip.margin_right = strip.margin_top = strip.margin_bottom = 3;
  row.add_right(ui::frame(strip, ui::row_of(std::move(tabs))));
  row.end();
}

// Fills the row only: the panel measures it before drawing it.
void draw_bottom_bar(const DrawContext& ctx, ui::Row& row, bool& save_requested, bool& close_requested) {
  const ThemePalette& p = ctx.palette;
  ui::ButtonStyle save;
  save.id = "save";
  save.icon = ctx.icons.ui_check;
  save.icon_width = 16;
  save.text = {"Enregistrer la configuration", ui::TITLE_SIZE, true, ui::WHITE};
  save.fill = p.success;
  save.border = p.success_border;
  save.radius = 6;
  save.exact_size = ImVec2(230, 36);
  row.add_right(ui::button(save, [&save_requested] { save_requested = true; }));
  row.add_right(ui::gap(8));

  ui::ButtonStyle close = ui::neutral_button(p, "close", "Fermer", ui::SUBTITLE_SIZE);
  close.exact_size = ImVec2(80, 36);
  row.add_right(ui::button(close, [&close_requested] { close_requested = true; }));
  // The status takes what the buttons leave; a longer one is cut there and shows whole on hover.
  row.add_right(ui::elided_label(status_line(ctx.app, p)));
}

}  // namespace

void on_tab_click(SettingsApp& app, SettingsTab tab) {
  app.tab = tab;
  cancel_hotkey_capture(app);  // a capture in progress is abandoned without a word
  if (tab != SettingsTab::General) stop_mic_test(app);
  if (tab == SettingsTab::History) app.history_view.entries = app.sys->storage.load_history();
}

ui::Text status_line(const SettingsApp& app, const ThemePalette& p) {
  if (app.dirty) return {"● Modifications non enregistrées (Ctrl+S)", ui::BODY_SIZE, true, p.unsaved_text};
  if (!app.status) return {"Modifications enregistrées localement (Ctrl+S).", ui::CAPTION_SIZE, false, p.muted_text};
  const bool error = app.status->compare(0, 6, "Erreur") == 0;  // the first six bytes, exactly
  return {"✓ " + *app.status, ui::SUBTITLE_SIZE, true, error ? p.error : p.success};
}

float top_bar_panel(const DrawContext& ctx) {
  ImGui::SetCursorScreenPos(ImGui::GetWindowPos());
  ui::begin_frame(panel_frame(ctx.palette.header_fill, ctx.palette.border, 18, 10));
  draw_top_bar(ctx);
  ui::end_frame();
  return ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
}

float bottom_bar_panel(const DrawContext& ctx, bool& save_requested, bool& close_requested) {
  const ImVec2 wpos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
  ui::Row row;
  draw_bottom_bar(ctx, row, save_requested, close_requested);
  const float height = row.measure_height(wsize.x - ui::px(40)) + ui::px(24);
  const float top = wpos.y + wsize.y - height;
  ImGui::SetCursorScreenPos(ImVec2(wpos.x, top));
  ui::begin_frame(panel_frame(ctx.palette.status_bar_fill, ctx.palette.border, 20, 12));
  row.end();
  ui::end_frame();
  return top;
}
