// The window's text sizes, in points, named by what they are used for. Every size here is one of
// ui::TEXT_SIZES (the baked fonts); ui::BODY_SIZE (12.5, toolkit.h) is the default label size.
// Whether a text is strong stays with the text itself.
#pragma once

namespace ui {

inline constexpr float HERO_TITLE_SIZE = 16.0f;   // the product title of the about tab
inline constexpr float LARGE_TITLE_SIZE = 15.0f;  // "Parlora" in the header; the "+" between key caps
inline constexpr float CARD_TITLE_SIZE = 14.0f;   // a card's leading title; the key caps' labels
inline constexpr float TITLE_SIZE = 13.5f;        // a row's title over its description; the save button
inline constexpr float SUBTITLE_SIZE = 13.0f;     // smaller titles, the wide action buttons, status texts
inline constexpr float CONTROL_SIZE = 12.0f;      // buttons, and labels beside a field
inline constexpr float CAPTION_SIZE = 11.5f;      // descriptions, hints, section headings, time stamps
inline constexpr float BADGE_SIZE = 11.0f;        // the service badge of the header

}  // namespace ui
