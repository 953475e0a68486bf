// The two themes of the settings window: the palette of named colours and the toolkit style
// installed for a theme (theme.cpp).
#pragma once
#include <cstdint>
#include <string_view>

// Only the five bytes "light" count as light; anything else (empty, "Light", "blue") is dark.
bool theme_is_light(std::string_view theme);

// Every colour the window draws with, named by what it is used for, as 0xRRGGBB, all opaque.
// Built from the theme's table in theme.cpp.
struct ThemePalette {
  bool dark = true;
  uint32_t page = 0;                // the central panel (the page) behind the cards
  uint32_t header_fill = 0;         // the header bar
  uint32_t status_bar_fill = 0;     // the status bar
  uint32_t card = 0;                // cards, history entries and the history's empty-list boxes
  uint32_t border = 0;              // 1-px borders: both bars, cards, the tab strip, neutral buttons
  uint32_t divider = 0;             // the lines between the rows of a card
  uint32_t accent = 0;              // selected tab and choices, accent buttons, the key caps' border
  uint32_t accent_border = 0;       // border of accent buttons and of the capture button
  uint32_t success = 0;             // success texts, the save button, a low microphone level
  uint32_t success_border = 0;      // border of the save button
  uint32_t error = 0;               // error texts, the running mic test, the capture banner, a high level
  uint32_t text = 0;                // normal text: titles, labels, neutral buttons' text
  uint32_t muted_text = 0;          // descriptions, section headings, hints, time stamps
  uint32_t neutral_fill = 0;        // fill of neutral buttons and unselected choices
  uint32_t inset_fill = 0;          // the tab strip and the microphone level bar's background
  uint32_t tab_text = 0;            // text of the unselected tab buttons
  uint32_t badge_fill = 0;          // the service badge of the header
  uint32_t badge_border = 0;        // its border
  uint32_t badge_text = 0;          // its text
  uint32_t key_cap_fill = 0;        // the key caps of the active hotkey
  uint32_t success_box_fill = 0;    // the connection test's result box, success
  uint32_t success_box_border = 0;  // its border
  uint32_t success_box_text = 0;    // its text
  uint32_t error_box_fill = 0;      // the connection test's result box, error
  uint32_t error_box_border = 0;    // its border
  uint32_t error_box_text = 0;      // its text
  uint32_t unsaved_text = 0;        // the status bar's unsaved-edits line
  // Control edges that must stand out at least 3:1 (relative luminance) against what they are
  // drawn on.
  uint32_t switch_edge = 0;             // 1-px edge of every check box, on the card fill
  uint32_t scrollbar_grab = 0;          // the scroll bar's grab, on its track and the page
  uint32_t scrollbar_grab_hovered = 0;  // the same under the pointer (held: the accent)
};
// The microphone level bar between the success and the error levels, in both themes.
inline constexpr uint32_t LEVEL_AMBER = 0xe6a51e;
ThemePalette theme_palette(std::string_view theme);

// The toolkit style of the theme, installed in the current ImGui context (lengths times the
// toolkit's DPI scale).
void apply_theme_visuals(std::string_view theme);
