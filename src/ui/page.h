// The page of the selected tab, and the card, heading and divider styles every page uses.
// A page is a column of sections: a small capital heading, then a card of rows separated by
// dividers. Each tab's sections live in page_<tab>.cpp; the rows come from the tab's own files.
#pragma once
#include <cstdint>
#include <string_view>

#include "ui/draw_context.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

// Page item spacing (both directions), set at the start of every page drawing.
inline constexpr float PAGE_SPACING = 10.0f;

// Draws the page of app.tab in the current layout region (the central panel's scroll area).
void draw_page(const DrawContext& ctx);

// 4 px, the text at 11.5 strong in `color`, 2 px: downwards on the page, or along a row.
void section_heading(uint32_t color, std::string_view text);
void section_heading(ui::Row& row, uint32_t color, std::string_view text);
// 6 px, a full-width 1 px line in `color` (hover sense only), 6 px.
void row_divider(uint32_t color);
// Cards, history entries and the history's empty-list boxes: fill `card`, 1 px border `border`,
// radius 10, inner margin 18 / 18 / 14 / 14.
ui::FrameStyle card_frame(const ThemePalette& p);

// One page per tab.
void draw_general_page(const DrawContext& ctx);
void draw_hotkey_page(const DrawContext& ctx);
void draw_apikey_page(const DrawContext& ctx);
void draw_history_page(const DrawContext& ctx);
void draw_about_page(const DrawContext& ctx);
