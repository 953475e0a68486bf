// The two themes of the settings window: the palette of numbered colour slots and the toolkit
// style installed for a theme (theme.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Only the five bytes "light" count as light; anything else (empty, "Light", "blue") is dark.
bool theme_is_light(std::string_view theme);

// Numbered colour slots 0..29 as 0xRRGGBB (14, 27 and 28 name no colour and hold 0), all opaque.
struct ThemePalette {
  std::array<uint32_t, 30> slots{};
  bool dark = true;
  // Named colours besides the slots, for control edges that must stand out at least 3:1
  // (relative luminance) against what they are drawn on.
  uint32_t switch_edge = 0;             // 1-px edge of every check box, on the card fill (slot 3)
  uint32_t scrollbar_grab = 0;          // the scroll bar's grab, on its track and the page (slot 0)
  uint32_t scrollbar_grab_hovered = 0;  // the same under the pointer (held: the accent, slot 6)
  uint32_t operator[](size_t slot) const { return slots[slot]; }
};
ThemePalette theme_palette(std::string_view theme);

// The toolkit style of the theme, installed in the current ImGui context (lengths times the
// toolkit's DPI scale).
void apply_theme_visuals(std::string_view theme);
