// The two themes: the palette every control draws with, and ImGui's style for each.
#include <algorithm>
#include <array>

#include "ui/settings_app.h"
#include "ui/toolkit.h"
#include "ui/toolkit_detail.h"

namespace {

// Each theme's colours by number, 0..29 (14, 27 and 28 name no colour); theme_palette gives
// each number its name, and nothing else reads them by number.
constexpr std::array<uint32_t, 30> DARK = {
    0x242424, 0x2e2e2e, 0x2a2a2a, 0x303030, 0x3e3e3e, 0x383838, 0x3584e4, 0x4a90e2, 0x26a269, 0x2ec27e,
    0xc01c28, 0xf0f0f0, 0xa0a0a0, 0x383838, 0x000000, 0x1e1e1e, 0xbebebe, 0x202c3e, 0x324864, 0xb4d2ff,
    0x202020, 0x1a3c24, 0x2e7846, 0xffffff, 0x461919, 0x8c2d2d, 0xffffff, 0x000000, 0x000000, 0xffebb9};
// The order matches DARK, because theme_palette reads both tables with one set of indices; a
// colour moved in one must move in the other. A surplus entry does not compile, but a left-out one
// shifts what follows it and fills the end with 0, which is black.
constexpr std::array<uint32_t, 30> LIGHT = {
    0xf6f6f6, 0xeeeeee, 0xeeeeee, 0xffffff, 0xdedede, 0xebebeb, 0x1c71d8, 0x3584e4, 0x26a269, 0x2ec27e,
    0xe01b24, 0x222222, 0x737373, 0xeeeeee, 0x000000, 0xe4e4e4, 0x464646, 0xe4f0ff, 0xb4d2f5, 0x184c96,
    0xf4f6f9, 0xebfaf0, 0x82d2a0, 0x146432, 0xfef0f0, 0xf0a0a0, 0xaa1e1e, 0x000000, 0x000000, 0x7d550a};

// The named colours of each theme, with their contrast against what they are drawn on.
struct NamedColours {
  uint32_t switch_edge, scrollbar_grab, scrollbar_grab_hovered;
};
// Edge 3.72:1 on the card 303030; grab 3.54:1 on the track 2c2c2c, hovered 4.96:1.
constexpr NamedColours DARK_NAMED = {0x888888, 0x808080, 0x9a9a9a};
// Edge 3.95:1 on the white card; grab 3.53:1 on the track f2f2f2, hovered 4.55:1.
constexpr NamedColours LIGHT_NAMED = {0x808080, 0x808080, 0x6e6e6e};

// What the style takes from a theme; "both fills" of a widget state are one colour here.
struct Visuals {
  // The values of text, active, window and window_border repeat the palette's text, accent, page
  // and border of the same theme. Changing one side alone makes ImGui's own widgets differ from
  // the custom-drawn ones.
  uint32_t text, noninteractive, inactive, hovered, active, active_stroke, selection, selection_stroke, faint,
      darkest, window, window_border;
};
constexpr Visuals DARK_VISUALS = {0xf0f0f0, 0x303030, 0x383838, 0x444444, 0x3584e4, 0xffffff,
                                  0x3584e4, 0x4a90e2, 0x2c2c2c, 0x1c1c1c, 0x242424, 0x3e3e3e};
constexpr Visuals LIGHT_VISUALS = {0x222222, 0xffffff, 0xeeeeee, 0xe1e1e1, 0x1c71d8, 0xffffff,
                                   0x1c71d8, 0x3584e4, 0xf2f2f2, 0xffffff, 0xf6f6f6, 0xdedede};

ImVec4 rgb(uint32_t c) { return ImGui::ColorConvertU32ToFloat4(ui::color(c)); }

}  // namespace

bool theme_is_light(std::string_view theme) { return theme == "light"; }

// Picks one table by the dark flag and copies it out field by field, so the result holds no
// reference to the tables and can be kept or copied freely.
ThemePalette theme_palette(std::string_view theme) {
  ThemePalette p;
  p.dark = !theme_is_light(theme);
  const std::array<uint32_t, 30>& t = p.dark ? DARK : LIGHT;
  p.page = t[0];
  p.header_fill = t[1];
  p.status_bar_fill = t[2];
  p.card = t[3];
  p.border = t[4];
  p.divider = t[5];
  p.accent = t[6];
  p.accent_border = t[7];
  p.success = t[8];
  p.success_border = t[9];
  p.error = t[10];
  p.text = t[11];
  p.muted_text = t[12];
  p.neutral_fill = t[13];
  // The index jumps from 13 to 15 here, and from 26 to 29 at the end, because the numbers between
  // name no colour.
  p.inset_fill = t[15];
  p.tab_text = t[16];
  p.badge_fill = t[17];
  p.badge_border = t[18];
  p.badge_text = t[19];
  p.key_cap_fill = t[20];
  p.success_box_fill = t[21];
  p.success_box_border = t[22];
  p.success_box_text = t[23];
  p.error_box_fill = t[24];
  p.error_box_border = t[25];
  p.error_box_text = t[26];
  p.unsaved_text = t[29];
  const NamedColours& n = p.dark ? DARK_NAMED : LIGHT_NAMED;
  p.switch_edge = n.switch_edge;
  p.scrollbar_grab = n.scrollbar_grab;
  p.scrollbar_grab_hovered = n.scrollbar_grab_hovered;
  return p;
}

void apply_theme_visuals(std::string_view theme) {
  const bool light = theme_is_light(theme);
  const Visuals& v = light ? LIGHT_VISUALS : DARK_VISUALS;
  const ThemePalette p = theme_palette(theme);
  // Starting from a fresh style rather than the installed one keeps repeated calls from
  // multiplying lengths that were scaled before.
  ImGuiStyle s;
  if (light)
    ImGui::StyleColorsLight(&s);
  else
    ImGui::StyleColorsDark(&s);
  // Colours not assigned below keep the value that ImGui's light or dark preset has just given
  // them.
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = rgb(v.text);
  c[ImGuiCol_WindowBg] = rgb(v.window);
  // Fully transparent, so a child window shows whatever its parent has drawn behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = rgb(v.window);
  c[ImGuiCol_Border] = rgb(v.window_border);
  c[ImGuiCol_FrameBg] = rgb(v.inactive);
  c[ImGuiCol_FrameBgHovered] = rgb(v.hovered);
  c[ImGuiCol_FrameBgActive] = rgb(v.active);
  c[ImGuiCol_Button] = rgb(v.inactive);
  c[ImGuiCol_ButtonHovered] = rgb(v.hovered);
  c[ImGuiCol_ButtonActive] = rgb(v.active);
  c[ImGuiCol_Header] = rgb(v.selection);
  c[ImGuiCol_HeaderHovered] = rgb(v.hovered);
  c[ImGuiCol_HeaderActive] = rgb(v.active);
  c[ImGuiCol_CheckMark] = rgb(v.text);
  c[ImGuiCol_SliderGrab] = rgb(v.inactive);
  c[ImGuiCol_SliderGrabActive] = rgb(v.active);
  c[ImGuiCol_Separator] = rgb(v.noninteractive);
  c[ImGuiCol_ScrollbarBg] = rgb(v.faint);
  c[ImGuiCol_ScrollbarGrab] = rgb(p.scrollbar_grab);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb(p.scrollbar_grab_hovered);
  c[ImGuiCol_ScrollbarGrabActive] = rgb(v.active);
  c[ImGuiCol_TableRowBgAlt] = rgb(v.faint);
  c[ImGuiCol_TextSelectedBg] = rgb(v.selection);
  c[ImGuiCol_NavHighlight] = rgb(v.selection_stroke);
  s.FrameRounding = 6.0f;
  s.GrabRounding = 6.0f;
  s.ChildRounding = 6.0f;
  s.ScrollbarRounding = 6.0f;
  s.TabRounding = 6.0f;
  s.WindowRounding = 10.0f;
  s.PopupRounding = 8.0f;
  s.WindowBorderSize = 1.0f;
  s.PopupBorderSize = 1.0f;
  // Has to follow the lengths set above, since it multiplies what is there and rounds down: at
  // scale 1.5 the frame rounding of 6 becomes 9 and the window rounding 15. ImGui leaves border
  // sizes out of this, so those stay at 1 px.
  s.ScaleAllSizes(ui::scale());
  // This replaces the whole style, including the ItemSpacing that ui::set_spacing writes, so a
  // spacing chosen earlier must be set again afterwards.
  ImGui::GetStyle() = s;
  // The two setters take different forms: the field fill is a packed ImU32, the switch edge stays
  // 0xRRGGBB and is converted when drawn.
  ui::detail::set_field_fill(ui::color(v.darkest));
  ui::detail::set_switch_edge(p.switch_edge);
}
